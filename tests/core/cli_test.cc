// sylvadex-cli run as a user runs it: arguments in, page, output and exit status out.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/core/temp_folder.h"

namespace sylvadex {
namespace {

using testing::ReadWholeFile;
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
  const RunResult result = Cli({"--no-settings", "-t", "T", "-o", "out.html", tree_.path() + "/Fav"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "Page written: " + work_.path() + "/out.html (2 folders, 3 links, 1 picture)\n");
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

TEST_F(CliTest, FieldsComeFromTheProgramFoldersSettingsWhichIsNeverWritten) {
  const std::string settings = "InputPath = " + tree_.path() + "/Fav\r\nOutputFile = from-settings.html\r\n"
                               "Title = Saved title\r\n";
  const std::string settings_path = program_folder_.Write("SYLDEX.DAT", settings);
  RunResult result = Cli({"-q"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(ReadWholeFile(work_.path() + "/from-settings.html").find("<H1>Saved title</H1>"),
            std::string::npos);
  EXPECT_EQ(ReadWholeFile(settings_path), settings);

  // --settings names another file; --no-settings ignores both.
  const std::string other = work_.Write("other.dat", "Title = Other\r\nOutputFile = other.html\r\n"
                                                      "InputPath = " + tree_.path() + "/Fav\r\n");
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

TEST_F(CliTest, FailuresExitOneWithAMessageAndWriteNothing) {
  const std::string missing = tree_.path() + "/missing";
  RunResult result = Cli({"--no-settings", "-o", "out.html", missing});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "sylvadex-cli: Cannot read the folder '" + missing +
                            "': No such file or directory.\n");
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

TEST_F(CliTest, BadUsageExitsTwo) {
  EXPECT_EQ(Cli({"--no-such-option"}).exit_status, 2);
  EXPECT_EQ(Cli({"--settings", "x", "--no-settings"}).exit_status, 2);
  EXPECT_EQ(Cli({"a", "b"}).exit_status, 2);
  const RunResult help = Cli({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("--no-as-of"), std::string::npos);
  EXPECT_EQ(Cli({"--version"}).exit_status, 0);
}

}  // namespace
}  // namespace sylvadex
