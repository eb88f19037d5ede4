// Where a copy of the program keeps the user's files: the rule that tells an
// installed copy from one run where it was built or unpacked, and the user's
// folders an installed copy takes instead of its own.
#include "os/program_folders.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace sylvadex {
namespace {

ExistsFunction Existing(std::set<std::string> files) {
  return [files = std::move(files)](const std::string& path) { return files.count(path) > 0; };
}

TEST(ProgramFolders, JoinLexicallyWorksOnTheNamesAlone) {
  struct Case {
    const char* folder;
    const char* relative;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"/usr/bin", "../share/sylvadex", "/usr/share/sylvadex"},
      {"/opt/sylvadex/bin", "../share/sylvadex", "/opt/sylvadex/share/sylvadex"},
      {"/usr/lib/x86_64-linux-gnu/bin", "../../../share/sylvadex", "/usr/share/sylvadex"},
      {"/bin", "../share/sylvadex", "/share/sylvadex"},
      {"/", "../../x", "/x"},
      {"/home/ann/build/bin/", ".", "/home/ann/build/bin"},
      {"/home//ann/./bin", "./x//y/", "/home/ann/bin/x/y"},
      {"/", ".", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " + " + c.relative);
    EXPECT_EQ(JoinLexically(c.folder, c.relative), c.expected);
  }
}

TEST(ProgramFolders, InstalledCopyIsToldFromABuildOrUnpackedFolder) {
  struct Case {
    const char* what;
    const char* executable_folder;
    std::set<std::string> files;
    bool installed;
  };
  const std::vector<Case> cases = {
      // The package, and a package whose data folder was removed: a system
      // program folder is never a build or unpacked folder.
      {"package", "/usr/bin", {"/usr/share/sylvadex/aged-paper.jpg"}, true},
      {"package without its data", "/usr/bin", {}, true},
      {"/usr/local without its data", "/usr/local/bin", {}, true},
      {"/usr/bin with the files beside it", "/usr/bin", {"/usr/bin/aged-paper.jpg"}, true},
      // `cmake --install --prefix ...` anywhere.
      {"prefix in /opt",
       "/opt/sylvadex/bin",
       {"/opt/sylvadex/share/sylvadex/aged-paper.jpg"},
       true},
      {"prefix in the home folder",
       "/home/ann/.local/bin",
       {"/home/ann/.local/share/sylvadex/aged-paper.jpg"},
       true},
      {"trailing separator", "/opt/s/bin/", {"/opt/s/share/sylvadex/aged-paper.jpg"}, true},
      // The build folder has the files beside the programs and no share/.
      {"build folder",
       "/home/ann/src/build/bin",
       {"/home/ann/src/build/bin/aged-paper.jpg"},
       false},
      // Files beside the program win over a share/ folder that happens to be there.
      {"build folder beside a share folder",
       "/home/ann/build/bin",
       {"/home/ann/build/bin/aged-paper.jpg", "/home/ann/build/share/sylvadex/aged-paper.jpg"},
       false},
      // An unpacked folder carries the files beside the programs too.
      {"unpacked folder",
       "/home/ann/sylvadex-1.4",
       {"/home/ann/sylvadex-1.4/aged-paper.jpg"},
       false},
      // A program copied alone into a folder of its own.
      {"copied alone", "/tmp/t/Prog", {}, false},
      {"copied alone into a bin folder", "/home/ann/bin", {}, false},
      // Only the data folder counts, not another file called share.
      {"other data beside", "/home/ann/x/bin", {"/home/ann/x/share/other/aged-paper.jpg"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsInstalledCopy(c.executable_folder, "../share/sylvadex", Existing(c.files)),
              c.installed);
  }
  // The data folder is found as the install lays it out.
  EXPECT_TRUE(IsInstalledCopy("/opt/s/games", "../data/sylvadex",
                              Existing({"/opt/s/data/sylvadex/aged-paper.jpg"})));
  EXPECT_FALSE(IsInstalledCopy("/opt/s/games", "../data/sylvadex",
                               Existing({"/opt/s/share/sylvadex/aged-paper.jpg"})));
}

TEST(ProgramFolders, ConfigurationAndDocumentsFoldersFollowTheUsersSettings) {
  struct Case {
    const char* what;
    UserEnvironment user;
    std::string user_dirs;
    const char* config;
    const char* documents;
  };
  const std::string standard =
      "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
  const std::vector<Case> cases = {
      {"nothing set", {"/home/ann", "", ""}, "", "/home/ann/.config", "/home/ann/Documents"},
      {"home with a trailing separator",
       {"/home/ann/", "", ""},
       "",
       "/home/ann/.config",
       "/home/ann/Documents"},
      {"root's home", {"/root", "", ""}, "", "/root/.config", "/root/Documents"},
      {"home at the root",
       {"/", "", ""},
       "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n",
       "/.config",
       "/Docs"},
      {"XDG_CONFIG_HOME", {"/home/ann", "/srv/conf/", ""}, "", "/srv/conf", "/home/ann/Documents"},
      {"relative XDG_CONFIG_HOME is ignored",
       {"/home/ann", "conf", ""},
       "",
       "/home/ann/.config",
       "/home/ann/Documents"},
      {"the file's line under $HOME",
       {"/home/ann", "", ""},
       standard + "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       "/home/ann/.config",
       "/home/ann/Dokumente"},
      {"the file's absolute line, CR LF, blanks",
       {"/home/ann", "", ""},
       "  XDG_DOCUMENTS_DIR=\"/srv/docs/\"\r\n",
       "/home/ann/.config",
       "/srv/docs"},
      {"escaped characters",
       {"/home/ann", "", ""},
       "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\" \\$1\"\n",
       "/home/ann/.config",
       "/home/ann/My \"Docs\" $1"},
      {"the last line wins",
       {"/home/ann", "", ""},
       "XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n",
       "/home/ann/.config",
       "/home/ann/B"},
      {"the file wins over the variable",
       {"/home/ann", "", "/srv/env"},
       "XDG_DOCUMENTS_DIR=\"$HOME/File\"\n",
       "/home/ann/.config",
       "/home/ann/File"},
      {"the variable without a line",
       {"/home/ann", "", "/srv/env"},
       standard,
       "/home/ann/.config",
       "/srv/env"},
      {"a relative value, $HOMEX, no quotes, a commented line are ignored",
       {"/home/ann", "", "relative"},
       "XDG_DOCUMENTS_DIR=\"Docs\"\nXDG_DOCUMENTS_DIR=\"$HOMEX/a\"\nXDG_DOCUMENTS_DIR=$HOME/b\n"
       "# XDG_DOCUMENTS_DIR=\"$HOME/c\"\nXDG_DOCUMENTS_DIR=\"\"\n",
       "/home/ann/.config",
       "/home/ann/Documents"},
      {"documents set to the home folder",
       {"/home/ann", "", ""},
       "XDG_DOCUMENTS_DIR=\"$HOME/\"\n",
       "/home/ann/.config",
       "/home/ann"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ConfigFolder(c.user), c.config);
    EXPECT_EQ(DocumentsFolder(c.user, c.user_dirs), c.documents);
  }
}

TEST(ProgramFolders, InstalledCopyReadsEarlierSettingsUntilItHasItsOwn) {
  const UserEnvironment user{"/home/ann", "/home/ann/conf", ""};
  const std::string dirs = "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  const std::string mine = "/home/ann/conf/sylvadex";
  const std::string earlier = "/home/ann/.local/share/Sylvadex";
  struct Case {
    const char* what;
    std::set<std::string> files;
    std::string source;
  };
  const std::vector<Case> cases = {
      {"first run", {}, mine},
      {"earlier settings only", {earlier + "/SYLDEX.DAT", earlier + "/SYLDEX.OPT"}, earlier},
      {"earlier options only", {earlier + "/SYLDEX.OPT"}, earlier},
      {"own settings and earlier ones", {mine + "/SYLDEX.DAT", earlier + "/SYLDEX.DAT"}, mine},
      // The pair stays together: its own options file means the window saved here.
      {"own options only, earlier settings", {mine + "/SYLDEX.OPT", earlier + "/SYLDEX.DAT"}, mine},
      {"other files in the earlier folder", {earlier + "/favorites.html"}, mine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramFolders folders = InstalledCopyFolders(user, dirs, Existing(c.files));
    EXPECT_EQ(folders.settings, mine);
    EXPECT_EQ(folders.settings_source, c.source);
    EXPECT_EQ(folders.work, "/home/ann/Papers/Sylvadex");
  }
}

}  // namespace
}  // namespace sylvadex
