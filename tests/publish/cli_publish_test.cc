// sylvadex-cli's publishing options and run, against a pyftpdlib server.
#include "app/cli_publish.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/publish/servers.h"

namespace sylvadex {
namespace {

using testing::FtpServer;
using testing::ReadWholeFile;
using testing::TempFolder;
using testing::WriteFile;
using ::testing::HasSubstr;

constexpr char kUser[] = "ann";
constexpr char kPassword[] = "pass word";

bool Parse(std::vector<std::string> args, PublishCliOptions& options) {
  CLI::App app;
  AddPublishOptions(app, options);
  std::vector<const char*> argv = {"sylvadex-cli"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError&) {
    return false;
  }
  return true;
}

TEST(CliPublishOptions, ParsesEveryOptionAndRejectsStrayOnes) {
  PublishCliOptions options;
  ASSERT_TRUE(Parse({"--publish", "sftp://h:22", "--user", "ann", "--remote-path", "web",
                     "--remote-name", "i.html", "--no-build", "--password-file", "pw"},
                    options));
  EXPECT_TRUE(options.publish);
  EXPECT_EQ(options.host, "sftp://h:22");
  EXPECT_EQ(options.user, "ann");
  EXPECT_EQ(options.remote_path, "web");
  EXPECT_EQ(options.remote_name, "i.html");
  EXPECT_TRUE(options.no_build);
  EXPECT_EQ(options.password_file, "pw");

  PublishCliOptions none;
  ASSERT_TRUE(Parse({}, none));
  EXPECT_FALSE(none.publish);

  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--user", "ann"},                     // publishing options need --publish
           {"--no-build"},
           {"--publish", "h", "--password", "x"},  // no password on the command line
       }) {
    PublishCliOptions ignored;
    EXPECT_FALSE(Parse(bad, ignored)) << bad.front();
  }
}

class CliPublishRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() + "/root";
    ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root_ + "/web").c_str(), 0755), 0);
    server_ = std::make_unique<FtpServer>(root_, kUser, kPassword);
    ASSERT_GT(server_->port(), 0);
    page_ = dir_.path() + "/favorites.html";
    WriteFile(page_, "<HTML>\r\npage\r\n");
    options_.publish = true;
    options_.host = "127.0.0.1:" + std::to_string(server_->port());
    options_.user = kUser;
    options_.remote_path = "web";
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    ::setenv("HOME", dir_.path().c_str(), 1);  // no ~/.netrc of the real user
  }
  void TearDown() override { ::setenv("HOME", saved_home_.c_str(), 1); }

  TempFolder dir_;
  std::string root_;
  std::string page_;
  std::string saved_home_;
  std::unique_ptr<FtpServer> server_;
  PublishCliOptions options_;
};

TEST_F(CliPublishRun, PasswordFileAndDefaultRemoteName) {
  const std::string password_file = dir_.path() + "/password";
  WriteFile(password_file, std::string(kPassword) + "\r\nsecond line\n");
  options_.password_file = password_file;
  ::testing::internal::CaptureStdout();
  const int status = RunPublishFromCli(options_, page_, false);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ReadWholeFile(root_ + "/web/favorites.html"), ReadWholeFile(page_));
  EXPECT_THAT(out, HasSubstr(options_.host));
  EXPECT_THAT(out, HasSubstr("'web'"));
  EXPECT_THAT(out, HasSubstr("'favorites.html'"));
  EXPECT_THAT(out, ::testing::Not(HasSubstr(kPassword)));
}

TEST_F(CliPublishRun, NetrcInTheHomeFolderSuppliesThePassword) {
  WriteFile(dir_.path() + "/.netrc", "machine 127.0.0.1 login ann password \"pass word\"\n");
  options_.remote_name = "index.html";
  ::testing::internal::CaptureStdout();
  const int status = RunPublishFromCli(options_, page_, true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "quiet prints nothing";
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ReadWholeFile(root_ + "/web/index.html"), ReadWholeFile(page_));
}

TEST_F(CliPublishRun, FailuresExitWithOneAndAMessage) {
  struct Case {
    std::string label;
    std::string password_line;
    std::string page;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"wrong password", "wrong", page_, "the login was refused"},
      {"no page", kPassword, dir_.path() + "/missing.html",
       "The file '" + dir_.path() + "/missing.html' does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string password_file = dir_.path() + "/password";
    WriteFile(password_file, c.password_line + "\n");
    options_.password_file = password_file;
    ::testing::internal::CaptureStderr();
    const int status = RunPublishFromCli(options_, c.page, false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_THAT(err, HasSubstr(c.message));
  }
  options_.password_file = dir_.path() + "/no-such-password-file";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunPublishFromCli(options_, page_, false), 1);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("no-such-password-file"));
  options_.password_file = dir_.path();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunPublishFromCli(options_, page_, false), 1);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("'" + dir_.path() + "': Is a directory."));
  EXPECT_EQ(testing::ListFolder(root_ + "/web"), std::vector<std::string>{});
}

// The sylvadex-cli program itself: build then publish, publish alone, and
// the exit status of a failed publish.
TEST_F(CliPublishRun, SylvadexCliBuildsThenPublishes) {
  const std::string tree = dir_.path() + "/tree";
  ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
  WriteFile(tree + "/a.txt", "a");
  const std::string password_file = dir_.path() + "/password";
  WriteFile(password_file, std::string(kPassword) + "\n");
  const std::string page = dir_.path() + "/built.html";
  const std::vector<std::string> publish = {"--publish", options_.host, "--user", kUser,
                                            "--password-file", password_file, "-q"};
  const auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> argv = {SYLVADEX_BIN_DIR "/sylvadex-cli", "--no-settings", "-o",
                                     page, tree};
    argv.insert(argv.end(), publish.begin(), publish.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    return testing::RunCommand(argv);
  };

  ASSERT_EQ(run({"--remote-path", "web"}), 0);
  EXPECT_EQ(ReadWholeFile(root_ + "/web/built.html"), ReadWholeFile(page));
  EXPECT_THAT(ReadWholeFile(page), HasSubstr("a.txt"));

  // --no-build sends the page on disk as it is.
  WriteFile(page, "edited by hand");
  ASSERT_EQ(run({"--no-build", "--remote-name", "hand.html"}), 0);
  EXPECT_EQ(ReadWholeFile(root_ + "/hand.html"), "edited by hand");

  EXPECT_EQ(run({"--remote-path", "no such folder"}), 1);
  EXPECT_EQ(testing::ListFolder(root_ + "/web"), std::vector<std::string>{"built.html"});
}

}  // namespace
}  // namespace sylvadex
