// sylvadex-cli's publishing options and run, against a pyftpdlib server.
#include "app/cli_publish.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "publish/publisher.h"
#include "tests/publish/servers.h"

namespace sylvadex {
namespace {

using testing::ChildProcess;
using testing::FtpServer;
using ::testing::HasSubstr;
using testing::ListFolder;
using testing::ReadWholeFile;
using testing::TempFolder;
using testing::WriteFile;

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
           {"--user", "ann"},  // publishing options need --publish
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

TEST_F(CliPublishRun, FollowLinksOutDecidesWhetherALinkOutOfTheFolderIsSent) {
  PublishCliOptions parsed;
  ASSERT_TRUE(Parse({"--publish", "h", "--follow-links-out"}, parsed));
  EXPECT_TRUE(parsed.follow_links_out);
  PublishCliOptions stray;
  EXPECT_FALSE(Parse({"--follow-links-out"}, stray)) << "it needs --publish";

  const std::string site = dir_.path() + "/site";
  ASSERT_EQ(::mkdir(site.c_str(), 0755), 0);
  WriteFile(dir_.path() + "/private.key", "PRIVATE KEY");
  ASSERT_EQ(::symlink("../private.key", (site + "/holiday.jpg").c_str()), 0);
  WriteFile(site + "/index.html", "<img src=\"holiday.jpg\">");
  const std::string password_file = dir_.path() + "/password";
  WriteFile(password_file, std::string(kPassword) + "\n");
  options_.password_file = password_file;

  ::testing::internal::CaptureStdout();
  ASSERT_EQ(RunPublishFromCli(options_, site + "/index.html", false), 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ListFolder(root_ + "/web"),
            (std::vector<std::string>{".index.html.sylvadex-manifest", "index.html"}));
  EXPECT_THAT(out, HasSubstr("'holiday.jpg' (to '"));
  EXPECT_THAT(out, HasSubstr("private.key')"));

  options_.follow_links_out = true;
  ASSERT_EQ(RunPublishFromCli(options_, site + "/index.html", true), 0);
  EXPECT_EQ(ReadWholeFile(root_ + "/web/holiday.jpg"), "PRIVATE KEY");
}

// By default a publish finds a file lost on the server and sends it again;
// --no-verify-remote trusts the manifest instead.
TEST_F(CliPublishRun, NoVerifyRemoteTrustsTheManifest) {
  PublishCliOptions parsed;
  ASSERT_TRUE(Parse({"--publish", "h", "--no-verify-remote"}, parsed));
  EXPECT_TRUE(parsed.no_verify_remote);
  PublishCliOptions stray;
  EXPECT_FALSE(Parse({"--no-verify-remote"}, stray)) << "it needs --publish";

  const std::string site = dir_.path() + "/site";
  ASSERT_EQ(::mkdir(site.c_str(), 0755), 0);
  WriteFile(site + "/holiday.jpg", "JPEG");
  WriteFile(site + "/index.html", "<img src=\"holiday.jpg\">");
  const std::string password_file = dir_.path() + "/password";
  WriteFile(password_file, std::string(kPassword) + "\n");
  options_.password_file = password_file;
  ASSERT_EQ(RunPublishFromCli(options_, site + "/index.html", true), 0);
  ASSERT_EQ(ReadWholeFile(root_ + "/web/holiday.jpg"), "JPEG");

  ASSERT_EQ(::unlink((root_ + "/web/holiday.jpg").c_str()), 0);
  options_.no_verify_remote = true;
  ASSERT_EQ(RunPublishFromCli(options_, site + "/index.html", true), 0);
  EXPECT_FALSE(testing::PathExists(root_ + "/web/holiday.jpg"));

  options_.no_verify_remote = false;
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(RunPublishFromCli(options_, site + "/index.html", false), 0);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ReadWholeFile(root_ + "/web/holiday.jpg"), "JPEG");
  EXPECT_THAT(out, HasSubstr("1 file listed in the manifest was missing or changed on the server "
                             "and was sent again: 'holiday.jpg'."));
}

// Once a password is taken, no core dump may carry it: the process is not
// dumpable and its core limit is zero, for the rest of its life.
TEST_F(CliPublishRun, APasswordMakesTheProcessNotDumpable) {
  ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
  rlimit core{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
  const rlimit before = core;
  core.rlim_cur = core.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &core), 0);
  const std::string password_file = dir_.path() + "/password";
  WriteFile(password_file, std::string(kPassword) + "\n");
  options_.password_file = password_file;
  ASSERT_EQ(RunPublishFromCli(options_, page_, true), 0);
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
  EXPECT_EQ(core.rlim_cur, rlim_t{0});
  ::setrlimit(RLIMIT_CORE, &before);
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

// A line of the manifest on the server that names a file outside the remote
// folder is reported on stderr, quiet or not, and the file is left alone.
TEST_F(CliPublishRun, IgnoredManifestLinesAreWarnedAboutEvenWhenQuiet) {
  const std::string password_file = dir_.path() + "/password";
  WriteFile(password_file, std::string(kPassword) + "\n");
  options_.password_file = password_file;
  WriteFile(root_ + "/victim.txt", "outside");
  WriteFile(root_ + "/web/.favorites.html.sylvadex-manifest",
            "sylvadex site manifest 1\n- 7 - ../victim.txt\n");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = RunPublishFromCli(options_, page_, true);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(status, 0) << err;
  EXPECT_THAT(err, HasSubstr("warning:"));
  EXPECT_THAT(err, HasSubstr("'../victim.txt'"));
  EXPECT_EQ(ReadWholeFile(root_ + "/victim.txt"), "outside");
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
       "Cannot read the file '" + dir_.path() + "/missing.html': No such file or directory."},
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

// A server out of space is called that, with its own words after it, not
// "permission denied".
TEST(CliPublishRefused, AFullServerIsCalledOutOfSpace) {
  TempFolder dir;
  const std::string root = dir.path() + "/root";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  FtpServer server(root, kUser, kPassword, "", "", {"--refuse-uploads", "552 Quota exceeded."});
  ASSERT_GT(server.port(), 0);
  const std::string page = dir.path() + "/favorites.html";
  WriteFile(page, "<HTML>\r\npage\r\n");
  const std::string password_file = dir.path() + "/password";
  WriteFile(password_file, std::string(kPassword) + "\n");
  PublishCliOptions options;
  options.publish = true;
  options.host = "127.0.0.1:" + std::to_string(server.port());
  options.user = kUser;
  options.password_file = password_file;
  ::testing::internal::CaptureStderr();
  const int status = RunPublishFromCli(options, page, true);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_THAT(err, HasSubstr("out of space: the server refused to store the file"));
  EXPECT_THAT(err, HasSubstr("(the server said: 552 Quota exceeded.)"));
  EXPECT_THAT(err, ::testing::Not(HasSubstr("permission denied")));
}

// Writes `text` into the FIFO at `path` once a reader has it open; gives up
// after a few seconds, so that a reader that never comes cannot hang the test.
std::thread FeedFifo(const std::string& path, const std::string& text) {
  return std::thread([path, text] {
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 500; ++tries) {
      fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
  });
}

// The password file may be a FIFO or a pipe from the shell's <(command); a
// file far too large for a password is refused without being read through.
TEST_F(CliPublishRun, PasswordFileMayBeAPipeButNotTooLarge) {
  const std::string fifo = dir_.path() + "/password-fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer = FeedFifo(fifo, std::string(kPassword) + "\n");
  options_.password_file = fifo;
  options_.remote_name = "from-fifo.html";
  ::testing::internal::CaptureStderr();
  int status = RunPublishFromCli(options_, page_, true);
  writer.join();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(ReadWholeFile(root_ + "/web/from-fifo.html"), ReadWholeFile(page_));

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string line = std::string(kPassword) + "\n";
  ASSERT_EQ(::write(fds[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(fds[1]);
  options_.password_file = "/dev/fd/" + std::to_string(fds[0]);
  options_.remote_name = "from-pipe.html";
  ::testing::internal::CaptureStderr();
  status = RunPublishFromCli(options_, page_, true);
  ::close(fds[0]);
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(ReadWholeFile(root_ + "/web/from-pipe.html"), ReadWholeFile(page_));

  const std::string large = dir_.path() + "/large-password";
  WriteFile(large, std::string(kPassword) + "\n" + std::string(64 * 1024, 'x'));
  options_.password_file = large;
  options_.remote_name = "from-large.html";
  ::testing::internal::CaptureStderr();
  status = RunPublishFromCli(options_, page_, true);
  EXPECT_EQ(status, 1);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("The password file '" + large + "' is larger than 64 KiB"));
  EXPECT_FALSE(testing::PathExists(root_ + "/web/from-large.html"));
}

// A ~/.netrc that is not a regular file (a FIFO, which would block) or is
// far too large is left out: sylvadex-cli goes on without it and ends.
TEST_F(CliPublishRun, NetrcThatIsAFifoOrTooLargeIsLeftOut) {
  const std::string netrc = dir_.path() + "/.netrc";
  const std::string entry = "machine 127.0.0.1 login ann password \"pass word\"\n";
  const std::vector<std::string> argv = {SYLVADEX_BIN_DIR "/sylvadex-cli",
                                         "--no-settings",
                                         "-o",
                                         page_,
                                         "--no-build",
                                         "--publish",
                                         options_.host,
                                         "--user",
                                         kUser,
                                         "-q"};
  const std::string err_file = dir_.path() + "/stderr";
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "large file");
    ::unlink(netrc.c_str());
    if (fifo) {
      ASSERT_EQ(::mkfifo(netrc.c_str(), 0600), 0);
    } else {
      WriteFile(netrc, entry + std::string(1 << 20, '\n'));
    }
    ChildProcess cli(argv, false, "/dev/null", err_file);
    ASSERT_TRUE(cli.started());
    const int status = cli.Wait(20000);
    if (status == ChildProcess::kStillRunning) {
      // Set it free, so that only this test fails.
      const int fd = ::open(netrc.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    EXPECT_EQ(status, 1) << "the netrc must be left out, so no password: "
                         << ReadWholeFile(err_file);
    EXPECT_THAT(ReadWholeFile(err_file), HasSubstr("has no login for '127.0.0.1'"));
  }
  EXPECT_EQ(ListFolder(root_), std::vector<std::string>{"web"});
}

// With no password anywhere and no terminal to ask on (a scheduled run),
// sylvadex-cli says where it looked and ends with 1 before it connects: a
// login with an empty password would count towards the server's lockout.
// The server's log records every login, as the run with a password shows.
TEST(CliNoPassword, SaysWhereItLookedAndNeverLogsIn) {
  TempFolder dir;
  const std::string root = dir.path() + "/root";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  const std::string log = dir.path() + "/ftp.log";
  FtpServer server(root, kUser, kPassword, "", "", {"--log", log});
  ASSERT_GT(server.port(), 0);
  const std::string home = dir.path() + "/home";
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  const testing::ScopedEnvironment no_netrc("HOME", home);
  const testing::ScopedEnvironment no_keyring("DBUS_SESSION_BUS_ADDRESS",
                                              "unix:path=" + dir.path() + "/no-bus");
  const std::string page = dir.path() + "/favorites.html";
  WriteFile(page, "<HTML>\r\npage\r\n");
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string err_file = dir.path() + "/stderr";
  std::vector<std::string> argv = {SYLVADEX_BIN_DIR "/sylvadex-cli",
                                   "--no-settings",
                                   "-o",
                                   page,
                                   "--no-build",
                                   "--publish",
                                   host,
                                   "--user",
                                   kUser,
                                   "-q"};
  {
    ChildProcess cli(argv, false, "/dev/null", err_file);
    ASSERT_TRUE(cli.started());
    EXPECT_EQ(cli.Wait(20000), 1);
  }
  const std::string err = ReadWholeFile(err_file);
  EXPECT_THAT(err, HasSubstr("sylvadex-cli: No password to publish to '" + host + "' as 'ann'"));
  EXPECT_THAT(err, HasSubstr("no --password-file was given"));
  EXPECT_THAT(err, HasSubstr("the keyring could not be asked"));
  EXPECT_THAT(err, HasSubstr("'" + home + "/.netrc' has no login for '127.0.0.1'"));
  EXPECT_EQ(ReadWholeFile(log), "") << "no command may reach the server";
  EXPECT_EQ(ListFolder(root), std::vector<std::string>{});

  const std::string password_file = dir.path() + "/password";
  WriteFile(password_file, std::string(kPassword) + "\n");
  argv.insert(argv.end(), {"--password-file", password_file});
  ChildProcess with_password(argv, false, "/dev/null", err_file);
  ASSERT_TRUE(with_password.started());
  EXPECT_EQ(with_password.Wait(20000), 0) << ReadWholeFile(err_file);
  EXPECT_THAT(ReadWholeFile(log), HasSubstr("USER ann\nPASS\n"));
  EXPECT_THAT(ReadWholeFile(log), ::testing::Not(HasSubstr(kPassword)));
}

// SIGTERM, SIGHUP and Ctrl-C during an upload cancel it: the page on the
// server stays as it was, the unfinished upload is removed, and the exit
// status is that of the signal.
// The arguments of sylvadex-cli publishing `page`, already built, to the
// FTP server on `port` with the password in `password_file`, quietly.
std::vector<std::string> PublishPageArgs(const std::string& page, int port,
                                         const std::string& password_file) {
  return {SYLVADEX_BIN_DIR "/sylvadex-cli",
          "--no-settings",
          "-o",
          page,
          "--no-build",
          "--publish",
          "127.0.0.1:" + std::to_string(port),
          "--user",
          kUser,
          "--password-file",
          password_file,
          "-q"};
}

TEST(CliSignals, StopSignalsCancelASlowUpload) {
  TempFolder dir;
  const std::string root = dir.path() + "/root";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  // About a megabyte a second: the upload below takes several seconds.
  FtpServer server(root, kUser, kPassword, "", "", {"--read-limit", "1000000"});
  ASSERT_GT(server.port(), 0);
  const std::string page = dir.path() + "/favorites.html";
  WriteFile(page, std::string(8 << 20, 'p'));
  WriteFile(root + "/favorites.html", "old page");
  const std::string password_file = dir.path() + "/password";
  WriteFile(password_file, std::string(kPassword) + "\n");
  const std::string err_file = dir.path() + "/stderr";
  struct Case {
    int signal_number;
    int status;
  };
  for (const Case& c : std::vector<Case>{{SIGTERM, 143}, {SIGHUP, 129}, {SIGINT, 130}}) {
    SCOPED_TRACE(strsignal(c.signal_number));
    ChildProcess cli(PublishPageArgs(page, server.port(), password_file), false, "/dev/null",
                     err_file);
    ASSERT_TRUE(cli.started());
    // Once part of the page has arrived under its temporary name.
    bool uploading = false;
    for (int tries = 0; !uploading && tries < 1000; ++tries) {
      for (const std::string& name : ListFolder(root)) {
        struct stat info {};
        if (name.find(".sylvadex-upload") != std::string::npos &&
            ::stat((root + "/" + name).c_str(), &info) == 0 && info.st_size > 0) {
          uploading = true;
        }
      }
      if (!uploading) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(uploading) << ReadWholeFile(err_file);
    cli.Signal(c.signal_number);
    EXPECT_EQ(cli.Wait(20000), c.status);
    EXPECT_THAT(ReadWholeFile(err_file), HasSubstr("was cancelled"));
    // Only the list of published files, which already claims the page.
    EXPECT_EQ(ListFolder(root),
              (std::vector<std::string>{".favorites.html.sylvadex-manifest", "favorites.html"}));
    EXPECT_EQ(ReadWholeFile(root + "/favorites.html"), "old page");
  }
}

// Whether `path` holds a line containing `text`.
bool FileHasLine(const std::string& path, const std::string& text) {
  const std::string bytes = ReadWholeFile(path);
  return bytes.find(text) != std::string::npos;
}

// After a first stop signal the publish tidies up on the server, which takes
// as long as a silent server takes to time out; a second signal ends
// sylvadex-cli at once, with the status of that signal.
TEST(CliSignals, SecondStopSignalEndsThePublishAtOnce) {
  TempFolder dir;
  const std::string root = dir.path() + "/root";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  FtpServer server(root, kUser, kPassword, "", "", {"--read-limit", "1000000"});
  ASSERT_GT(server.port(), 0);
  const std::string page = dir.path() + "/favorites.html";
  WriteFile(page, std::string(8 << 20, 'p'));
  const std::string password_file = dir.path() + "/password";
  WriteFile(password_file, std::string(kPassword) + "\n");
  const std::string err_file = dir.path() + "/stderr";
  ChildProcess cli(PublishPageArgs(page, server.port(), password_file), false, "/dev/null",
                   err_file);
  ASSERT_TRUE(cli.started());
  bool uploading = false;
  for (int tries = 0; !uploading && tries < 1000; ++tries) {
    struct stat info {};
    uploading =
        ::stat((root + "/.favorites.html.sylvadex-upload").c_str(), &info) == 0 && info.st_size > 0;
    if (!uploading) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(uploading) << ReadWholeFile(err_file);
  // The server stops answering: removing the unfinished upload would wait
  // for it until the connection times out.
  server.process().Signal(SIGSTOP);
  cli.Signal(SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  cli.Signal(SIGTERM);
  EXPECT_EQ(cli.Wait(5000), 143) << ReadWholeFile(err_file);
  server.process().Signal(SIGCONT);
}

// A manifest of a few hundred thousand files of an earlier publish: the
// removals start soon after the pages are up, and a stop signal during them
// is heard. The removals left undone stay in the manifest for the next
// publish.
TEST(CliSignals, StopSignalDuringManyRemovalsCancelsThem) {
  TempFolder dir;
  const std::string root = dir.path() + "/root";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  const std::string log = dir.path() + "/ftp.log";
  FtpServer server(root, kUser, kPassword, "", "", {"--log", log});
  ASSERT_GT(server.port(), 0);
  const std::string page = dir.path() + "/favorites.html";
  WriteFile(page, "<HTML>\r\nnew page\r\n");
  std::string manifest = "sylvadex site manifest 1\n";
  constexpr int kOldFiles = 300000;
  for (int i = 0; i < kOldFiles; ++i) manifest += "- 1 - old/" + std::to_string(i) + ".jpg\n";
  WriteFile(root + "/.favorites.html.sylvadex-manifest", manifest);
  const std::string password_file = dir.path() + "/password";
  WriteFile(password_file, std::string(kPassword) + "\n");
  const std::string err_file = dir.path() + "/stderr";
  ChildProcess cli(PublishPageArgs(page, server.port(), password_file), false, "/dev/null",
                   err_file);
  ASSERT_TRUE(cli.started());
  bool removing = false;
  for (int tries = 0; !removing && tries < 600; ++tries) {
    removing = FileHasLine(log, "DELE ");
    if (!removing) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(removing) << "no removal was sent within a minute\n" << ReadWholeFile(err_file);
  cli.Signal(SIGTERM);
  EXPECT_EQ(cli.Wait(20000), 143);
  EXPECT_THAT(ReadWholeFile(err_file), HasSubstr("was cancelled"));
  EXPECT_THAT(ReadWholeFile(err_file), HasSubstr("the new pages are on the server"));
  EXPECT_EQ(ReadWholeFile(root + "/favorites.html"), "<HTML>\r\nnew page\r\n");
  EXPECT_THAT(ReadWholeFile(root + "/.favorites.html.sylvadex-manifest"),
              HasSubstr("old/" + std::to_string(kOldFiles - 1) + ".jpg\n"));
}

// A stop signal at the password prompt ends sylvadex-cli with the terminal's
// echo back on and the status of the signal. Runs the real program on a
// pseudo-terminal.
TEST(CliSignals, StopSignalAtThePasswordPromptRestoresEcho) {
  TempFolder dir;
  WriteFile(dir.path() + "/page.html", "page");
  struct Case {
    int signal_number;
    int status;
  };
  for (const Case& c : std::vector<Case>{{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}}) {
    SCOPED_TRACE(strsignal(c.signal_number));
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    termios settings{};
    ASSERT_EQ(::tcgetattr(terminal, &settings), 0);
    ASSERT_NE(settings.c_lflag & ECHO, 0u) << "a new pseudo-terminal echoes";
    // Everything the child needs is made before the fork.
    const std::string home = "HOME=" + dir.path();  // no ~/.netrc: the prompt it is
    const std::string page = dir.path() + "/page.html";
    const char* argv[] = {SYLVADEX_BIN_DIR "/sylvadex-cli",
                          "--no-settings",
                          "-o",
                          page.c_str(),
                          "--no-build",
                          "--publish",
                          "127.0.0.1:1",
                          "--user",
                          kUser,
                          nullptr};
    char* envp[] = {const_cast<char*>(home.c_str()), nullptr};
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setsid();
      ::ioctl(terminal, TIOCSCTTY, 0);
      ::dup2(terminal, STDIN_FILENO);
      ::dup2(terminal, STDOUT_FILENO);
      ::dup2(terminal, STDERR_FILENO);
      ::close(master);
      ::close(terminal);
      for (int number : {SIGINT, SIGTERM, SIGHUP}) ::signal(number, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(argv[0], const_cast<char* const*>(argv), envp);
      ::_exit(127);
    }
    // The prompt shows, then echo goes off.
    std::string shown;
    bool echo_off = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!echo_off && std::chrono::steady_clock::now() < deadline) {
      pollfd poll_fd{master, POLLIN, 0};
      if (::poll(&poll_fd, 1, 10) > 0) {
        char buffer[256];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got > 0) shown.append(buffer, static_cast<std::size_t>(got));
      }
      echo_off = shown.find("Password for ann") != std::string::npos &&
                 ::tcgetattr(terminal, &settings) == 0 && (settings.c_lflag & ECHO) == 0;
    }
    EXPECT_TRUE(echo_off) << shown;
    ::kill(pid, c.signal_number);
    int status = 0;
    pid_t ended = 0;
    for (int tries = 0; ended == 0 && tries < 1000; ++tries) {
      ended = ::waitpid(pid, &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "sylvadex-cli did not end after the signal";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << "status " << status;
    }
    ASSERT_EQ(::tcgetattr(terminal, &settings), 0);
    EXPECT_NE(settings.c_lflag & ECHO, 0u) << "echo is back on";
    ::close(master);
    ::close(terminal);
  }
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
  const std::vector<std::string> publish = {"--publish",       options_.host, "--user", kUser,
                                            "--password-file", password_file, "-q"};
  const auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> argv = {SYLVADEX_BIN_DIR "/sylvadex-cli", "--no-settings", "-o", page,
                                     tree};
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
  // The site: the page, its background and sound, and the list of what was
  // published.
  EXPECT_EQ(testing::ListFolder(root_ + "/web"),
            (std::vector<std::string>{".built.html.sylvadex-manifest", "Cursum3.mid",
                                      "aged-paper.jpg", "built.html"}));
}

}  // namespace
}  // namespace sylvadex
