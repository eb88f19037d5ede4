// sylvadex-cli --store-password against a real Secret Service
// (keyring_service.h): the password it keeps is the one a later publish,
// from the command line or the window, finds for that host and user.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "publish/keyring.h"
#include "tests/core/temp_folder.h"
#include "tests/publish/keyring_service.h"
#include "tests/publish/servers.h"

namespace sylvadex {
namespace {

using testing::ChildProcess;
using testing::FtpServer;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::PrivateKeyring;
using testing::ReadWholeFile;
using testing::ScopedEnvironment;
using testing::TempFolder;

constexpr char kUser[] = "ann";
constexpr char kPassword[] = "kept s3cret";

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs sylvadex-cli with `arguments`, standard input from /dev/null.
CliRun Cli(const TempFolder& dir, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {SYLVADEX_BIN_DIR "/sylvadex-cli"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::string err_file = dir.path() + "/stderr";
  CliRun run;
  ChildProcess cli(argv, true, "/dev/null", err_file);
  if (!cli.started()) return run;
  for (std::string line = cli.ReadLine(20000); !line.empty(); line = cli.ReadLine(2000)) {
    run.out += line;
  }
  run.status = cli.Wait(20000);
  run.err = ReadWholeFile(err_file);
  return run;
}

class CliStorePassword : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateKeyring::Available()) {
      GTEST_SKIP() << "gnome-keyring-daemon is not installed (Debian package gnome-keyring): "
                      "these tests need a real Secret Service";
    }
    keyring_ = std::make_unique<PrivateKeyring>();
    ASSERT_TRUE(keyring_->started()) << keyring_->error();
    home_ = std::make_unique<ScopedEnvironment>("HOME", dir_.path());  // no ~/.netrc
    password_file_ = dir_.Write("password", std::string(kPassword) + "\n");
  }

  TempFolder dir_;
  std::unique_ptr<PrivateKeyring> keyring_;
  std::unique_ptr<ScopedEnvironment> home_;
  std::string password_file_;
};

TEST_F(CliStorePassword, KeepsThePasswordWhereAPublishFindsIt) {
  const std::string root = dir_.MakeFolder("root");
  FtpServer server(root, kUser, kPassword);
  ASSERT_GT(server.port(), 0);
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string server_key = "ftp://" + host;

  const CliRun stored = Cli(dir_, {"--store-password", "--publish", host, "--user", kUser,
                                   "--password-file", password_file_});
  ASSERT_EQ(stored.status, 0) << stored.err;
  EXPECT_EQ(stored.out, "Stored the password for 'ann' on '" + server_key +
                            "' in the default keyring collection (schema "
                            "org.sylvadex.PublishLogin, server=\"" +
                            server_key + "\", user=\"ann\").");
  EXPECT_EQ(stored.err, "");
  EXPECT_THAT(stored.out + stored.err, Not(HasSubstr(kPassword)));
  std::string kept;
  EXPECT_EQ(LookupPassword(server_key, kUser, &kept, nullptr), KeyringLookup::kFound);
  EXPECT_EQ(kept, kPassword);
  EXPECT_EQ(keyring_->ItemCount(server_key, kUser), 1);
  EXPECT_EQ(ReadWholeFile(root + "/favorites.html"), "") << "nothing is built or sent";

  // Stored again, the login keeps one item.
  ASSERT_EQ(Cli(dir_, {"--store-password", "--publish", host, "--user", kUser, "--password-file",
                       password_file_})
                .status,
            0);
  EXPECT_EQ(keyring_->ItemCount(server_key, kUser), 1);

  // A publish with nothing but the keyring to go by logs in with it.
  const std::string page = dir_.Write("favorites.html", "<HTML>\r\npage\r\n");
  const CliRun published = Cli(
      dir_, {"--no-settings", "-q", "-o", page, "--no-build", "--publish", host, "--user", kUser});
  EXPECT_EQ(published.status, 0) << published.err;
  EXPECT_EQ(ReadWholeFile(root + "/favorites.html"), ReadWholeFile(page));
}

TEST_F(CliStorePassword, NothingToStoreOrNowhereToStoreItIsSaid) {
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    bool no_bus;
    int status;
    std::string message;
  };
  const std::string no_bus_why = "Cannot store the password for ";
  const Case cases[] = {
      {"no password file and no terminal",
       {"--store-password", "--publish", "ftp.example.org", "--user", kUser},
       false,
       2,
       "sylvadex-cli: No password to store for 'ann' on 'ftp.example.org': no --password-file "
       "was given, and standard input is not a terminal to ask on.\n"},
      {"no keyring to reach",
       {"--store-password", "--publish", "ftp.example.org", "--user", kUser, "--password-file",
        password_file_},
       true,
       1,
       "sylvadex-cli: Cannot store the password for "},
      {"no host",
       {"--store-password", "--user", kUser, "--password-file", password_file_},
       false,
       2,
       "--publish"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<ScopedEnvironment> bus;
    if (c.no_bus) {
      bus = std::make_unique<ScopedEnvironment>("DBUS_SESSION_BUS_ADDRESS",
                                                "unix:path=" + dir_.path() + "/no-bus");
    }
    const CliRun run = Cli(dir_, c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, Not(HasSubstr(kPassword)));
  }
  EXPECT_EQ(keyring_->ItemCount("ftp://ftp.example.org", kUser), 0);
}

}  // namespace
}  // namespace sylvadex
