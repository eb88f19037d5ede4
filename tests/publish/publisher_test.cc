// The publisher against real servers on loopback: pyftpdlib for FTP and FTPS,
// OpenSSH's sshd for SFTP, each started by the test on a free port.
#include "publish/publisher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/publish/servers.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace sylvadex {
namespace {

using testing::FtpServer;
using ::testing::HasSubstr;
using testing::ListFolder;
using ::testing::Not;
using testing::PathExists;
using testing::ReadWholeFile;
using testing::SshServer;
using testing::TempFolder;
using testing::WriteFile;

constexpr char kUser[] = "ann";
// Holds a space, so a login that splits or trims the password at blanks fails here; the netrc test
// also has to quote it for that reason.
constexpr char kPassword[] = "s3cret pass";

// PublishTest runs once for each value listed in the instantiation below. A new value also needs a
// case in KindName and one in SetUp, where host_ and the server are chosen.
enum class Kind { kFtp, kFtps, kSftp };

// Turns the parameter into the last part of the test name, so a run reads
// Protocols/PublishTest.StalledServerTimesOut/Sftp instead of ending in an index. googletest
// accepts only letters, digits and underscores here, and the names must differ from each other.
std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  switch (info.param) {
    case Kind::kFtp:
      return "Ftp";
    case Kind::kFtps:
      return "Ftps";
    case Kind::kSftp:
      return "Sftp";
  }
  // Reached only by a value outside the enum; it keeps control from running off the end of a
  // function that returns a string.
  return "";
}

// Every byte value, and each kind of line end, so a text-mode transfer or a
// stray conversion shows.
std::string BinaryPage(std::size_t size) {
  // The opening is 17 bytes long, so the loop starts at index 17 with 17 * 7 % 256 = 119. As 7 and
  // 256 share no factor, any 256 bytes in a row from the loop hold each value once. The content
  // depends on the size alone, and a size below 17 still gives the 17 opening bytes.
  std::string bytes = "<HTML>\r\nline\nend\r";
  while (bytes.size() < size) bytes += static_cast<char>(bytes.size() * 7 % 256);
  return bytes;
}

// Pauses the leak checker of the sanitizer build on this thread. libcurl
// 7.88 with libssh2 1.10 keeps the SFTP session (about 120 KB) of an upload
// it abandons because the server stopped answering; that one library leak is
// left out of the report, every other publish is still checked.
class LibraryLeakPause {
 public:
  // With active false the object does nothing, so a caller can declare it unconditionally and pass
  // the condition in.
  explicit LibraryLeakPause(bool active) : active_(active) {
#if defined(__SANITIZE_ADDRESS__)
    // The checker counts these calls per thread, and each disable needs its enable on the same
    // thread. Blocks allocated in between are left out of the leak report, so the object should
    // live no longer than the one call it is meant for.
    if (active_) __lsan_disable();
#endif
  }
  ~LibraryLeakPause() {
#if defined(__SANITIZE_ADDRESS__)
    if (active_) __lsan_enable();
#endif
  }
  // A copy would call enable a second time on destruction and unbalance the pair.
  LibraryLeakPause(const LibraryLeakPause&) = delete;
  LibraryLeakPause& operator=(const LibraryLeakPause&) = delete;

 private:
  // Read only in the sanitizer build; the attribute keeps other builds from warning about an
  // unused field.
  [[maybe_unused]] bool active_;
};

// One server of the kind under test, serving root_, and a local page.
class PublishTest : public ::testing::TestWithParam<Kind> {
 protected:
  // Builds the folder, the page and then the server, since the server needs root_ to exist and
  // host_ needs the port it got. A failed ASSERT returns from here at once, and googletest then
  // skips the test body, so tests may rely on host_ and the matching server pointer being set.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    root_ = dir_.path() + "/root";
    ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0);
    page_ = dir_.path() + "/page.html";
    // 70000 bytes hold the mixed line ends and more than 270 full rounds of all byte values. Tests
    // that need a longer upload overwrite this same file, which Target() names.
    WriteFile(page_, BinaryPage(70000));
    switch (GetParam()) {
      case Kind::kFtp:
        ftp_ = std::make_unique<FtpServer>(root_, kUser, kPassword);
        ASSERT_GT(ftp_->port(), 0) << "pyftpdlib did not start";
        // No protocol prefix: plain FTP is what a bare host means, so this kind also covers that
        // default.
        host_ = "127.0.0.1:" + std::to_string(ftp_->port());
        break;
      case Kind::kFtps:
        // Set for FTPS alone. Target() passes cert_ on as the ca_file, which makes the publisher
        // accept this self-made certificate; for the other kinds it stays empty.
        cert_ = dir_.path() + "/cert.pem";
        ASSERT_TRUE(testing::MakeCertificate(cert_, dir_.path() + "/key.pem"));
        ftp_ =
            std::make_unique<FtpServer>(root_, kUser, kPassword, cert_, dir_.path() + "/key.pem");
        ASSERT_GT(ftp_->port(), 0) << "pyftpdlib with TLS did not start";
        host_ = "ftps://127.0.0.1:" + std::to_string(ftp_->port());
        break;
      case Kind::kSftp:
        ssh_ = std::make_unique<SshServer>(dir_.path(), root_);
        ASSERT_TRUE(ssh_->started()) << ssh_->error();
        host_ = "sftp://127.0.0.1:" + std::to_string(ssh_->port());
        known_hosts_ = dir_.path() + "/known_hosts";
        // The line comes from the running server, so it can be written only after the start.
        // Without it the publisher refuses the host as unknown, as the host key test below shows.
        WriteFile(known_hosts_, ssh_->known_hosts_line());
        break;
    }
  }

  bool IsSftp() const { return GetParam() == Kind::kSftp; }

  // The process to kill or stop in the middle of an upload. Only the pointer for the current kind
  // is set, so the choice must follow the same test as SetUp or a null pointer is dereferenced.
  testing::ChildProcess& Server() { return IsSftp() ? ssh_->process() : ftp_->process(); }

  // A target that logs in properly: password for FTP, the test key for SFTP.
  PublishTarget Target(const std::string& remote_path, const std::string& remote_name) const {
    PublishTarget target;
    target.host = host_;
    target.remote_path = remote_path;
    target.remote_name = remote_name;
    target.local_file = page_;
    target.ca_file = cert_;
    if (IsSftp()) {
      target.user = ssh_->user();
      target.ssh_key_file = ssh_->client_key_file();
      target.known_hosts_file = known_hosts_;
    } else {
      target.user = kUser;
      target.password = kPassword;
    }
    return target;
  }

  // The remote path that names root_/name from the server's root: pyftpdlib
  // shows root_ as "/", sshd shows the real file system.
  std::string AbsolutePath(const std::string& name) const {
    // For "abs" this gives "/abs" with FTP and FTPS, and the path of root_ followed by "/abs" with
    // SFTP.
    return (IsSftp() ? root_ : std::string()) + "/" + name;
  }

  // Declared before the servers, so it is destroyed after them: the folder object outlives the
  // processes that were given paths inside it.
  TempFolder dir_;
  std::string root_;
  std::string page_;
  std::string host_;
  std::string cert_;
  std::string known_hosts_;
  // Exactly one of these two pointers is set by SetUp, ftp_ for both FTP and FTPS; the other stays
  // null.
  std::unique_ptr<FtpServer> ftp_;
  std::unique_ptr<SshServer> ssh_;
};

TEST_P(PublishTest, PageArrivesByteForByteUnderItsNameAndNothingElseIsLeft) {
  struct Case {
    std::string remote_path;  // as typed
    std::string folder;       // where that is under root_
    std::string name;
    bool old_page;  // an earlier page is there to be replaced
  };
  // The rows share one root_ and build on each other. The first leaves index.html behind and the
  // second replaces it; the last adds y.html beside the x.html of the row before. Blanks, '#',
  // '%', '?' and quotes are there because they have a meaning in URLs or in commands, and must
  // reach the server as plain characters of a name.
  const std::vector<Case> cases = {
      {"", "", "index.html", false},
      {"", "", "index.html", true},
      {"web site/a#b%c?d", "web site/a#b%c?d", "my page #1 100%?.html", false},
      {"web site/", "web site", "it's \"here\".htm", true},
      {AbsolutePath("abs"), "abs", "x.html", true},
      {"~/abs", "abs", "y.html", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("remote path '" + c.remote_path + "', name '" + c.name + "'");
    const std::string folder = c.folder.empty() ? root_ : root_ + "/" + c.folder;
    std::filesystem::create_directories(folder);
    const std::string final_file = folder + "/" + c.name;
    // Rewritten even where an earlier row has published the same name; otherwise the right content
    // could be a leftover from that row and the comparison would prove nothing.
    if (c.old_page) WriteFile(final_file, "old page");
    // Taken after the old page is written, so a page to be replaced is already in the list and
    // only a new name is added to the expected result. An extra entry afterwards can then only
    // come from the upload.
    const std::vector<std::string> before = ListFolder(folder);

    const PublishTarget target = Target(c.remote_path, c.name);
    const Status status = Publish(target);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(ReadWholeFile(final_file), ReadWholeFile(page_));
    std::vector<std::string> expected = before;
    if (!c.old_page) expected.push_back(c.name);
    // Vectors compare element by element, so the added name must be moved to its sorted place
    // before the comparison with the listing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListFolder(folder), expected) << "no temporary file may stay behind";
  }
}

TEST_P(PublishTest, FailuresNameTheHostAndTheReasonAndLeaveNoFile) {
  struct Case {
    std::string label;
    std::function<void(PublishTarget&)> change;
    std::string reason;
  };
  // Keeps the protocol of the kind under test and changes only the port, so the connection attempt
  // is what fails. The lambda below holds a reference to this string, which therefore has to
  // outlive the loop.
  const std::string refused_host = (IsSftp()                    ? "sftp://"
                                    : GetParam() == Kind::kFtps ? "ftps://"
                                                                : "") +
                                   std::string("127.0.0.1:") +
                                   std::to_string(testing::UnusedPort());
  // Each change spoils one thing in a target that would otherwise work. The password row also
  // clears the key file, because with SFTP the valid key would still log in and the wrong password
  // would never matter.
  const std::vector<Case> cases = {
      {"wrong password",
       [](PublishTarget& t) {
         t.password = "wrong";
         t.ssh_key_file.clear();
       },
       "the login was refused for user"},
      {"missing remote folder", [](PublishTarget& t) { t.remote_path = "no such folder"; },
       "the remote folder 'no such folder' does not exist"},
      {"nothing listens on the port", [&refused_host](PublishTarget& t) { t.host = refused_host; },
       "the connection was refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PublishTarget target = Target("", "index.html");
    c.change(target);
    const Status status = Publish(target);
    ASSERT_FALSE(status.ok());
    // The host is expected as it was typed, with prefix and port, and is read after the change, so
    // the refused port is the one looked for in the last row.
    EXPECT_THAT(status.message(), HasSubstr("'" + target.host + "'"));
    EXPECT_THAT(status.message(), HasSubstr(c.reason));
    // "wrong" is the password of the first row, so this checks that a refused login does not show
    // what was tried; the next line does the same for the real password.
    EXPECT_THAT(status.message(), Not(HasSubstr("wrong")));
    EXPECT_THAT(status.message(), Not(HasSubstr(kPassword)));
    // Holds for the missing folder as well: the publisher reports it and does not create it.
    EXPECT_EQ(ListFolder(root_), std::vector<std::string>{}) << "nothing may be created";
  }
}

TEST_P(PublishTest, ServerStoppedMidwayLeavesTheOldPageUnderTheFinalName) {
  // 24 MiB, so that the upload is still under way when the first progress report above zero
  // arrives; a small page could be gone before the kill takes effect.
  WriteFile(page_, BinaryPage(24 << 20));
  WriteFile(root_ + "/index.html", "old page");
  bool killed = false;
  const Status status = Publish(Target("", "index.html"), [&](std::uint64_t sent, std::uint64_t) {
    // Waits for sent bytes, so the connection and login are over and the break falls into the
    // transfer. The flag limits the kill to one call, as further reports may follow it.
    if (sent > 0 && !killed) {
      Server().Kill();
      killed = true;
    }
    return PublishProgressAction::kContinue;
  });
  // Without this check a publish that failed before sending anything would pass the rest of the
  // test.
  ASSERT_TRUE(killed);
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.message(), HasSubstr("'" + host_ + "'"));
  // Only the final name is checked, not the whole listing as in the cancel test: a killed server
  // can no longer be asked to delete a partial upload.
  EXPECT_EQ(ReadWholeFile(root_ + "/index.html"), "old page");
}

TEST_P(PublishTest, CancelKeepsTheOldPageAndRemovesTheUpload) {
  WriteFile(page_, BinaryPage(24 << 20));
  WriteFile(root_ + "/index.html", "old page");
  std::uint64_t last_sent = 0;
  const Status status = Publish(Target("", "index.html"), [&](std::uint64_t sent, std::uint64_t) {
    last_sent = sent;
    // Cancels only once bytes have gone out, so there is an upload on the server to clean up.
    return sent > 0 ? PublishProgressAction::kCancel : PublishProgressAction::kContinue;
  });
  ASSERT_FALSE(status.ok());
  EXPECT_GT(last_sent, 0u);
  EXPECT_THAT(status.message(), HasSubstr("'" + host_ + "' was cancelled"));
  // A cleanup that failed would be told in the message. The server is still running here, so the
  // removal has to succeed, and the listing below confirms it.
  EXPECT_THAT(status.message(), Not(HasSubstr("could not be removed")));
  EXPECT_EQ(ReadWholeFile(root_ + "/index.html"), "old page");
  EXPECT_EQ(ListFolder(root_), std::vector<std::string>{"index.html"});
}

TEST_P(PublishTest, StalledServerTimesOut) {
  WriteFile(page_, BinaryPage(24 << 20));
  bool stopped = false;
  PublishLimits limits;
  // Both limits are far below the 15 seconds allowed at the end, which leaves room for a slow
  // machine while still catching a publish that hangs.
  limits.stall_timeout_s = 1;
  limits.connect_timeout_ms = 2000;
  const auto start = std::chrono::steady_clock::now();
  // Declared outside the block so the result outlives the pause, which ends at the closing brace
  // before anything else is checked.
  Status status = Status::Ok();
  {
    LibraryLeakPause pause(IsSftp());
    status = Publish(
        Target("", "index.html"),
        [&](std::uint64_t sent, std::uint64_t) {
          if (sent > 0 && !stopped) {
            // A stopped process keeps its sockets open, so the publisher sees neither a reset nor
            // an end of the connection. Only its own time limit can finish the call, unlike in the
            // test that kills the server.
            Server().Signal(SIGSTOP);
            stopped = true;
          }
          return PublishProgressAction::kContinue;
        },
        limits);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(stopped);
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.message(), HasSubstr("'" + host_ + "'"));
  EXPECT_THAT(status.message(), HasSubstr("timed out"));
  EXPECT_LT(elapsed, std::chrono::seconds(15));
  // No earlier page was put there, so a file under this name could only be an incomplete upload.
  EXPECT_FALSE(PathExists(root_ + "/index.html"));
}

// A server that takes the upload slowly but steadily is still receiving it,
// whether the bytes wait in the program or already in the socket: the upload
// goes on for as long as it keeps taking bytes, well past the stall limit.
// Its small receive buffer keeps what it has not read yet on this side, where
// the socket's unsent bytes show it.
TEST(PublishSlowServer, AServerThatReadsSlowlyButSteadilyIsNotAbandoned) {
  TempFolder dir;
  const std::string root = dir.path() + "/root";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  FtpServer server(root, kUser, kPassword, "", "",
                   {"--read-pace", "8000", "--receive-buffer", "4096"});
  ASSERT_GT(server.port(), 0) << "pyftpdlib did not start";
  const std::string page = dir.path() + "/page.html";
  WriteFile(page, BinaryPage(40000));  // five seconds at the server's pace

  PublishTarget target;
  target.host = "127.0.0.1:" + std::to_string(server.port());
  target.user = kUser;
  target.password = kPassword;
  target.remote_name = "index.html";
  target.local_file = page;
  PublishLimits limits;
  // Two seconds against a transfer of 40000 / 8000 = 5 seconds. A limit on the whole transfer
  // would give up after about 16000 bytes; a limit on time without progress never runs out.
  limits.stall_timeout_s = 2;
  const auto start = std::chrono::steady_clock::now();
  const Status status = Publish(target, nullptr, limits);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(ReadWholeFile(root + "/index.html"), ReadWholeFile(page));
  // Guards the test itself: if the upload ended within two seconds, the stall limit was never put
  // to the test and success would mean nothing.
  EXPECT_GT(took, std::chrono::seconds(limits.stall_timeout_s)) << "the server was not slow";
}

INSTANTIATE_TEST_SUITE_P(Protocols, PublishTest,
                         ::testing::Values(Kind::kFtp, Kind::kFtps, Kind::kSftp), KindName);

TEST(PublishTrust, FtpsRefusesACertificateItDoesNotTrust) {
  TempFolder dir;
  const std::string cert = dir.path() + "/cert.pem";
  const std::string key = dir.path() + "/key.pem";
  ASSERT_TRUE(testing::MakeCertificate(cert, key));
  // Serves the folder that also holds the local page, so the listing is never empty and the check
  // at the end looks for index.html by name.
  FtpServer server(dir.path(), kUser, kPassword, cert, key);
  ASSERT_GT(server.port(), 0);
  WriteFile(dir.path() + "/page.html", "page");

  PublishTarget target;
  target.host = "ftps://127.0.0.1:" + std::to_string(server.port());
  target.user = kUser;
  target.password = kPassword;
  target.remote_name = "index.html";
  target.local_file = dir.path() + "/page.html";
  // No ca_file: the self-made certificate is in no trusted list.
  const Status status = Publish(target);
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.message(), HasSubstr("'" + target.host + "'"));
  EXPECT_THAT(status.message(), HasSubstr("certificate is not trusted"));
  EXPECT_FALSE(PathExists(dir.path() + "/index.html"));
}

TEST(PublishTrust, SftpRefusesAnUnknownOrChangedHostKey) {
  TempFolder dir;
  const std::string root = dir.path() + "/root";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  SshServer server(dir.path(), root);
  ASSERT_TRUE(server.started()) << server.error();
  WriteFile(dir.path() + "/page.html", "page");
  // The same host and port with another key, as after a server swap.
  const std::string other_key = dir.path() + "/other_key";
  // The empty -N gives a key without a passphrase, so the command does not stop to ask for one.
  ASSERT_EQ(testing::RunCommand(
                {"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", other_key}),
            0);
  // A public key file holds type, key and comment, separated by blanks. The inner find gives the
  // first blank and the outer one the second, and the text is cut there: "ssh-ed25519 KEY me@box"
  // has blanks at 11 and 15 and becomes "ssh-ed25519 KEY".
  std::string other = ReadWholeFile(other_key + ".pub");
  other = other.substr(0, other.find(' ', other.find(' ') + 1));
  // known_hosts writes a host on a port other than 22 as "[host]:port"; with the bare address the
  // entry would not match, and the second row would report an unknown host instead of a changed
  // key.
  const std::string host_field = "[127.0.0.1]:" + std::to_string(server.port());

  struct Case {
    std::string label;
    std::string known_hosts;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"unknown host", "", "the host is not listed in"},
      {"changed key", host_field + " " + other + "\n", "the host key has changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string known_hosts = dir.path() + "/known_hosts";
    // Rewritten for each row, as both use the same path. User and key are valid in both, so the
    // host key is the only ground for a refusal.
    WriteFile(known_hosts, c.known_hosts);
    PublishTarget target;
    target.host = "sftp://127.0.0.1:" + std::to_string(server.port());
    target.user = server.user();
    target.ssh_key_file = server.client_key_file();
    target.known_hosts_file = known_hosts;
    target.remote_name = "index.html";
    target.local_file = dir.path() + "/page.html";
    const Status status = Publish(target);
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.message(), HasSubstr("'" + target.host + "'"));
    EXPECT_THAT(status.message(), HasSubstr(c.reason));
    EXPECT_THAT(status.message(), HasSubstr(known_hosts));
    // Neither an unknown key is added nor a changed one replaced, so a second attempt would be
    // refused just the same.
    EXPECT_EQ(ReadWholeFile(known_hosts), c.known_hosts) << "the list is never changed";
    EXPECT_EQ(ListFolder(root), std::vector<std::string>{});
  }
}

// Logins and refusals that only FTP can show with root running the tests:
// a user who may only read, and the password taken from a netrc file.
TEST(PublishFtpLogin, ReadOnlyUserIsDeniedAndNetrcSuppliesThePassword) {
  TempFolder dir;
  const std::string root = dir.path() + "/root";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  FtpServer server(root, kUser, kPassword);
  ASSERT_GT(server.port(), 0);
  WriteFile(dir.path() + "/page.html", "page");
  // Left without a login on purpose: each half of the test copies it and adds its own, so nothing
  // carries over from the reader to the netrc case.
  PublishTarget target;
  target.host = "127.0.0.1:" + std::to_string(server.port());
  target.remote_name = "index.html";
  target.local_file = dir.path() + "/page.html";

  PublishTarget reader = target;
  reader.user = "reader";
  reader.password = kPassword;
  Status status = Publish(reader);
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.message(), HasSubstr("'" + target.host + "'"));
  // The password is right for this user, so the login passes and the refusal comes from the
  // upload; a failed login would give a different message.
  EXPECT_THAT(status.message(), HasSubstr("permission denied"));
  EXPECT_EQ(ListFolder(root), std::vector<std::string>{});

  const std::string netrc = dir.path() + "/netrc";
  // The quotes keep the password in one piece; without them it would end at the blank, as
  // "s3cret". The machine entry names the host without its port.
  WriteFile(netrc,
            "machine 127.0.0.1 login " + std::string(kUser) + " password \"" + kPassword + "\"\n");
  PublishTarget from_netrc = target;
  // The user is given but no password, so success is possible only if the password was read from
  // the file.
  from_netrc.user = kUser;
  from_netrc.use_netrc = true;
  from_netrc.netrc_file = netrc;
  status = Publish(from_netrc);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(ReadWholeFile(root + "/index.html"), "page");
}

// A line break in the login would let the user name or the password carry
// commands of their own to an FTP server; such a login is refused before any
// connection, so the file those commands name is still there.
TEST(PublishFtpLogin, LineBreaksInTheLoginReachNoServer) {
  TempFolder dir;
  const std::string root = dir.path() + "/root";
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((root + "/www").c_str(), 0755), 0);
  FtpServer server(root, kUser, kPassword);
  ASSERT_GT(server.port(), 0);
  WriteFile(root + "/www/victim.txt", "victim");
  WriteFile(dir.path() + "/page.html", "page");
  // Put after a complete login, this would read as a delete followed by a new USER line, so the
  // PASS the client sends next would still fit the server's order of commands.
  const std::string commands = "\r\nDELE www/victim.txt\r\nUSER " + std::string(kUser);
  struct Case {
    std::string user;
    std::string password;
    std::string message;
  };
  // The break is tried in the user name and in the password, and the last row uses a bare "\n", so
  // a check that looks only for "\r\n" does not pass.
  const std::vector<Case> cases = {
      {kUser + ("\r\nPASS " + std::string(kPassword)) + commands, kPassword,
       "The user name must not hold"},
      {kUser, kPassword + commands, "The password must not hold"},
      {kUser + std::string("\nPASS ") + kPassword + "\nDELE www/victim.txt", kPassword,
       "The user name must not hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    PublishTarget target;
    target.host = "127.0.0.1:" + std::to_string(server.port());
    target.user = c.user;
    target.password = c.password;
    target.remote_name = "index.html";
    target.local_file = dir.path() + "/page.html";
    const Status status = Publish(target);
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.message(), HasSubstr(c.message));
    // The first and last rows carry the password inside the user name, so quoting the refused name
    // in the message would reveal it too.
    EXPECT_THAT(status.message(), Not(HasSubstr(kPassword)));
    EXPECT_EQ(ReadWholeFile(root + "/www/victim.txt"), "victim");
    // The listing shows www alone, so no page was published either; the file inside www is checked
    // by its content just above.
    EXPECT_EQ(ListFolder(root), std::vector<std::string>{"www"});
  }
}

// What is checked before any connection is made.
TEST(PublishChecks, BadFieldsAreReportedWithoutConnecting) {
  TempFolder dir;
  const std::string page = dir.path() + "/page.html";
  WriteFile(page, "page");
  struct Case {
    std::string host;
    std::string remote_path;
    std::string remote_name;
    std::string local_file;
    std::string message;  // the whole message, or a part of it
    // These two have defaults so that most rows can leave them out. The default password must not
    // be empty, because every message contains the empty string and the last check of the loop
    // would fail.
    std::string user = "ann";
    std::string password = kPassword;
  };
  // Each row has one bad field and is valid otherwise, so the message shows which check caught it.
  // Names under .invalid never resolve, so a check that let a row through would end in a different
  // error. Text with a zero byte is built with an explicit length, as in std::string("a\0b", 3),
  // since the constructor without one stops at the zero. The port rows cover a value above 65535,
  // one too long for a 64-bit integer, a sign and zero.
  const std::vector<Case> cases = {
      {"", "", "index.html", page, "No host given"},
      {"   ", "", "index.html", page, "No host given"},
      {"example.invalid", "", "index.html", dir.path() + "/gone.html",
       "The file '" + dir.path() + "/gone.html' does not exist."},
      {"example.invalid", "", "", page, "No remote file name given"},
      {"example.invalid", "", "a/b.html", page, "'a/b.html' is not a file name"},
      {"example.invalid", "", "a.html\r\nDELE x", page, "is not a file name"},
      {"example.invalid", "web\nDELE x", "a.html", page, "is not a folder name"},
      {"http://example.invalid", "", "a.html", page, "names the protocol 'http'"},
      {"ftp://example.invalid/web", "", "a.html", page, "holds a folder"},
      {"ann@example.invalid", "", "a.html", page, "holds a user name"},
      {"example.invalid:99999", "", "a.html", page, "has no valid port number"},
      {"example.invalid:99999999999999999999999", "", "a.html", page, "has no valid port number"},
      {"example.invalid:+21", "", "a.html", page, "has no valid port number"},
      {"example.invalid:-21", "", "a.html", page, "has no valid port number"},
      {"example.invalid:0", "", "a.html", page, "has no valid port number"},
      {"exa mple", "", "a.html", page, "is not a host name"},
      {"example.invalid", "", ".", page, "'.' is not a file name"},
      {"example.invalid", "", "..", page, "'..' is not a file name"},
      {"example.invalid", "", std::string("a\0b", 3), page, "is not a file name"},
      {"example.invalid", "", "a.html", page, "The user name must not hold a line break",
       "ann\r\nPASS s3cret"},
      {"example.invalid", "", "a.html", page, "The user name must not hold", "ann\rx"},
      {"sftp://example.invalid", "", "a.html", page, "The user name must not hold",
       std::string("ann\0root", 8)},
      {"example.invalid", "", "a.html", page, "The password must not hold a line break", "ann",
       "s3cret\r\nDELE x"},
      {"ftps://example.invalid", "", "a.html", page, "The password must not hold", "ann",
       "s3cret\nx"},
      {"sftp://example.invalid", "", "a.html", page, "The password must not hold", "ann",
       std::string("s3cret\0x", 8)},
      {"exa\r\nmple", "", "a.html", page, "holds a control character"},
      {"ftp://example.invalid\n", "", "a.html", page, "holds a control character"},
      {std::string("example.invalid\0", 16), "", "a.html", page, "holds a control character"},
      {"exa\tmple:21", "", "a.html", page, "holds a control character"},
      {"example.invalid:2\x7f", "", "a.html", page, "holds a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("host '" + c.host + "', name '" + c.remote_name + "'");
    PublishTarget target;
    target.host = c.host;
    target.remote_path = c.remote_path;
    target.remote_name = c.remote_name;
    target.local_file = c.local_file;
    target.user = c.user;
    target.password = c.password;
    const Status status = Publish(target);
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.message(), HasSubstr(c.message));
    EXPECT_THAT(status.message(), Not(HasSubstr(c.password))) << "the password is never shown";
  }
}

TEST(PublishChecks, HostFieldForms) {
  struct Case {
    std::string text;
    PublishProtocol protocol;
    std::string name;
    // 0 stands for no port typed, which is distinct from a typed port 0, an error in the test
    // above.
    int port;
    std::string key;  // the same server has the same key however it is typed
  };
  const std::vector<Case> cases = {
      {"example.org", PublishProtocol::kFtp, "example.org", 0, "ftp://example.org"},
      {" example.org:2121 ", PublishProtocol::kFtp, "example.org", 2121, "ftp://example.org:2121"},
      {"FTP://Example.ORG/", PublishProtocol::kFtp, "Example.ORG", 0, "ftp://example.org"},
      {"ftps://example.org", PublishProtocol::kFtps, "example.org", 0, "ftps://example.org"},
      {"sftp://10.0.0.7:2222", PublishProtocol::kSftp, "10.0.0.7", 2222, "sftp://10.0.0.7:2222"},
      {"sftp://10.0.0.7:22", PublishProtocol::kSftp, "10.0.0.7", 22, "sftp://10.0.0.7"},
      {"[::1]:21", PublishProtocol::kFtp, "[::1]", 21, "ftp://[::1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PublishHost host;
    const Status status = ParsePublishHost(c.text, &host);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(host.protocol, c.protocol);
    EXPECT_EQ(host.name, c.name);
    EXPECT_EQ(host.port, c.port);
    EXPECT_EQ(ServerKey(host), c.key);
  }
}

TEST(PublishChecks, HostNotFoundIsNamed) {
  TempFolder dir;
  WriteFile(dir.path() + "/page.html", "page");
  PublishTarget target;
  target.host = "no-such-host.invalid";
  target.remote_name = "index.html";
  target.local_file = dir.path() + "/page.html";
  const Status status = Publish(target);
  ASSERT_FALSE(status.ok());
  // Compared as a whole, unlike in the other tests, so any change to the wording or the full stop
  // has to be made here too.
  EXPECT_EQ(status.message(),
            "Could not publish to 'no-such-host.invalid': the host was not found.");
}

}  // namespace
}  // namespace sylvadex
