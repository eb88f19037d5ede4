// sylvadex-cli --check-links run as a user runs it, against the test web
// server on loopback: the summary line, the report beside the page, the exit
// status and the cache between runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/core/temp_folder.h"
#include "tests/links/web_server.h"

namespace sylvadex {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ReadWholeFile;
using testing::ScopedEnvironment;
using testing::ServerLog;
using testing::TempFolder;
using testing::WebServer;

struct RunResult {
  int exit_status = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args` in `cwd`, with the test's environment.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd) {
  TempFolder capture;
  const std::string out_path = capture.path() + "/out", err_path = capture.path() + "/err";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return RunResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWholeFile(out_path),
                   ReadWholeFile(err_path)};
}

// The report's text with CR LF line ends read as LF.
std::string Lines(std::string text) {
  std::string lines;
  for (char c : text) {
    if (c != '\r') lines += c;
  }
  return lines;
}

// A tree of shortcuts on three hosts of the server, a copy of sylvadex-cli
// in a folder of its own (its program folder), and a home and cache folder
// of the test's own.
class CliLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.started()) << "web_server.py did not start";
    cli_ = program_folder_.path() + "/sylvadex-cli";
    std::filesystem::copy_file(std::string(SYLVADEX_BIN_DIR) + "/sylvadex-cli", cli_);
    Shortcut("Alpha.url", ok_);
    Shortcut("Beta.url", gone_);
    tree_.Write("Fav/notes.txt", "not a shortcut");
    Shortcut("Sub/Gamma.url", moved_);
    Shortcut("Sub/Delta.url", ftp_);
    Shortcut("Sub/Epsilon.url", forbidden_);
  }

  void Shortcut(const std::string& path, const std::string& address) {
    tree_.Write("Fav/" + path, "[InternetShortcut]\r\nURL=" + address + "\r\n");
  }

  RunResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--no-settings", "-o", page_});
    args.push_back(tree_.path() + "/Fav");
    return RunProgram(cli_, args, work_.path());
  }

  WebServer server_{5};
  TempFolder program_folder_, tree_, work_, home_;
  ScopedEnvironment home_variable_{"HOME", home_.path()};
  ScopedEnvironment cache_variable_{"XDG_CACHE_HOME", home_.path() + "/cache"};
  std::string cli_;
  const std::string page_ = work_.path() + "/index.html";
  const std::string report_ = work_.path() + "/index-links.csv";
  const std::string ok_ = server_.Address("http", 2, "/ok");
  const std::string gone_ = server_.Address("http", 2, "/gone");
  const std::string moved_ = server_.Address("http", 3, "/moved");
  const std::string ftp_ = "ftp://127.0.0.3:" + std::to_string(server_.http_port()) + "/file";
  const std::string forbidden_ = server_.Address("http", 4, "/forbidden");
};

TEST_F(CliLinksTest, ChecksEveryShortcutReportsThemAndUsesTheCacheNextTime) {
  RunResult result = Cli({"--check-links"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("4 links: 1 ok, 1 moved, 1 dead, 1 unverified\n"));
  EXPECT_THAT(ReadWholeFile(page_), HasSubstr(ok_));
  // One row per shortcut address, in page order, paths below the start
  // folder; the address that is not a web one is listed, not checked.
  EXPECT_EQ(Lines(ReadWholeFile(report_)),
            "path,address,status,code,final address\n"
            "Alpha.url," +
                ok_ +
                ",ok,200,\n"
                "Beta.url," +
                gone_ +
                ",dead,410,\n"
                "Sub/Delta.url," +
                ftp_ +
                ",not checked,,\n"
                "Sub/Epsilon.url," +
                forbidden_ +
                ",unverified,403,\n"
                "Sub/Gamma.url," +
                moved_ + ",moved,200," + server_.Address("http", 3, "/ok") + "\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(home_.path() + "/cache/sylvadex/links"));
  ServerLog log = server_.Log();
  ASSERT_TRUE(log.read);
  std::set<std::string> asked;
  for (const auto& request : log.requests) asked.insert(request.host + request.path);
  EXPECT_EQ(asked,
            (std::set<std::string>{"127.0.0.2/ok", "127.0.0.2/gone", "127.0.0.3/moved",
                                   "127.0.0.3/moved-2", "127.0.0.3/ok", "127.0.0.4/forbidden"}));

  // The next run takes every result from the cache; with --fail-on-dead a
  // dead link makes the status 4, and the page and report are written all
  // the same.
  ASSERT_TRUE(server_.Reset());
  std::filesystem::remove(page_);
  const std::string report = ReadWholeFile(report_);
  std::filesystem::remove(report_);
  result = Cli({"--check-links", "--fail-on-dead"});
  EXPECT_EQ(result.exit_status, 4) << result.err;
  EXPECT_THAT(result.err, HasSubstr("4 links: 1 ok, 1 moved, 1 dead, 1 unverified\n"));
  EXPECT_TRUE(std::filesystem::is_regular_file(page_));
  EXPECT_EQ(ReadWholeFile(report_), report);
  log = server_.Log();
  ASSERT_TRUE(log.read);
  EXPECT_TRUE(log.requests.empty()) << log.Describe();

  // --recheck asks again.
  result = Cli({"--check-links", "--recheck"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  log = server_.Log();
  asked.clear();
  for (const auto& request : log.requests) asked.insert(request.host + request.path);
  EXPECT_TRUE(asked.count("127.0.0.2/ok") && asked.count("127.0.0.2/gone") &&
              asked.count("127.0.0.3/moved") && asked.count("127.0.0.4/forbidden"))
      << log.Describe();

  // Without a dead link --fail-on-dead changes nothing; unverified is not dead.
  std::filesystem::remove(tree_.path() + "/Fav/Beta.url");
  result = Cli({"--check-links", "--fail-on-dead"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("3 links: 1 ok, 1 moved, 0 dead, 1 unverified\n"));
  EXPECT_THAT(Lines(ReadWholeFile(report_)), Not(HasSubstr("Beta.url")));
}

// --fail-on-dead says which links made the status 4, on stderr even when
// quiet: the page, the shortcut, its address and why it is dead, one line
// each, and nothing of the links that are not dead.
TEST_F(CliLinksTest, FailOnDeadListsTheDeadLinksEvenWhenQuiet) {
  Shortcut("Sub/Zeta.url", server_.Address("http", 4, "/not-found"));
  // With local file references the page's links to files work wherever it
  // is, so the dead links are all there is to say.
  const RunResult result = Cli({"-q", "--local", "--check-links", "--fail-on-dead"});
  EXPECT_EQ(result.exit_status, 4) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "sylvadex-cli: dead link on '" + page_ + "': 'Beta.url' at " + gone_ +
                            " (HTTP status 410)\n"
                            "sylvadex-cli: dead link on '" +
                            page_ + "': 'Sub/Zeta.url' at " +
                            server_.Address("http", 4, "/not-found") + " (HTTP status 404)\n");
}

TEST_F(CliLinksTest, WithoutXdgCacheHomeTheCacheIsInTheHomeFolder) {
  ScopedEnvironment no_cache_variable("XDG_CACHE_HOME", std::nullopt);
  const RunResult result = Cli({"--check-links"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(home_.path() + "/.cache/sylvadex/links"));
  ASSERT_TRUE(server_.Reset());
  EXPECT_EQ(Cli({"--check-links"}).exit_status, 0);
  const ServerLog log = server_.Log();
  ASSERT_TRUE(log.read);
  EXPECT_TRUE(log.requests.empty()) << log.Describe();
}

TEST_F(CliLinksTest, WithoutCheckLinksNoAddressIsVisitedAndNoReportWritten) {
  const RunResult result = Cli({});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_THAT(result.err, Not(HasSubstr(" links: ")));
  EXPECT_FALSE(std::filesystem::exists(report_));
  const ServerLog log = server_.Log();
  ASSERT_TRUE(log.read);
  EXPECT_TRUE(log.requests.empty()) << log.Describe();
}

// --update-moved points the shortcuts whose links answered a permanent
// redirect (301, 308) at the new address, through a temporary file beside
// each, changing nothing else in them, and lists what it changed; a
// temporary redirect (302, 307) changes nothing, and a binary property list
// is left as it is with a word.
TEST_F(CliLinksTest, UpdateMovedRewritesTheAddressesThatMovedForGood) {
  const std::string permanent = server_.Address("http", 4, "/permanent");
  const std::string found = server_.Address("http", 4, "/found");
  const std::string temporary = server_.Address("http", 5, "/temporary");
  const std::string moved_then_found = server_.Address("http", 5, "/moved-then-found");
  const std::string found5 = server_.Address("http", 5, "/found");
  const std::string ok3 = server_.Address("http", 3, "/ok");
  const std::string ok4 = server_.Address("http", 4, "/ok");
  struct File {
    std::string path;  // below Fav/
    std::string before;
    std::string after;  // the same as before: not to be changed
  };
  const std::string plist_head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
      "\t<key>URL</key>\n\t<string>";
  const std::string plist_tail = "</string>\n</dict>\n</plist>\n";
  const File files[] = {
      {"Sub/Gamma.url", "[InternetShortcut]\r\nURL=" + moved_ + "\r\n",
       "[InternetShortcut]\r\nURL=" + ok3 + "\r\n"},
      {"Sub/Permanent.url",
       "\xEF\xBB\xBF[DEFAULT]\r\nBASEURL=" + permanent +
           "\r\n[InternetShortcut]\r\nURL=" + permanent + "\r\nIconIndex=1\r\n",
       "\xEF\xBB\xBF[DEFAULT]\r\nBASEURL=" + permanent + "\r\n[InternetShortcut]\r\nURL=" + ok4 +
           "\r\nIconIndex=1\r\n"},
      {"Permanent.desktop",
       "[Desktop Entry]\nType=Link\nName=Perm\nURL=" + permanent + "\n[Other]\nURL=" + permanent +
           "\n",
       "[Desktop Entry]\nType=Link\nName=Perm\nURL=" + ok4 + "\n[Other]\nURL=" + permanent + "\n"},
      {"Half.webloc", plist_head + moved_then_found + plist_tail, plist_head + found5 + plist_tail},
      {"Found.url", "[InternetShortcut]\nURL=" + found + "\n",
       "[InternetShortcut]\nURL=" + found + "\n"},
      {"Temporary.webloc", plist_head + temporary + plist_tail,
       plist_head + temporary + plist_tail},
  };
  for (const File& file : files) tree_.Write("Fav/" + file.path, file.before);
  // A binary property list, as macOS writes .webloc files, made by Python's
  // plistlib (the test web server needs Python already).
  const std::string binary = tree_.path() + "/Fav/Binary.webloc";
  ASSERT_EQ(std::system(("/usr/bin/python3 -c 'import plistlib, sys; "
                         "sys.stdout.buffer.write(plistlib.dumps({\"URL\": sys.argv[1]}, "
                         "fmt=plistlib.FMT_BINARY))' '" +
                         permanent + "' > '" + binary + "'")
                            .c_str()),
            0);
  const std::string binary_before = ReadWholeFile(binary);
  // A launcher the desktop trusts keeps its mode, and a shortcut that is a
  // link to a file elsewhere stays a link: the file it names is rewritten.
  const std::string launcher = tree_.path() + "/Fav/Permanent.desktop";
  ASSERT_EQ(::chmod(launcher.c_str(), 0755), 0);
  tree_.Write("Elsewhere/Linked.url", "[InternetShortcut]\nURL=" + permanent + "\n");
  const std::string linked = tree_.path() + "/Fav/Linked.url";
  ASSERT_EQ(::symlink("../Elsewhere/Linked.url", linked.c_str()), 0);

  const RunResult result = Cli({"--check-links", "--update-moved"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const std::string fav = tree_.path() + "/Fav/";
  for (const File& file : files) {
    SCOPED_TRACE(file.path);
    EXPECT_EQ(ReadWholeFile(fav + file.path), file.after);
    const bool changed = file.after != file.before;
    EXPECT_EQ(result.out.find("Updated '" + fav + file.path + "'") != std::string::npos, changed)
        << result.out;
  }
  EXPECT_EQ(ReadWholeFile(binary), binary_before);
  struct stat launcher_stat {};
  ASSERT_EQ(::stat(launcher.c_str(), &launcher_stat), 0);
  EXPECT_EQ(launcher_stat.st_mode & 07777, 0755u);
  EXPECT_TRUE(std::filesystem::is_symlink(linked));
  EXPECT_EQ(ReadWholeFile(tree_.path() + "/Elsewhere/Linked.url"),
            "[InternetShortcut]\nURL=" + ok4 + "\n");
  EXPECT_THAT(result.err, HasSubstr("sylvadex-cli: warning: '" + binary +
                                    "' was left as it is: it is a binary property list, which "
                                    "is not rewritten\n"));
  EXPECT_THAT(result.out,
              HasSubstr("Updated '" + fav + "Sub/Gamma.url': " + moved_ + " -> " + ok3 + "\n"));
  EXPECT_THAT(result.out, HasSubstr("Updated '" + fav + "Half.webloc': " + moved_then_found +
                                    " -> " + found5 + "\n"));
  // Nothing is left beside the shortcuts.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fav)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"Alpha.url", "Beta.url", "notes.txt", "Sub", "Gamma.url",
                                          "Delta.url", "Epsilon.url", "Permanent.url",
                                          "Permanent.desktop", "Half.webloc", "Found.url",
                                          "Temporary.webloc", "Binary.webloc", "Linked.url"}));
}

// Only a folder tree's shortcut files are rewritten: a bookmark file is
// refused before anything is built, and --update-moved needs the check.
TEST_F(CliLinksTest, UpdateMovedRefusesABookmarkFileAndNeedsTheCheck) {
  const std::string bookmarks =
      tree_.Write("bookmarks.html", "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n<DT><A HREF=\"" +
                                        moved_ + "\">M</A>\n</DL>\n");
  RunResult result =
      RunProgram(cli_, {"--no-settings", "-o", page_, "--check-links", "--update-moved", bookmarks},
                 work_.path());
  EXPECT_EQ(result.exit_status, 2) << result.err;
  EXPECT_THAT(result.err, HasSubstr("'" + bookmarks + "' is a bookmark file"));
  EXPECT_FALSE(std::filesystem::exists(page_));
  EXPECT_EQ(ReadWholeFile(bookmarks).find(moved_) != std::string::npos, true);

  result = Cli({"--update-moved"});
  EXPECT_EQ(result.exit_status, 2) << result.err;
  EXPECT_THAT(result.err, HasSubstr("--update-moved requires --check-links"));
}

}  // namespace
}  // namespace sylvadex
