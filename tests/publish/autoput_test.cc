// "sylvadex -AUTOGO -AUTOPUT -AUTOEXIT" as a scheduled job runs it: the real
// program, with its fields in the settings files of its program folder, no
// one at the window, and the password in the keyring or in ~/.netrc.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "publish/keyring.h"
#include "publish/publisher.h"
#include "tests/publish/keyring_service.h"
#include "tests/publish/servers.h"

namespace sylvadex::testing {
namespace {

using ::testing::HasSubstr;

constexpr char kUser[] = "ann";
constexpr char kPassword[] = "night shift pw";
constexpr int kTimeLimitMs = 60000;

class AutoPutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    const std::string program_folder = dir_.MakeFolder("Prog");
    program_ = program_folder + "/sylvadex";
    std::filesystem::copy_file(SYLVADEX_BIN_DIR "/sylvadex", program_);
    ::chmod(program_.c_str(), 0755);
    home_ = dir_.MakeFolder("Home");
    tree_ = dir_.path() + "/Photos";
    std::filesystem::copy(SYLVADEX_SOURCE_DIR "/examples/Photos", tree_,
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(SYLVADEX_SOURCE_DIR "/examples/aged-paper.jpg",
                               tree_ + "/aged-paper.jpg");
    server_root_ = dir_.MakeFolder("ServerRoot");
    dir_.MakeFolder("ServerRoot/web");
    server_ = std::make_unique<FtpServer>(server_root_, kUser, kPassword);
    ASSERT_GT(server_->port(), 0);
    host_ = "127.0.0.1:" + std::to_string(server_->port());

    // The table layout, written inside the tree; the publishing fields in
    // the options file, as the window keeps them.
    WriteFile(program_folder + "/SYLDEX.DAT",
              "Title = Photos\r\nBackgroundPic = aged-paper.jpg\r\nInputPath = " + tree_ +
                  "\r\nOutputFile = " + tree_ + "/index.html\r\n");
    WriteFile(program_folder + "/SYLDEX.OPT",
              "Tables = 1\r\nHost = " + host_ + "\r\nUser = " + kUser +
                  "\r\nRemotePath = web\r\nRemoteName = index.html\r\n");
  }

  struct Outcome {
    int status = ChildProcess::kStillRunning;
    std::string errors;
  };

  Outcome Run() {
    ScopedEnvironment home("HOME", home_);
    ScopedEnvironment platform("QT_QPA_PLATFORM", std::string("offscreen"));
    // In the sanitizer build the program checks for leaks as it ends; the
    // few blocks fontconfig keeps are its own.
    const std::string suppressions = dir_.path() + "/lsan.supp";
    WriteFile(suppressions, "leak:libfontconfig.so\n");
    ScopedEnvironment lsan("LSAN_OPTIONS", "suppressions=" + suppressions);
    const std::string errors = dir_.path() + "/errors.txt";
    ChildProcess program({program_, "-AUTOGO", "-AUTOPUT", "-AUTOEXIT"}, false, "/dev/null",
                         errors);
    Outcome outcome;
    outcome.status = program.Wait(kTimeLimitMs);
    outcome.errors = ReadWholeFile(errors);
    return outcome;
  }

  void ExpectSiteOnServer() {
    const std::string web = server_root_ + "/web/";
    EXPECT_EQ(ReadWholeFile(web + "index.html"), ReadWholeFile(tree_ + "/index.html"));
    EXPECT_EQ(ReadWholeFile(web + "aged-paper.jpg"), ReadWholeFile(tree_ + "/aged-paper.jpg"));
    EXPECT_EQ(ReadWholeFile(web + "Coast/Dunes at noon.jpg"),
              ReadWholeFile(tree_ + "/Coast/Dunes at noon.jpg"));
    EXPECT_FALSE(std::filesystem::is_empty(web + "index_files")) << "the thumbnails";
  }

  TempFolder dir_;
  std::string program_;
  std::string home_;
  std::string tree_;
  std::string server_root_;
  std::string host_;
  std::unique_ptr<FtpServer> server_;
};

TEST_F(AutoPutTest, PasswordFromTheKeyring) {
  if (!PrivateKeyring::Available()) GTEST_SKIP() << "gnome-keyring-daemon is not installed";
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.started()) << keyring.error();
  PublishHost host;
  ASSERT_TRUE(ParsePublishHost(host_, &host).ok());
  ASSERT_TRUE(StorePassword(ServerKey(host), kUser, kPassword).ok());

  const Outcome outcome = Run();
  ASSERT_NE(outcome.status, ChildProcess::kStillRunning) << "it must end by itself";
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_THAT(outcome.errors, HasSubstr("sylvadex: The page was published to '" + host_ + "'"));
  ExpectSiteOnServer();
  EXPECT_FALSE(keyring.PromptRequested());
}

TEST_F(AutoPutTest, PasswordFromNetrcWhenTheKeyringHasNone) {
  ScopedEnvironment no_keyring("DBUS_SESSION_BUS_ADDRESS",
                               std::string("unix:path=/nonexistent/bus"));
  WriteFile(home_ + "/.netrc",
            "machine 127.0.0.1 login " + std::string(kUser) + " password \"night shift pw\"\n");
  ::chmod((home_ + "/.netrc").c_str(), 0600);

  const Outcome outcome = Run();
  ASSERT_NE(outcome.status, ChildProcess::kStillRunning) << "it must end by itself";
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  ExpectSiteOnServer();
}

TEST_F(AutoPutTest, WithoutAPasswordItSaysWhereItLookedAndEnds) {
  ScopedEnvironment no_keyring("DBUS_SESSION_BUS_ADDRESS",
                               std::string("unix:path=/nonexistent/bus"));
  const Outcome outcome = Run();
  ASSERT_NE(outcome.status, ChildProcess::kStillRunning) << "it must not wait for a password";
  EXPECT_EQ(outcome.status, 1);
  EXPECT_THAT(outcome.errors, HasSubstr("sylvadex: No password to publish to '" + host_ + "'"));
  EXPECT_THAT(outcome.errors, HasSubstr("the keyring could not be asked"));
  EXPECT_THAT(outcome.errors, HasSubstr(home_ + "/.netrc"));
  EXPECT_FALSE(std::filesystem::exists(server_root_ + "/web/index.html"));
}

// An FTPS server with a certificate of its own: -AUTOPUT trusts it through
// CaFile in the options file, refuses it without, and says so before any
// connection when the list named cannot be read. The classic page keeps the
// site small: the trust is what is tested here.
TEST_F(AutoPutTest, AServerCertificateOfItsOwnIsTrustedThroughCaFile) {
  const std::string cert = dir_.path() + "/cert.pem";
  ASSERT_TRUE(MakeCertificate(cert, dir_.path() + "/key.pem"));
  FtpServer ftps(server_root_, kUser, kPassword, cert, dir_.path() + "/key.pem");
  ASSERT_GT(ftps.port(), 0) << "pyftpdlib with TLS did not start";
  const std::string host = "ftps://127.0.0.1:" + std::to_string(ftps.port());
  ScopedEnvironment no_keyring("DBUS_SESSION_BUS_ADDRESS",
                               std::string("unix:path=/nonexistent/bus"));
  ScopedEnvironment no_curl_variable("CURL_CA_BUNDLE", std::nullopt);
  ScopedEnvironment no_ssl_variable("SSL_CERT_FILE", std::nullopt);
  WriteFile(home_ + "/.netrc",
            "machine 127.0.0.1 login " + std::string(kUser) + " password \"night shift pw\"\n");
  ::chmod((home_ + "/.netrc").c_str(), 0600);
  const std::string missing = dir_.path() + "/none.pem";
  struct Case {
    const char* label;
    std::string ca_line;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"no CaFile", "", 1, "the certificate is not trusted"},
      {"a CaFile that cannot be read", "CaFile = " + missing + "\r\n", 1,
       "The certificate list named by CaFile in SYLDEX.OPT cannot be used. Cannot read the file '" +
           missing + "'"},
      {"the server's certificate", "CaFile = " + cert + "\r\n", 0,
       "sylvadex: The page was published to '" + host + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(dir_.path() + "/Prog/SYLDEX.OPT",
              "Tables = 0\r\nHost = " + host + "\r\nUser = " + kUser +
                  "\r\nRemotePath = web\r\nRemoteName = index.html\r\n" + c.ca_line);
    const Outcome outcome = Run();
    ASSERT_NE(outcome.status, ChildProcess::kStillRunning) << "it must end by itself";
    EXPECT_EQ(outcome.status, c.status) << outcome.errors;
    EXPECT_THAT(outcome.errors, HasSubstr(c.message));
    EXPECT_EQ(std::filesystem::exists(server_root_ + "/web/index.html"), c.status == 0);
  }
  EXPECT_EQ(ReadWholeFile(server_root_ + "/web/index.html"), ReadWholeFile(tree_ + "/index.html"));
  // The window keeps the line when it writes the options file on exit.
  EXPECT_THAT(ReadWholeFile(dir_.path() + "/Prog/SYLDEX.OPT"),
              HasSubstr("CaFile = " + cert + "\r\n"));
}

}  // namespace
}  // namespace sylvadex::testing
