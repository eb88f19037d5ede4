// Where a Windows copy of the program keeps the user's files: the rule that
// tells a copy installed in Program Files from the zip unpacked elsewhere,
// and the user's folders an installed copy takes instead of its own. Pure
// functions of the paths, so they run on every host.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "os/program_folders.h"

namespace sylvadex {
namespace {

ExistsFunction Existing(std::set<std::string> files) {
  return [files = std::move(files)](const std::string& path) { return files.count(path) > 0; };
}

TEST(WindowsProgramFolders, ACopyInProgramFilesIsInstalled) {
  const std::vector<std::string> program_files = {"C:\\Program Files", "C:\\Program Files (x86)"};
  struct Case {
    const char* executable_folder;
    bool installed;
  };
  const std::vector<Case> cases = {
      {"C:\\Program Files\\Sylvadex", true},
      {"C:\\Program Files (x86)\\Sylvadex", true},
      {"c:\\PROGRAM FILES\\sylvadex", true},
      {"C:/Program Files/Sylvadex/", true},
      {"\\\\?\\C:\\Program Files\\Sylvadex", true},
      {"C:\\Program Files\\Tools\\Sylvadex 1.0", true},
      {"C:\\Program Files", true},
      {"C:\\Users\\Ann\\Downloads\\sylvadex-1.0.0", false},
      {"C:\\Program Files Extra\\Sylvadex", false},
      {"C:\\Program Files (x86) old\\Sylvadex", false},
      {"D:\\Program Files\\Sylvadex", false},
      {"C:\\Program Files\\..\\Users\\Ann\\Sylvadex", false},
      {"C:\\Users\\Ann\\..\\..\\Program Files\\Sylvadex", true},
      {"C:\\", false},
      {"\\\\server\\share\\Sylvadex", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable_folder);
    EXPECT_EQ(IsInstalledWindowsCopy(c.executable_folder, program_files), c.installed);
  }
  // A Program Files folder the system did not name, or a bare drive, takes in nothing.
  EXPECT_FALSE(IsInstalledWindowsCopy("C:\\Users\\Ann\\Sylvadex", {"", "C:\\"}));
  EXPECT_TRUE(IsInstalledWindowsCopy("E:\\Apps\\Sylvadex", {"", "E:\\Apps\\"}));
}

TEST(WindowsProgramFolders, InstalledCopyUsesRoamingSettingsAndDocuments) {
  const WindowsUserFolders user{"C:\\Users\\Ann\\AppData\\Roaming\\",
                                "C:\\Users\\Ann\\AppData\\Local", "D:\\Papers"};
  const std::string mine = "C:\\Users\\Ann\\AppData\\Roaming\\Sylvadex";
  const std::string earlier = "C:\\Users\\Ann\\AppData\\Local\\Sylvadex";
  struct Case {
    const char* what;
    std::set<std::string> files;
    std::string source;
  };
  const std::vector<Case> cases = {
      {"first run", {}, mine},
      {"earlier settings only", {earlier + "\\SYLDEX.DAT", earlier + "\\SYLDEX.OPT"}, earlier},
      {"earlier options only", {earlier + "\\SYLDEX.OPT"}, earlier},
      {"own settings and earlier ones", {mine + "\\SYLDEX.DAT", earlier + "\\SYLDEX.DAT"}, mine},
      {"own options only, earlier settings",
       {mine + "\\SYLDEX.OPT", earlier + "\\SYLDEX.DAT"},
       mine},
      {"other files in the earlier folder", {earlier + "\\favorites.html"}, mine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramFolders folders = InstalledWindowsCopyFolders(user, Existing(c.files));
    EXPECT_EQ(folders.settings, mine);
    EXPECT_EQ(folders.settings_source, c.source);
    EXPECT_EQ(folders.work, "D:\\Papers\\Sylvadex");
  }
  // A Documents folder at a drive's root keeps its one separator.
  EXPECT_EQ(InstalledWindowsCopyFolders({"C:\\R", "C:\\L", "D:\\"}, Existing({})).work,
            "D:\\Sylvadex");
}

}  // namespace
}  // namespace sylvadex
