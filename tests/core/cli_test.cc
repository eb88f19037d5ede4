// sylvadex-cli run as a user runs it: arguments in, page, output and exit status out.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/cli_options.h"
#include "walk/walker.h"
#include "tests/core/fake_file_system.h"
#include "tests/core/temp_folder.h"

namespace sylvadex {
namespace {

using testing::FakeFileSystem;
using testing::ReadWholeFile;
using testing::ScopedEnvironment;
using testing::TempFolder;

struct RunResult {
  int exit_status = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args` in `cwd`, with HOME set to `home`.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& home) {
  TempFolder capture;
  const std::string out_path = capture.path() + "/out", err_path = capture.path() + "/err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::setenv("HOME", home.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return RunResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWholeFile(out_path),
                   ReadWholeFile(err_path)};
}

// A copy of sylvadex-cli in a folder of its own, which is then its program folder.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cli_ = program_folder_.path() + "/sylvadex-cli";
    std::filesystem::copy_file(std::string(SYLVADEX_BIN_DIR) + "/sylvadex-cli", cli_);
    tree_.Write("Fav/a.txt");
    tree_.Write("Fav/Site.url", "URL=http://example.org/\r\n");
    tree_.Write("Fav/Pic.gif");
    tree_.Write("Fav/Sub/b.txt");
  }

  RunResult Cli(const std::vector<std::string>& args) {
    return RunProgram(cli_, args, work_.path(), home_.path());
  }

  TempFolder program_folder_, tree_, work_, home_;
  std::string cli_;
};

TEST_F(CliTest, BuildsThePageAndReportsWhatItHolds) {
  const RunResult result =
      Cli({"--no-settings", "-t", "T", "-o", "out.html", tree_.path() + "/Fav"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out,
            "Page written: " + work_.path() + "/out.html (2 folders, 3 links, 1 picture)\n");
  const std::string page = ReadWholeFile(work_.path() + "/out.html");
  EXPECT_EQ(page.rfind("<HTML><TITLE>T</TITLE>\r\n<BODY BACKGROUND=\"aged-paper.jpg\">", 0), 0u);
  EXPECT_NE(page.find("<H2>As of: "), std::string::npos);
  EXPECT_NE(page.find("<A HREF = \"http://example.org/\">Site</a>"), std::string::npos);
}

TEST_F(CliTest, OptionsOverrideFieldsAndQuietPrintsNothing) {
  const RunResult result =
      Cli({"--no-settings", "-q", "--no-as-of", "--local", "-x", "SUB", "--sound", "",
           "--background", "bg.gif", "-o", "out.html", tree_.path() + "/Fav"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  const std::string page = ReadWholeFile(work_.path() + "/out.html");
  EXPECT_EQ(page.find("<H2>"), std::string::npos);
  EXPECT_EQ(page.find("BGSOUND"), std::string::npos);
  EXPECT_EQ(page.find("<H3>Sub</H3>"), std::string::npos);
  EXPECT_NE(page.find("BACKGROUND=\"bg.gif\""), std::string::npos);
  EXPECT_NE(page.find("HREF = \"file://" + tree_.path() + "/Fav/a.txt\""), std::string::npos);
}

// The settings file the window wrote means the same build here: its paths
// are taken as the window takes them, "~" for the home folder and the blanks
// around them dropped.
TEST_F(CliTest, PathsInTheSettingsAreTakenAsTheWindowTakesThem) {
  home_.Write("Fav/in-home.txt");
  program_folder_.Write("SYLDEX.DAT",
                        "InputPath = ~/Fav \r\nOutputFile =  ~/out.html\r\nTitle = Home\r\n");
  const RunResult result = Cli({"-q"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(ReadWholeFile(home_.path() + "/out.html").find(">in-home.txt<"), std::string::npos);
}

TEST_F(CliTest, FieldsComeFromTheProgramFoldersSettingsWhichIsNeverWritten) {
  const std::string settings = "InputPath = " + tree_.path() +
                               "/Fav\r\nOutputFile = from-settings.html\r\n"
                               "Title = Saved title\r\n";
  const std::string settings_path = program_folder_.Write("SYLDEX.DAT", settings);
  RunResult result = Cli({"-q"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(ReadWholeFile(work_.path() + "/from-settings.html").find("<H1>Saved title</H1>"),
            std::string::npos);
  EXPECT_EQ(ReadWholeFile(settings_path), settings);

  // --settings names another file; --no-settings ignores both.
  const std::string other = work_.Write("other.dat",
                                        "Title = Other\r\nOutputFile = other.html\r\n"
                                        "InputPath = " +
                                            tree_.path() + "/Fav\r\n");
  EXPECT_EQ(Cli({"-q", "--settings", other}).exit_status, 0);
  EXPECT_NE(ReadWholeFile(work_.path() + "/other.html").find("<H1>Other</H1>"), std::string::npos);
  result = Cli({"-q", "--no-settings", tree_.path() + "/Fav"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(ReadWholeFile(work_.path() + "/favorites.html").find("<H1>My Favorites</H1>"),
            std::string::npos);
}

TEST_F(CliTest, DefaultsApplyWhenTheSettingsLeaveTheKeyFieldsEmpty) {
  program_folder_.Write("SYLDEX.DAT", "Exclude = x\r\n");
  home_.Write("Favorites/from-home.txt");
  const RunResult result = Cli({"-q"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const std::string page = ReadWholeFile(work_.path() + "/favorites.html");
  EXPECT_NE(page.find("from-home.txt"), std::string::npos);
}

// An installed copy: bin/sylvadex-cli with the shipped background in
// share/sylvadex/. A page written elsewhere gets a copy of the background
// beside it, unless a file of that name is there already.
TEST(CliInstalled, CopiesTheShippedBackgroundBesideThePageButNeverOverAFile) {
  TempFolder prefix, tree, work, home;
  const std::string cli = prefix.MakeFolder("bin") + "/sylvadex-cli";
  std::filesystem::copy_file(std::string(SYLVADEX_BIN_DIR) + "/sylvadex-cli", cli);
  prefix.Write("share/sylvadex/aged-paper.jpg", "shipped picture");
  prefix.Write("share/sylvadex/Cursum3.mid", "shipped sound");
  tree.Write("Fav/a.txt");
  struct Case {
    const char* output;      // relative to the working folder
    const char* already;     // what aged-paper.jpg holds there before; null: no file
    const char* afterwards;  // what it holds after the build
  };
  for (const Case& c : std::vector<Case>{{"site/out.html", nullptr, "shipped picture"},
                                         {"mine/out.html", "my own picture", "my own picture"},
                                         {"out.html", nullptr, "shipped picture"}}) {
    SCOPED_TRACE(c.output);
    const std::string sub = std::filesystem::path(c.output).parent_path().string();
    const std::string folder = sub.empty() ? work.path() : work.MakeFolder(sub);
    if (c.already != nullptr) work.Write(sub + "/aged-paper.jpg", c.already);
    const RunResult result =
        RunProgram(cli, {"--no-settings", "-q", "--local", "-o", c.output, tree.path() + "/Fav"},
                   work.path(), home.path());
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadWholeFile(folder + "/aged-paper.jpg"), c.afterwards);
    EXPECT_EQ(ReadWholeFile(folder + "/Cursum3.mid"), "shipped sound");
  }
}

// The default sound is one of the program's own, shipped in its folder and
// copied beside a page built with the defaults; the table layout plays it.
// Where the program has no such file, the table layout leaves the player out
// and says why.
TEST_F(CliTest, PagesBuiltWithTheDefaultsHaveTheirSound) {
  const std::string shipped = ReadWholeFile(SYLVADEX_SOURCE_DIR "/examples/Cursum3.mid");
  ASSERT_FALSE(shipped.empty());
  EXPECT_EQ(ReadWholeFile(SYLVADEX_BIN_DIR "/Cursum3.mid"), shipped);

  work_.MakeFolder("site");
  RunResult result = RunProgram(SYLVADEX_BIN_DIR "/sylvadex-cli",
                                {"--no-settings", "-q", "--tables", "--thumbnail-size", "32", "-o",
                                 "site/page.html", tree_.path() + "/Fav"},
                                work_.path(), home_.path());
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err.find("sound"), std::string::npos) << result.err;
  EXPECT_EQ(ReadWholeFile(work_.path() + "/site/Cursum3.mid"), shipped);
  EXPECT_NE(ReadWholeFile(work_.path() + "/site/page.html")
                .find("<audio controls src=\"Cursum3.mid\"></audio>"),
            std::string::npos);

  // This copy of the program ships no sound (only the thumbnail module).
  std::filesystem::copy_file(SYLVADEX_BIN_DIR "/libsylvadex-vips.so",
                             program_folder_.path() + "/libsylvadex-vips.so");
  result = Cli({"--no-settings", "--tables", "--thumbnail-size", "32", "-o", "page.html",
                tree_.path() + "/Fav"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.err.find("warning: The background sound '" + work_.path() +
                            "/Cursum3.mid' was not found: the page has no sound player."),
            std::string::npos)
      << result.err;
  EXPECT_EQ(ReadWholeFile(work_.path() + "/page.html").find("<audio"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(work_.path() + "/Cursum3.mid"));
}

TEST_F(CliTest, FailuresExitOneWithAMessageAndWriteNothing) {
  const std::string missing = tree_.path() + "/missing";
  RunResult result = Cli({"--no-settings", "-o", "out.html", missing});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "sylvadex-cli: Cannot read the folder '" + missing + "': No such file or directory.\n");
  EXPECT_FALSE(std::filesystem::exists(work_.path() + "/out.html"));

  result = Cli({"--settings", work_.path() + "/none.dat"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find("none.dat': No such file or directory."), std::string::npos);
}

TEST_F(CliTest, MessagesShowControlCharactersEscaped) {
  // A hostile name must not reach the terminal as an escape sequence.
  const std::string missing = tree_.path() + "/\x1b]0;owned\x07\x1b[2J";
  const RunResult result = Cli({"--no-settings", "-o", "out.html", missing});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "sylvadex-cli: Cannot read the folder '" + tree_.path() +
                            "/\\x1B]0;owned\\x07\\x1B[2J': No such file or directory.\n");
}

TEST_F(CliTest, AnEmptyValueAfterAnEqualsSignIsAValue) {
  // A script passing an empty variable must get the page of the folder after it.
  for (const char* option : {"--exclude=", "--title=", "--sound=", "--background="}) {
    SCOPED_TRACE(option);
    const RunResult result =
        Cli({"--no-settings", "-q", option, "-o", "out.html", tree_.path() + "/Fav"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::string page = ReadWholeFile(work_.path() + "/out.html");
    EXPECT_NE(page.find("<H3>Fav</H3>"), std::string::npos);
  }
  const RunResult result =
      Cli({"--no-settings", "-q", "--title=", "-o", "out.html", tree_.path() + "/Fav"});
  EXPECT_EQ(ReadWholeFile(work_.path() + "/out.html").rfind("<HTML><TITLE></TITLE>", 0), 0u);
  // After "--" every argument is a folder name, "--title=" too.
  EXPECT_EQ(Cli({"--no-settings", "-o", "out.html", "--", "--title="}).err,
            "sylvadex-cli: Cannot read the folder '--title=': No such file or directory.\n");
}

TEST_F(CliTest, LocalAddressesOfARelativeStartFolderAreAbsolute) {
  work_.Write("Docs/a.txt");
  const RunResult result = Cli({"--no-settings", "-q", "--local", "-o", "out.html", "Docs"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::string page = ReadWholeFile(work_.path() + "/out.html");
  EXPECT_NE(page.find("HREF = \"file://" + work_.path() + "/Docs/a.txt\""), std::string::npos);
}

TEST_F(CliTest, WhatCannotBeReadIsLeftOutAndReportedUnlessStrict) {
  const std::string bad = tree_.path() + "/Fav/Sub/Gone.url";
  ASSERT_EQ(::symlink("nowhere", bad.c_str()), 0);
  RunResult result = Cli({"--no-settings", "-o", "out.html", tree_.path() + "/Fav"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "sylvadex-cli: left out: Cannot read the file '" + bad +
                            "': No such file or directory.\nsylvadex-cli: warning: The page is "
                            "not in the folder it lists ('" +
                            tree_.path() +
                            "/Fav'), and files are linked by name only, so their links lead "
                            "nowhere; use the table layout or Local file references.\n");
  EXPECT_EQ(result.out, "Page written: " + work_.path() +
                            "/out.html (2 folders, 3 links, 1 picture; 1 left out)\n");
  EXPECT_NE(ReadWholeFile(work_.path() + "/out.html").find("b.txt"), std::string::npos);

  // Quiet keeps the report, which is not a success message.
  result = Cli({"--no-settings", "-q", "-o", "out.html", tree_.path() + "/Fav"});
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("left out: "), std::string::npos);

  result = Cli({"--no-settings", "--strict", "-o", "strict.html", tree_.path() + "/Fav"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "sylvadex-cli: Cannot read the file '" + bad + "': No such file or directory.\n");
  EXPECT_FALSE(std::filesystem::exists(work_.path() + "/strict.html"));
}

TEST_F(CliTest, DashWritesThePageToStandardOutput) {
  const RunResult result = Cli({"--no-settings", "-t", "T", "-o", "-", tree_.path() + "/Fav"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out.rfind("<HTML><TITLE>T</TITLE>", 0), 0u);
  EXPECT_NE(result.out.find("</HTML>\r\n"), std::string::npos);
  EXPECT_EQ(result.err, "Page written: standard output (2 folders, 3 links, 1 picture)\n");
  EXPECT_FALSE(std::filesystem::exists(work_.path() + "/-"));

  const RunResult publish =
      Cli({"--no-settings", "-o", "-", "--publish", "127.0.0.1", tree_.path() + "/Fav"});
  EXPECT_EQ(publish.exit_status, 2);
  EXPECT_NE(publish.err.find("--publish needs a page file"), std::string::npos);
}

// Starts the program without waiting for it; output goes to files in `capture`.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd, const TempFolder& capture) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open((capture.path() + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open((capture.path() + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(CliTest, ASignalDuringTheBuildRemovesTheUnfinishedPage) {
  // Shortcuts of a megabyte each that take no disk: a walk long enough to
  // be interrupted while the page is being written.
  for (int i = 0; i < 1500; ++i) {
    const std::string url = tree_.Write("Slow/" + std::to_string(i) + ".url");
    ASSERT_EQ(::truncate(url.c_str(), 1 << 20), 0);
  }
  work_.Write("out.html", "old page");
  for (const auto& [signal_number, status] :
       {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
    SCOPED_TRACE(signal_number);
    TempFolder capture;
    const pid_t pid =
        StartProgram(cli_, {"--no-settings", "-q", "-o", "out.html", tree_.path() + "/Slow"},
                     work_.path(), capture);
    // Wait for the temporary page to appear, then interrupt.
    bool writing = false;
    for (int tries = 0; tries < 20000 && !writing; ++tries) {
      writing = Entries(work_.path()).size() > 1;
      if (!writing) ::usleep(1000);
    }
    ::kill(pid, signal_number);
    int wait_status = 0;
    ASSERT_EQ(::waitpid(pid, &wait_status, 0), pid);
    ASSERT_TRUE(writing) << "the build never started writing";
    ASSERT_TRUE(WIFEXITED(wait_status)) << "ended by signal " << WTERMSIG(wait_status);
    EXPECT_EQ(WEXITSTATUS(wait_status), status);
    EXPECT_EQ(Entries(work_.path()), std::vector<std::string>{"out.html"});
    EXPECT_EQ(ReadWholeFile(work_.path() + "/out.html"), "old page");
  }
}

// The page to standard output stops as soon as the build is interrupted: the
// rest of the tree is not walked, and the page never gets its end.
TEST_F(CliTest, ASignalStopsThePageToStandardOutput) {
  for (int i = 0; i < 1500; ++i) {
    const std::string url = tree_.Write("Slow/" + std::to_string(i) + ".url");
    ASSERT_EQ(::truncate(url.c_str(), 1 << 20), 0);
  }
  TempFolder capture;
  const pid_t pid = StartProgram(cli_, {"--no-settings", "-q", "-o", "-", tree_.path() + "/Slow"},
                                 work_.path(), capture);
  // The walk reads 1.5 GB and takes seconds; interrupt it early on, once the
  // program catches the signal.
  const auto catches_interrupt = [pid] {
    std::istringstream status(ReadWholeFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigCgt:", 0) == 0) {
        return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1) & 1) != 0;
      }
    }
    return false;
  };
  for (int tries = 0; tries < 10000 && !catches_interrupt(); ++tries) ::usleep(1000);
  ::usleep(100'000);
  ::kill(pid, SIGINT);
  int wait_status = 0;
  ASSERT_EQ(::waitpid(pid, &wait_status, 0), pid);
  ASSERT_TRUE(WIFEXITED(wait_status)) << "ended by signal " << WTERMSIG(wait_status);
  EXPECT_EQ(WEXITSTATUS(wait_status), 130);
  const std::string page = ReadWholeFile(capture.path() + "/out");
  EXPECT_EQ(page.find("</HTML>"), std::string::npos) << "the whole tree was walked";
  EXPECT_NE(ReadWholeFile(capture.path() + "/err").find(kCancelledMessage), std::string::npos);
}

// Two builds of one page set at once: the second, run with nobody at a
// terminal, gives up at once, and the first one's pages and thumbnails are
// all there when it ends. The first is stopped with SIGSTOP once it has
// made a thumbnail, so that the second surely runs in the middle of it.
TEST_F(CliTest, ASecondBuildOfThePageSetGivesUpAndTheFirstStaysWhole) {
  const std::string bin = SYLVADEX_BIN_DIR;
  if (!std::filesystem::exists(bin + "/libsylvadex-vips.so")) {
    GTEST_SKIP() << "built without thumbnails";
  }
  const std::string picture =
      ReadWholeFile(std::string(SYLVADEX_SOURCE_DIR) + "/examples/aged-paper.jpg");
  constexpr int kPictures = 300;
  for (int i = 0; i < kPictures; ++i) {
    tree_.Write("Photos/" + std::to_string(i / 50) + "/p" + std::to_string(i) + ".jpg", picture);
  }
  tree_.Write("Other/q.jpg", picture);
  const std::string thumbnails = work_.path() + "/out_files";
  const std::vector<std::string> common = {"--no-settings", "-q", "--tables", "-o", "out.html"};
  const auto with = [&common](const std::string& start) {
    std::vector<std::string> args = common;
    args.push_back(start);
    return args;
  };

  // In the sanitizer build, LeakSanitizer's exit-time scan of libvips's
  // worker threads now and then dies itself ("Tracer caught signal 11") and
  // turns a good exit into 1; leaks are not what this test is about.
  const char* const asan = std::getenv("ASAN_OPTIONS");
  const ScopedEnvironment no_leak_scan(
      "ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                          (asan != nullptr && *asan != '\0' ? ":" : "") + "detect_leaks=0");
  TempFolder capture;
  const pid_t first =
      StartProgram(bin + "/sylvadex-cli", with(tree_.path() + "/Photos"), work_.path(), capture);
  bool making = false;
  for (int tries = 0; tries < 200000 && !making; ++tries) {
    making = std::filesystem::exists(thumbnails) && !std::filesystem::is_empty(thumbnails);
    if (!making) ::usleep(100);
  }
  ::kill(first, SIGSTOP);
  int wait_status = 0;
  const bool first_still_running = ::waitpid(first, &wait_status, WNOHANG) == 0;

  const RunResult second =
      RunProgram(bin + "/sylvadex-cli", with(tree_.path() + "/Other"), work_.path(), home_.path());
  ::kill(first, SIGCONT);
  ASSERT_EQ(::waitpid(first, &wait_status, 0), first);
  ASSERT_TRUE(making) << "the first build made no thumbnail";
  ASSERT_TRUE(first_still_running) << "the first build ended before it could be stopped";

  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.err,
            "sylvadex-cli: Another build of '" + work_.path() + "/out.html' is running.\n");
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 0) << ReadWholeFile(capture.path() + "/err");

  // Every picture of the first build has its thumbnail (and its copy at
  // twice the size), and nothing else is there.
  const std::string page = ReadWholeFile(work_.path() + "/out.html");
  std::set<std::string> shown;
  std::size_t thumbnails_shown = 0;
  for (std::size_t at = page.find("out_files/"); at != std::string::npos;
       at = page.find("out_files/", at + 1)) {
    const std::size_t start = at + 10;
    const std::string name = page.substr(start, page.find_first_of("\" ", start) - start);
    if (shown.insert(name).second && name.find("-2x") == std::string::npos) ++thumbnails_shown;
  }
  EXPECT_EQ(thumbnails_shown, static_cast<std::size_t>(kPictures));
  const std::vector<std::string> made = Entries(thumbnails);
  EXPECT_EQ(std::set<std::string>(made.begin(), made.end()), shown);
  EXPECT_EQ(page.find("q.jpg"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(work_.path() + "/.out.html.sylvadex-lock"));
}

TEST_F(CliTest, BadUsageExitsTwo) {
  EXPECT_EQ(Cli({"--no-such-option"}).exit_status, 2);
  const RunResult bad_size = Cli({"--no-settings", "--thumbnail-size", "4000"});
  EXPECT_EQ(bad_size.exit_status, 2);
  EXPECT_NE(bad_size.err.find("--thumbnail-size"), std::string::npos) << bad_size.err;
  EXPECT_EQ(Cli({"--settings", "x", "--no-settings"}).exit_status, 2);
  EXPECT_EQ(Cli({"a", "b"}).exit_status, 2);
  const RunResult help = Cli({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("--no-as-of"), std::string::npos);
  EXPECT_EQ(Cli({"--version"}).exit_status, 0);
}

constexpr char kBookmarkHead[] = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n";

TEST_F(CliTest, FormatBookmarksWritesTheShortcutsAsABookmarkFile) {
  tree_.Write("Fav/Sub/Evil.url", "URL=javascript:alert(1)\r\nURL=https://ok.example/\r\n");
  program_folder_.Write("aged-paper.jpg", "shipped picture");  // copied beside a page
  RunResult result = Cli({"--no-settings", "--format", "bookmarks", "-t", "T", "-o", "out.html",
                          tree_.path() + "/Fav"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "Bookmarks written: " + work_.path() +
                            "/out.html (1 folder, 2 links; 3 files that are not shortcuts, "
                            "1 address that would run script left out)\n");
  EXPECT_EQ(result.err, "sylvadex-cli: warning: An address in '" + tree_.path() +
                            "/Fav/Sub/Evil.url' would run script (javascript:) and is left out "
                            "of the bookmarks.\n");
  const std::string file = ReadWholeFile(work_.path() + "/out.html");
  EXPECT_EQ(file.rfind(kBookmarkHead, 0), 0u);
  EXPECT_NE(file.find("<TITLE>T</TITLE>"), std::string::npos);
  EXPECT_NE(file.find("<DT><A HREF=\"http://example.org/\" ADD_DATE=\""), std::string::npos);
  EXPECT_NE(file.find("\">Site</A>\n"), std::string::npos);
  EXPECT_NE(file.find("\">Sub</H3>\n"), std::string::npos);
  // No background is placed beside a bookmark file.
  EXPECT_EQ(Entries(work_.path()), std::vector<std::string>{"out.html"});

  // On standard output, with the summary on standard error.
  result = Cli({"--no-settings", "--format", "bookmarks", "-o", "-", tree_.path() + "/Fav/Sub"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out.rfind(kBookmarkHead, 0), 0u);
  EXPECT_NE(result.out.find(">Evil</A>"), std::string::npos);
  EXPECT_NE(result.err.find("Bookmarks written: standard output (0 folders, 1 link; 1 file that "
                            "is not a shortcut, 1 address that would run script left out)\n"),
            std::string::npos)
      << result.err;
}

// Tree -> bookmark file -> --bookmarks -> bookmark file again: the same
// folders and links in the same order, with the same dates.
TEST_F(CliTest, BookmarksOutAndInAgainAreTheSame) {
  tree_.Write("Fav/B first.url", "URL=https://b.example/\r\n");
  tree_.Write("Fav/Sub/Deep/&lt; \"odd\" \xC3\xA9.url", "URL=https://deep.example/?a=1&b=2\r\n");
  tree_.Write("Fav/Two.url", "URL=https://one.example/\r\nURL=https://two.example/\r\n");
  RunResult result = Cli({"--no-settings", "-q", "-t", "Favs", "--format", "bookmarks", "-o",
                          "first.html", tree_.path() + "/Fav"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  result = Cli({"--no-settings", "-q", "-t", "Favs", "--format", "bookmarks", "--bookmarks",
                "first.html", "-o", "again.html"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::string first = ReadWholeFile(work_.path() + "/first.html");
  EXPECT_NE(first.find("https://deep.example/?a=1&amp;b=2"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(work_.path() + "/again.html"), first);
}

TEST_F(CliTest, AnOutputNameEndingInBookmarksHtmlChoosesTheBookmarkFile) {
  // The table layout and pages the window saved in the options file do not
  // apply to a bookmark file.
  program_folder_.Write("SYLDEX.OPT", "Tables = 1\r\nPaginate = 1\r\nPicturesPerPage = 1\r\n");
  RunResult result = Cli({"-q", "-o", "Links.Bookmarks.html", tree_.path() + "/Fav"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(ReadWholeFile(work_.path() + "/Links.Bookmarks.html").rfind(kBookmarkHead, 0), 0u);
  EXPECT_EQ(Entries(work_.path()), std::vector<std::string>{"Links.Bookmarks.html"});

  // Asked for by name, a page is a page whatever the output is called.
  result = Cli({"--no-settings", "-q", "--format", "page", "-o", "page.bookmarks.html",
                tree_.path() + "/Fav"});
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(ReadWholeFile(work_.path() + "/page.bookmarks.html").rfind("<HTML><TITLE>", 0), 0u);
}

TEST_F(CliTest, BookmarkFileUsageErrorsExitTwoAndWriteNothing) {
  const std::vector<std::string> cases[] = {
      {"--format", "bookmarks", "--tables", "-o", "out.html"},
      {"--format", "bookmarks", "--pages-of", "3", "-o", "out.html"},
      {"--tables", "-o", "out.bookmarks.html"},
      {"--pages-of=5", "-o", "out.bookmarks.html"},
      {"--format", "pdf", "-o", "out.html"},
  };
  for (std::vector<std::string> args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    args.insert(args.begin(), "--no-settings");
    args.push_back(tree_.path() + "/Fav");
    const RunResult result = Cli(args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.err, "");
    EXPECT_TRUE(Entries(work_.path()).empty());
  }
  EXPECT_EQ(Cli({"--no-settings", "--format", "bookmarks", "--tables", "-o", "out.html",
                 tree_.path() + "/Fav"})
                .err,
            "sylvadex-cli: a bookmark file has no table layout and no pages: --tables and "
            "--pages-of cannot be used with it.\n");
}

TEST_F(CliTest, AFailedBookmarkBuildLeavesTheOldFile) {
  const std::string bad = tree_.path() + "/Fav/Sub/Gone.url";
  ASSERT_EQ(::symlink("nowhere", bad.c_str()), 0);
  work_.Write("out.bookmarks.html", "old bookmarks");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--strict", tree_.path() + "/Fav"},
        std::vector<std::string>{tree_.path() + "/missing"}}) {
    SCOPED_TRACE(args.back());
    std::vector<std::string> all = {"--no-settings", "-o", "out.bookmarks.html"};
    all.insert(all.end(), args.begin(), args.end());
    const RunResult result = Cli(all);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("No such file or directory."), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Entries(work_.path()), std::vector<std::string>{"out.bookmarks.html"});
    EXPECT_EQ(ReadWholeFile(work_.path() + "/out.bookmarks.html"), "old bookmarks");
  }
  // Without --strict the unreadable shortcut is left out and counted.
  const RunResult result =
      Cli({"--no-settings", "-o", "out.bookmarks.html", tree_.path() + "/Fav"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "Bookmarks written: " + work_.path() +
                            "/out.bookmarks.html (1 folder, 1 link; 3 files that are not "
                            "shortcuts, 1 folder or shortcut that could not be read left out)\n");
}

// The same bookmarks in each kind of bookmark file: a top-level link, a
// folder whose links are not in name order, and a folder to exclude.
constexpr char kNetscapeBookmarks[] = R"(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE><H1>Bookmarks</H1>
<DL><p>
    <DT><A HREF="https://top.example/">Top &amp; more</A>
    <DT><H3>Work</H3>
    <DL><p>
        <DT><A HREF="https://beta.example/">Beta</A>
        <DT><A HREF="https://alpha.example/">Alpha</A>
    </DL><p>
    <DT><H3>Private</H3>
    <DL><p>
        <DT><A HREF="https://secret.example/">Secret</A>
    </DL><p>
</DL><p>
)";

constexpr char kChromiumBookmarks[] = R"({"roots": {
  "bookmark_bar": {"type": "folder", "name": "Bookmarks bar", "children": [
    {"type": "url", "name": "Top & more", "url": "https://top.example/"},
    {"type": "folder", "name": "Work", "children": [
      {"type": "url", "name": "Beta", "url": "https://beta.example/"},
      {"type": "url", "name": "Alpha", "url": "https://alpha.example/"}]},
    {"type": "folder", "name": "Private", "children": [
      {"type": "url", "name": "Secret", "url": "https://secret.example/"}]}]},
  "other": {"type": "folder", "name": "Other bookmarks", "children": []},
  "synced": {"type": "folder", "name": "Mobile bookmarks", "children": []}},
 "version": 1})";

constexpr char kPlacesBookmarks[] = R"(
CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR);
CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER, parent INTEGER,
  position INTEGER, title LONGVARCHAR, dateAdded INTEGER, guid TEXT);
INSERT INTO moz_places VALUES (1, 'https://top.example/'), (2, 'https://beta.example/'),
  (3, 'https://alpha.example/'), (4, 'https://secret.example/');
INSERT INTO moz_bookmarks VALUES (1, 2, NULL, 0, 0, '', 0, 'root________'),
  (2, 2, NULL, 1, 0, 'toolbar', 0, 'toolbar_____'),
  (3, 2, NULL, 1, 1, 'unfiled', 0, 'unfiled_____'),
  (10, 1, 1, 2, 0, 'Top & more', 0, 'a'), (11, 2, NULL, 2, 1, 'Work', 0, 'b'),
  (12, 1, 3, 11, 1, 'Alpha', 0, 'c'), (13, 1, 2, 11, 0, 'Beta', 0, 'd'),
  (14, 2, NULL, 2, 2, 'Private', 0, 'e'), (15, 1, 4, 14, 0, 'Secret', 0, 'f');
)";

TEST_F(CliTest, BookmarksFilesOfEachKindBecomeSectionsAndLinksInTheFilesOrder) {
  struct Case {
    const char* file;
    // Headings are capitalized, the rest of them in lower case, as for any folder.
    const char* heading;        // the page's first: the file's name
    const char* first_section;  // the page's second heading
    std::string summary;
  };
  const std::string netscape = tree_.Write("exported.html", kNetscapeBookmarks);
  const std::string chromium = tree_.Write("Bookmarks", kChromiumBookmarks);
  const std::string places = tree_.path() + "/places.sqlite";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(places.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, kPlacesBookmarks, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  const Case cases[] = {
      {"exported.html", "<H3>Exported.html</H3>", nullptr, "2 folders, 3 links"},
      {"Bookmarks", "<H3>Bookmarks</H3>", "<H3>Bookmarks bar</H3>", "3 folders, 3 links"},
      {"places.sqlite", "<H3>Places.sqlite</H3>", "<H3>Bookmarks toolbar</H3>",
       "3 folders, 3 links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const RunResult result = Cli({"--no-settings", "--no-as-of", "-x", "PRIVATE", "-o", "out.html",
                                  "--bookmarks", tree_.path() + "/" + c.file});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "Page written: " + work_.path() + "/out.html (" + c.summary + ", 0 pictures)\n");
    const std::string page = ReadWholeFile(work_.path() + "/out.html");
    std::vector<std::string> in_order = {c.heading};
    if (c.first_section != nullptr) in_order.emplace_back(c.first_section);
    for (const char* part : {"<A HREF = \"https://top.example/\">Top &amp; more</a>",
                             "<H3>Work</H3>", "<A HREF = \"https://beta.example/\">Beta</a>",
                             "<A HREF = \"https://alpha.example/\">Alpha</a>"}) {
      in_order.emplace_back(part);
    }
    std::size_t at = 0;
    for (const std::string& part : in_order) {
      const std::size_t found = page.find(part, at);
      ASSERT_NE(found, std::string::npos) << "'" << part << "' after " << at << " in\n" << page;
      at = found + part.size();
    }
    EXPECT_EQ(page.find("Private"), std::string::npos);
    EXPECT_EQ(page.find("secret"), std::string::npos);
  }
}

// A bookmark file in, the HTML export out: Chromium's folders and dates as
// a file any browser imports.
TEST_F(CliTest, ABookmarkFileConvertsToTheHtmlExport) {
  const std::string chromium =
      tree_.Write("Bookmarks",
                  R"({"roots": {"bookmark_bar": {"type": "folder", "name": "Bar", "children": [
           {"type": "url", "name": "Late", "url": "https://late.example/",
            "date_added": "13300000001000000"},
           {"type": "url", "name": "Early", "url": "https://early.example/"}]}}})");
  const RunResult result =
      Cli({"--no-settings", "--format", "bookmarks", "-o", "-", "--bookmarks", chromium});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const std::size_t folder = result.out.find(">Bar</H3>");
  const std::size_t late =
      result.out.find("<DT><A HREF=\"https://late.example/\" ADD_DATE=\"1655526401\">Late</A>");
  const std::size_t early = result.out.find("\">Early</A>");
  ASSERT_NE(early, std::string::npos) << result.out;
  EXPECT_LT(folder, late);
  EXPECT_LT(late, early);
}

TEST_F(CliTest, BookmarksNeedABookmarkFileAndNoStartFolder) {
  const std::string notes = tree_.Write("notes.txt", "Just notes.\n");
  RunResult result = Cli({"--no-settings", "-o", "out.html", "--bookmarks", notes});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "sylvadex-cli: '" + notes +
                "' is not a bookmark file: Sylvadex reads "
                "bookmark files exported as HTML (<!DOCTYPE NETSCAPE-Bookmark-file-1>), "
                "Chromium's Bookmarks file and Firefox's places.sqlite.\n");
  EXPECT_FALSE(std::filesystem::exists(work_.path() + "/out.html"));

  result = Cli({"--no-settings", "-o", "out.html", "--bookmarks", tree_.path() + "/Fav"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.err.find(tree_.path() + "/Fav"), std::string::npos) << result.err;

  result = Cli({"--no-settings", "--bookmarks", notes, tree_.path() + "/Fav"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_NE(result.err.find("--bookmarks"), std::string::npos) << result.err;
  EXPECT_FALSE(std::filesystem::exists(work_.path() + "/favorites.html"));
}

// The command line as sylvadex-cli parses it and the fields it resolves to,
// with the program folder "/prog" on a fake file system.
struct Resolved {
  std::string usage_error;  // the parser's message; empty when parsing succeeded
  Status status = Status::Ok();
  Fields fields;
};

Resolved Resolve(const std::vector<std::string>& args, FakeFileSystem& fs) {
  CLI::App app;
  CliOptions options;
  AddCliOptions(app, options);
  std::vector<const char*> argv = {"sylvadex-cli"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  const std::vector<std::string> split =
      WithEmptyValuesSplit(static_cast<int>(argv.size()), argv.data());
  std::vector<const char*> pointers;
  for (const std::string& arg : split) pointers.push_back(arg.c_str());
  Resolved resolved;
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& e) {
    resolved.usage_error = e.what();
    return resolved;
  }
  resolved.status =
      ResolveFields(options, fs, "/prog", {"/home/ann/Favorites", "/bin/b"}, resolved.fields);
  return resolved;
}

// The options file's values as one line, for comparing whole cases at once.
std::string Options(const Fields& f) {
  return std::string("tables=") + (f.tables ? "1" : "0") + " paginate=" + (f.paginate ? "1" : "0") +
         " per_page=" + f.pictures_per_page + " size=" + std::to_string(f.thumbnail_size) +
         " as_of=" + (f.as_of ? "1" : "0") + " local=" + (f.local ? "1" : "0");
}

constexpr char kDefaults[] = "tables=0 paginate=0 per_page=10 size=240 as_of=1 local=0";

TEST(CliOptionsTest, LayoutOptionsReachTheFields) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{}, kDefaults},
      {{"--tables"}, "tables=1 paginate=0 per_page=10 size=240 as_of=1 local=0"},
      {{"--pages-of", "25"}, "tables=0 paginate=1 per_page=25 size=240 as_of=1 local=0"},
      // Passed through as given: the build reports a count that is no count.
      {{"--pages-of", "many"}, "tables=0 paginate=1 per_page=many size=240 as_of=1 local=0"},
      {{"--pages-of=-3"}, "tables=0 paginate=1 per_page=-3 size=240 as_of=1 local=0"},
      {{"--pages-of="}, "tables=0 paginate=1 per_page= size=240 as_of=1 local=0"},
      {{"--thumbnail-size", "16"}, "tables=0 paginate=0 per_page=10 size=16 as_of=1 local=0"},
      {{"--thumbnail-size=2048", "--tables", "--pages-of", "5", "--local", "--no-as-of"},
       "tables=1 paginate=1 per_page=5 size=2048 as_of=0 local=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    FakeFileSystem fs;
    std::vector<std::string> args = {"--no-settings"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Resolved resolved = Resolve(args, fs);
    ASSERT_EQ(resolved.usage_error, "");
    ASSERT_TRUE(resolved.status.ok()) << resolved.status.message();
    EXPECT_EQ(Options(resolved.fields), c.expected);
  }
}

TEST(CliOptionsTest, AThumbnailSizeOutsideTheRangeIsBadUsageNamingTheOption) {
  for (const char* size : {"15", "2049", "0", "-240", "240px", "big", ""}) {
    SCOPED_TRACE(size);
    FakeFileSystem fs;
    const Resolved resolved = Resolve({"--no-settings", "--thumbnail-size", size}, fs);
    EXPECT_NE(resolved.usage_error.find("--thumbnail-size"), std::string::npos)
        << "'" << resolved.usage_error << "'";
  }
}

TEST(CliOptionsTest, TheOptionsFileBesideTheSettingsIsRead) {
  FakeFileSystem fs;
  fs.AddFile("/prog/SYLDEX.DAT", "Title = Saved\r\n");
  fs.AddFile("/prog/SYLDEX.OPT",
             "Tables = 1\r\nPaginate = 1\r\nPicturesPerPage = 5\r\nThumbnailSize = 99\r\n"
             "AsOf = 0\r\nLocal = 1\r\nCheckLinks = 1\r\nHost = example.net\r\n");
  fs.AddFile("/other/mine.dat", "Title = Other\r\n");
  fs.AddFile("/other/SYLDEX.OPT", "Paginate = 1\r\nPicturesPerPage = 3\r\n");
  fs.AddFile("/lone/mine.dat", "Title = Lone\r\n");
  // Title, output and start folder empty: the defaults come first, and the
  // options file still decides the "As of" line.
  fs.AddFile("/empty/SYLDEX.DAT", "Exclude = x\r\n");
  fs.AddFile("/empty/SYLDEX.OPT", "AsOf = 0\r\n");
  fs.AddFile("/big/SYLDEX.DAT", "Title = Big\r\n");
  fs.AddFile("/big/SYLDEX.OPT", std::string(kMaxSettingsSize + 1, ' '));
  struct Case {
    std::vector<std::string> args;
    std::string title;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "Saved", "tables=1 paginate=1 per_page=5 size=99 as_of=0 local=1"},
      {{"--pages-of", "7", "--thumbnail-size", "50"},
       "Saved",
       "tables=1 paginate=1 per_page=7 size=50 as_of=0 local=1"},
      {{"--settings", "/other/mine.dat"},
       "Other",
       "tables=0 paginate=1 per_page=3 size=240 as_of=1 local=0"},
      {{"--settings", "/lone/mine.dat"}, "Lone", kDefaults},
      {{"--settings", "/empty/SYLDEX.DAT"},
       "My Favorites",
       "tables=0 paginate=0 per_page=10 size=240 as_of=0 local=0"},
      {{"--no-settings"}, "My Favorites", kDefaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Resolved resolved = Resolve(c.args, fs);
    ASSERT_EQ(resolved.usage_error, "");
    ASSERT_TRUE(resolved.status.ok()) << resolved.status.message();
    EXPECT_EQ(resolved.fields.title, c.title);
    EXPECT_EQ(Options(resolved.fields), c.expected);
    // The window's link check setting is not the command line's.
    EXPECT_FALSE(resolved.fields.check_links);
  }

  const Resolved big = Resolve({"--settings", "/big/SYLDEX.DAT"}, fs);
  EXPECT_EQ(big.status.message(),
            "The settings file '/big/SYLDEX.OPT' is larger than 1 MiB, which no settings file "
            "is; it was not read.");
}

// --help lists only what the build can do: a build without an ability (a
// Windows build lacks them all) leaves its options out, yet still parses
// them, so that the refusal names the option instead of calling it unknown.
TEST(CliOptionsTest, HelpListsOnlyWhatTheBuildCanDo) {
  struct Ability {
    bool CliAbilities::*flag;
    std::vector<std::string> options;  // listed only with the ability
    std::vector<std::string> given;    // the arguments that need it
    std::string refused;               // what RefusedOption says then
  };
  const std::vector<Ability> abilities = {
      {&CliAbilities::publish,
       {"--publish", "--user", "--remote-path", "--remote-name", "--password-file", "--no-build",
        "--overwrite", "--follow-links-out"},
       {"--publish", "h", "--user", "ann", "--no-build"},
       "no publisher: --publish"},
      {&CliAbilities::link_check,
       {"--check-links", "--recheck", "--cache-hours", "--fail-on-dead"},
       {"--check-links", "--fail-on-dead", "--recheck"},
       "no link check: --check-links"},
      {&CliAbilities::bookmark_input,
       {"--bookmarks", "or a bookmark file into"},
       {"--bookmarks", "b.html"},
       "no reader of bookmark files: --bookmarks"},
      {&CliAbilities::thumbnails,
       {"--thumbnail-size", "with thumbnails"},
       {"--thumbnail-size", "64"},
       "no thumbnails: --thumbnail-size"},
  };
  // Every ability, each one missing alone, and none (the Windows build).
  std::vector<CliAbilities> builds = {CliAbilities{}, CliAbilities{false, false, false, false}};
  for (const Ability& ability : abilities) {
    CliAbilities without;
    without.*ability.flag = false;
    builds.push_back(without);
  }
  for (const CliAbilities& can : builds) {
    SCOPED_TRACE(::testing::Message()
                 << "publish " << can.publish << ", link check " << can.link_check << ", bookmarks "
                 << can.bookmark_input << ", thumbnails " << can.thumbnails);
    CLI::App app{CliDescription(can), "sylvadex-cli"};
    CliOptions options;
    AddCliOptions(app, options, can);
    PublishCliOptions publish;
    AddPublishOptions(app, publish, can);
    const std::string help = app.help();
    for (const char* always : {"--output", "--tables", "--pages-of", "--format", "--quiet"}) {
      EXPECT_NE(help.find(always), std::string::npos) << always;
    }
    // No option names one it does not list ("Excludes:" with nothing after it).
    EXPECT_EQ(help.find("Excludes: \n"), std::string::npos) << help;
    EXPECT_EQ(help.find("Excludes:    "), std::string::npos) << help;
    for (const Ability& ability : abilities) {
      const bool able = can.*ability.flag;
      for (const std::string& option : ability.options) {
        EXPECT_EQ(help.find(option) != std::string::npos, able) << option << "\n" << help;
      }
      CLI::App parser{"", "sylvadex-cli"};
      CliOptions given;
      AddCliOptions(parser, given, can);
      PublishCliOptions given_publish;
      AddPublishOptions(parser, given_publish, can);
      std::vector<const char*> argv = {"sylvadex-cli"};
      for (const std::string& argument : ability.given) argv.push_back(argument.c_str());
      ASSERT_NO_THROW(parser.parse(static_cast<int>(argv.size()), argv.data()))
          << ability.given.front();
      EXPECT_EQ(RefusedOption(given, given_publish, can), able ? "" : ability.refused);
    }
  }
}

// A build that reads Chromium's bookmarks alone (the Windows build) says so
// in --help, and does not claim the HTML export or Firefox's database.
TEST(CliOptionsTest, HelpOfAChromiumOnlyBuildNamesWhatItReads) {
  for (const bool all : {true, false}) {
    SCOPED_TRACE(all ? "all three kinds" : "Chromium's alone");
    CliAbilities can;
    can.html_and_places_bookmarks = all;
    CLI::App app{CliDescription(can), "sylvadex-cli"};
    CliOptions options;
    AddCliOptions(app, options, can);
    const std::string help = app.help();
    EXPECT_EQ(help.find("(an HTML export, Chromium's Bookmarks or Firefox's places.sqlite)") !=
                  std::string::npos,
              all)
        << help;
    EXPECT_EQ(help.find("Chromium's or Edge's Bookmarks file") != std::string::npos, !all) << help;
  }
}

}  // namespace
}  // namespace sylvadex
