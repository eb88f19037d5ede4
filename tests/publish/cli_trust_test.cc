// Servers that are not trusted yet. sylvadex-cli publishing over FTPS to a
// server whose certificate is its own (self-signed): trusted through
// --ca-file, CaFile in SYLDEX.OPT, CURL_CA_BUNDLE or SSL_CERT_FILE, and
// refused without; a certificate list that cannot be read is said before any
// connection. An SFTP server whose key is unknown: the message says how to
// add it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "publish/publisher.h"
#include "tests/core/temp_folder.h"
#include "tests/publish/servers.h"

namespace sylvadex {
namespace {

using testing::ChildProcess;
using testing::FtpServer;
using ::testing::HasSubstr;
using testing::ReadWholeFile;
using testing::ScopedEnvironment;
using testing::TempFolder;

// Both sides get this pair: the server as arguments, the client through --user and the password
// file. A refused run is therefore about the certificate and not about the login.
constexpr char kUser[] = "ann";
constexpr char kPassword[] = "s3cret";

TEST(CliFtps, AServerWithACertificateOfItsOwnIsTrustedWhereTheUserSaysSo) {
  TempFolder dir;
  const std::string root = dir.MakeFolder("root");
  const std::string cert = dir.path() + "/cert.pem";
  // The one file plays two parts: the server presents it, and the client is given it as its list
  // of trusted certificates. A self-signed certificate is its own issuer, so listing it is enough
  // to trust it.
  ASSERT_TRUE(testing::MakeCertificate(cert, dir.path() + "/key.pem"));
  const std::string log = dir.path() + "/ftp.log";
  FtpServer server(root, kUser, kPassword, cert, dir.path() + "/key.pem", {"--log", log});
  ASSERT_GT(server.port(), 0) << "pyftpdlib with TLS did not start";
  const std::string host = "ftps://127.0.0.1:" + std::to_string(server.port());
  // The file ends in a newline that the server's password does not have, so the runs that expect
  // status 0 also need the client to leave it out of the password.
  const std::string password_file = dir.Write("password", std::string(kPassword) + "\n");
  // The path of this empty file is what --settings receives. The SYLDEX.OPT holding CaFile is
  // written next to it, in the same folder, for each case.
  const std::string settings = dir.Write("conf/SYLDEX.DAT", "");
  // HOME and the two variables are set apart from the caller's session. A certificate list named
  // in the developer's own shell could otherwise change the result of the first case, which
  // expects a refusal.
  const ScopedEnvironment home("HOME", dir.path());
  const ScopedEnvironment no_curl_variable("CURL_CA_BUNDLE", std::nullopt);
  const ScopedEnvironment no_ssl_variable("SSL_CERT_FILE", std::nullopt);

  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    const char* variable;  // set to the certificate for the run; null: none
    std::string options_file;
    // The exit status: 0 when the page is published, 1 when the server's certificate is refused, 2
    // when the certificate list itself cannot be used.
    int status;
    std::string message;  // in stderr; empty: stderr is empty
  };
  // Nothing creates this file. In the case with --ca-file and SSL_CERT_FILE together, the variable
  // names the good certificate while the option names this path, so status 2 shows that the option
  // wins and that a bad list is not passed over for the next source.
  const std::string missing = dir.path() + "/none.pem";
  const Case cases[] = {
      {"no certificate list", {}, nullptr, "", 1, "the certificate is not trusted"},
      {"--ca-file", {"--ca-file", cert}, nullptr, "", 0, ""},
      {"CaFile in SYLDEX.OPT",
       {"--settings", settings},
       nullptr,
       "CaFile = " + cert + "\r\n",
       0,
       ""},
      {"CURL_CA_BUNDLE", {}, "CURL_CA_BUNDLE", "", 0, ""},
      {"SSL_CERT_FILE", {}, "SSL_CERT_FILE", "", 0, ""},
      {"--ca-file before the environment",
       {"--ca-file", missing},
       "SSL_CERT_FILE",
       "",
       2,
       "sylvadex-cli: The certificate list named by --ca-file cannot be used. Cannot read the "
       "file '" +
           missing + "': No such file or directory.\n"},
      {"a missing CaFile",
       {"--settings", settings},
       nullptr,
       "CaFile = " + missing + "\r\n",
       2,
       "named by CaFile in SYLDEX.OPT cannot be used. Cannot read the file '" + missing + "'"},
  };
  // Counts the cases that expect status 0, which are --ca-file, CaFile and the two variables. A
  // case added or changed to status 0 needs the number after the loop changed too.
  int published = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Written in every round, also when empty, so that the CaFile of an earlier case does not stay
    // behind for a later one.
    dir.Write("conf/SYLDEX.OPT", c.options_file);
    // The label makes the page different in each round. A page.html left in the server's folder by
    // an earlier case cannot then pass for the one just sent.
    const std::string page = dir.Write("site/page.html", std::string("<HTML>") + c.label);
    // Lives inside the loop so that the variable is put back at the end of the round. The pointer
    // is there because most cases set none.
    std::unique_ptr<ScopedEnvironment> variable;
    if (c.variable != nullptr) variable = std::make_unique<ScopedEnvironment>(c.variable, cert);
    std::vector<std::string> argv = {SYLVADEX_BIN_DIR "/sylvadex-cli",
                                     "-q",
                                     "-o",
                                     page,
                                     "--no-build",
                                     "--publish",
                                     host,
                                     "--user",
                                     kUser,
                                     "--password-file",
                                     password_file};
    // A case without --settings runs with --no-settings, so the CaFile cases are the only ones
    // that read SYLDEX.OPT.
    if (std::find(c.arguments.begin(), c.arguments.end(), "--settings") == c.arguments.end()) {
      argv.push_back("--no-settings");
    }
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const std::string err_file = dir.path() + "/stderr";
    // The server and its log serve all the cases, so "no connection" means that the log has not
    // grown since this point, not that it is empty.
    const std::string log_before = ReadWholeFile(log);
    ChildProcess cli(argv, false, "/dev/null", err_file);
    ASSERT_TRUE(cli.started());
    EXPECT_EQ(cli.Wait(30000), c.status);
    const std::string err = ReadWholeFile(err_file);
    if (c.message.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_THAT(err, HasSubstr(c.message));
    }
    if (c.status == 0) {
      ++published;
      EXPECT_EQ(ReadWholeFile(root + "/page.html"), ReadWholeFile(page));
    }
    // Status 1 is left out: the client has to connect to see the certificate it refuses.
    if (c.status == 2) {
      EXPECT_EQ(ReadWholeFile(log), log_before) << "no connection is made";
    }
  }
  EXPECT_EQ(published, 4);
}

// An SFTP server whose key is not listed: the message gives the line that
// adds the key and the fingerprint to compare; the line, run as given, lets
// the next publish through, and ssh-keygen shows the same fingerprint.
TEST(SftpTrust, TheUnknownHostMessageSaysHowToAddTheKey) {
  TempFolder dir;
  const std::string root = dir.MakeFolder("root");
  testing::SshServer server(dir.path(), root);
  ASSERT_TRUE(server.started()) << server.error();
  const std::string page = dir.Write("page.html", "page");
  // The file exists but lists no key, so the server is unknown. It is also the file that the
  // printed command has to name as its target.
  const std::string known_hosts = dir.Write("known_hosts", "");
  PublishTarget target;
  target.host = "sftp://127.0.0.1:" + std::to_string(server.port());
  target.user = server.user();
  target.ssh_key_file = server.client_key_file();
  target.known_hosts_file = known_hosts;
  target.remote_name = "index.html";
  target.local_file = page;

  const Status refused = Publish(target);
  ASSERT_FALSE(refused.ok());
  const std::string& message = refused.message();
  // Ends before the key type, which depends on the key the server showed.
  const std::string scan = "ssh-keyscan -p " + std::to_string(server.port()) + " -t ";
  const std::size_t line_at = message.find(scan);
  ASSERT_NE(line_at, std::string::npos) << message;
  EXPECT_THAT(message, HasSubstr(" 127.0.0.1 >> " + known_hosts + "."));
  const std::size_t fingerprint_at = message.find("fingerprint is SHA256:");
  ASSERT_NE(fingerprint_at, std::string::npos) << message;
  // The 15 characters of "fingerprint is " are stepped over, and the text is taken up to the
  // semicolon. It keeps its "SHA256:" prefix, as ssh-keygen prints it.
  const std::string fingerprint = message.substr(
      fingerprint_at + 15, message.find(';', fingerprint_at) - (fingerprint_at + 15));
  EXPECT_EQ(ReadWholeFile(known_hosts), "") << "the list is never changed";

  // The command is the last thing in the message. With the full stop left on, the shell would
  // append the key to a file named "known_hosts." and the list would stay empty.
  std::string line = message.substr(line_at);
  line.pop_back();  // the message's full stop
  ASSERT_EQ(testing::RunCommand({"/bin/sh", "-c", line + " 2>/dev/null"}), 0) << line;
  EXPECT_NE(ReadWholeFile(known_hosts), "");
  const std::string listed = dir.path() + "/listed";
  ASSERT_EQ(
      testing::RunCommand({"/bin/sh", "-c", "ssh-keygen -lf " + known_hosts + " > " + listed}), 0);
  EXPECT_THAT(ReadWholeFile(listed), HasSubstr(fingerprint));

  // The target is the same as before, so the line added to known_hosts is what turns the refusal
  // into a publish.
  const Status trusted = Publish(target);
  EXPECT_TRUE(trusted.ok()) << trusted.message();
  EXPECT_EQ(ReadWholeFile(root + "/index.html"), "page");
}

}  // namespace
}  // namespace sylvadex
