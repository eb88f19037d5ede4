// The keyring calls against a real Secret Service: gnome-keyring-daemon on a
// private session bus that each test starts (keyring_service.h), and against
// session buses that are missing, dead or silent.
#include "os/host.h"
#include "publish/keyring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/temp_folder.h"
#include "tests/publish/keyring_service.h"

namespace sylvadex {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::PrivateKeyring;
using testing::ScopedEnvironment;
using testing::TempFolder;

constexpr char kServer[] = "ftp://example.org:21";
constexpr char kUser[] = "ann";
constexpr char kPassword[] = "s3cret pass";
constexpr char kLocked[] = "it is locked, and unlocking it would need a prompt";

struct Lookup {
  KeyringLookup result;
  std::string password;
  std::string why;
};

Lookup Find(const std::string& server, const std::string& user) {
  Lookup lookup;
  lookup.result = LookupPassword(server, user, &lookup.password, &lookup.why);
  return lookup;
}

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateKeyring::Available()) {
      GTEST_SKIP() << "gnome-keyring-daemon is not installed (Debian package gnome-keyring): "
                      "these tests need a real Secret Service";
    }
    keyring_ = std::make_unique<PrivateKeyring>();
    ASSERT_TRUE(keyring_->started()) << keyring_->error();
  }

  std::unique_ptr<PrivateKeyring> keyring_;
};

TEST_F(KeyringTest, StoredPasswordIsFoundForItsLoginOnly) {
  ASSERT_TRUE(StorePassword(kServer, kUser, kPassword).ok());
  EXPECT_EQ(keyring_->ItemCount(kServer, kUser), 1);

  const Lookup found = Find(kServer, kUser);
  EXPECT_EQ(found.result, KeyringLookup::kFound) << found.why;
  EXPECT_EQ(found.password, kPassword);

  struct Other {
    const char* server;
    const char* user;
  };
  for (const Other& other :
       {Other{kServer, "bob"}, Other{kServer, "Ann"}, Other{kServer, ""},
        Other{"ftp://example.org:2121", kUser}, Other{"sftp://example.org:21", kUser},
        Other{"ftp://example.net:21", kUser}}) {
    SCOPED_TRACE(std::string(other.server) + " as '" + other.user + "'");
    std::string password = "untouched";
    EXPECT_EQ(LookupPassword(other.server, other.user, &password, nullptr),
              KeyringLookup::kNotFound);
    EXPECT_EQ(password, "untouched");
  }
}

TEST_F(KeyringTest, PasswordsAndLoginsRoundTripAsTheyAre) {
  struct Case {
    const char* server;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {kServer, kUser, "two words and  a double space"},
      {kServer, "zoë", "пароль ünïcödé 密码 🔑"},
      {"sftp://bücher.example:22", "über user", " leading and trailing "},
      {"ftps://example.org:990", "", "anonymous\tlogin"},
      {kServer, "quotes", "a\"b'c\\d;e=f%g"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(StorePassword(c.server, c.user, c.password).ok()) << c.server << " " << c.user;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " as '" + c.user + "'");
    const Lookup found = Find(c.server, c.user);
    EXPECT_EQ(found.result, KeyringLookup::kFound) << found.why;
    EXPECT_EQ(found.password, c.password);
  }
}

TEST_F(KeyringTest, StoringAgainReplacesThePassword) {
  ASSERT_TRUE(StorePassword(kServer, kUser, "first").ok());
  ASSERT_TRUE(StorePassword(kServer, "bob", "bob's").ok());
  ASSERT_TRUE(StorePassword(kServer, kUser, "second").ok());

  EXPECT_EQ(keyring_->ItemCount(kServer, kUser), 1);
  EXPECT_EQ(Find(kServer, kUser).password, "second");
  EXPECT_EQ(Find(kServer, "bob").password, "bob's");
}

TEST_F(KeyringTest, ForgetRemovesThatLoginOnly) {
  ASSERT_TRUE(StorePassword(kServer, kUser, kPassword).ok());
  ASSERT_TRUE(StorePassword(kServer, "bob", "bob's").ok());

  const Status forgotten = ForgetPassword(kServer, kUser);
  EXPECT_TRUE(forgotten.ok()) << forgotten.message();
  EXPECT_EQ(keyring_->ItemCount(kServer, kUser), 0);
  EXPECT_EQ(Find(kServer, kUser).result, KeyringLookup::kNotFound);
  EXPECT_EQ(Find(kServer, "bob").password, "bob's");

  // Nothing left to remove is not a failure.
  const Status again = ForgetPassword(kServer, kUser);
  EXPECT_TRUE(again.ok()) << again.message();
}

TEST_F(KeyringTest, LockedKeyringIsUnavailableAndNeverPrompts) {
  ASSERT_TRUE(StorePassword(kServer, kUser, kPassword).ok());
  ASSERT_TRUE(keyring_->LockLogin());

  const Lookup found = Find(kServer, kUser);
  EXPECT_EQ(found.result, KeyringLookup::kUnavailable);
  EXPECT_EQ(found.why, kLocked);
  EXPECT_EQ(found.password, "");

  const Status stored = StorePassword(kServer, kUser, "new");
  EXPECT_EQ(stored.message(),
            "Cannot store the password for 'ann' on 'ftp://example.org:21' "
            "in the keyring: " +
                std::string(kLocked) + ".");
  const Status forgotten = ForgetPassword(kServer, kUser);
  EXPECT_EQ(forgotten.message(),
            "Cannot remove the password for 'ann' on "
            "'ftp://example.org:21' from the keyring: " +
                std::string(kLocked) + ".");

  EXPECT_FALSE(keyring_->PromptRequested());
  EXPECT_EQ(keyring_->ItemCount(kServer, kUser), 1);
}

TEST_F(KeyringTest, BusWithoutSecretServiceIsUnavailable) {
  keyring_->StopService();
  const Lookup found = Find(kServer, kUser);
  EXPECT_EQ(found.result, KeyringLookup::kUnavailable);
  EXPECT_EQ(found.why, "no Secret Service is running on the session bus");
  EXPECT_THAT(StorePassword(kServer, kUser, kPassword).message(),
              HasSubstr("in the keyring: no Secret Service is running on the session bus."));
}

// With no address set, the per-user bus in XDG_RUNTIME_DIR is the session
// bus, as on a desktop with a systemd user session.
TEST_F(KeyringTest, PerUserBusIsUsedWhenNoAddressIsSet) {
  ASSERT_TRUE(StorePassword(kServer, kUser, kPassword).ok());
  TempFolder runtime;
  ASSERT_EQ(::symlink(keyring_->bus_socket().c_str(), (runtime.path() + "/bus").c_str()), 0)
      << SystemReason(errno);
  ScopedEnvironment runtime_variable("XDG_RUNTIME_DIR", runtime.path());
  ScopedEnvironment no_address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);

  const Lookup found = Find(kServer, kUser);
  EXPECT_EQ(found.result, KeyringLookup::kFound) << found.why;
  EXPECT_EQ(found.password, kPassword);
}

// A unix socket bound to `path`, or -1. Until it listens, connecting to it is
// refused at once.
int BindUnixSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Session buses that are not there: each call fails fast, says why in words,
// and no message carries the password.
TEST(KeyringWithoutBusTest, EachCallFailsFastSayingWhy) {
  TempFolder folder;
  const std::string dead_socket = folder.path() + "/dead-bus";
  const int dead_fd = BindUnixSocket(dead_socket);
  ASSERT_GE(dead_fd, 0) << SystemReason(errno);
  ::close(dead_fd);
  // The per-user bus socket is looked for here when no address is set; the
  // folder is empty, so the user's own bus is not found.
  ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.MakeFolder("runtime"));

  struct Case {
    const char* name;
    std::optional<std::string> address;
    const char* why;
  };
  const Case cases[] = {
      {"no address", std::nullopt, "there is no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"},
      {"empty address", "", "there is no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"},
      {"nobody listening", "unix:path=" + dead_socket, "cannot connect to the session bus: "},
      {"no such socket", "unix:path=" + folder.path() + "/none",
       "cannot connect to the session bus: "},
      {"autolaunch", "autolaunch:",
       "the session bus address asks for a new bus to be started, which is never done here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", c.address);
    const auto start = std::chrono::steady_clock::now();

    const Lookup found = Find(kServer, kUser);
    EXPECT_EQ(found.result, KeyringLookup::kUnavailable);
    EXPECT_THAT(found.why, HasSubstr(c.why));
    const Status stored = StorePassword(kServer, kUser, kPassword);
    EXPECT_THAT(stored.message(),
                HasSubstr("Cannot store the password for 'ann' on 'ftp://example.org:21' in "
                          "the keyring: " +
                          std::string(c.why)));
    EXPECT_THAT(stored.message(), Not(HasSubstr(kPassword)));
    const Status forgotten = ForgetPassword(kServer, kUser);
    EXPECT_THAT(forgotten.message(), HasSubstr("from the keyring: " + std::string(c.why)));

    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

// A bus that accepts the connection and then never says a word: the call
// gives up when its time is up instead of waiting for ever.
TEST(KeyringWithoutBusTest, SilentBusGivesUpInTime) {
  TempFolder folder;
  const std::string path = folder.path() + "/silent-bus";
  const int fd = BindUnixSocket(path);
  ASSERT_GE(fd, 0) << SystemReason(errno);
  ASSERT_EQ(::listen(fd, 8), 0) << SystemReason(errno);
  ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);

  const auto start = std::chrono::steady_clock::now();
  const Lookup found = Find(kServer, kUser);
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(fd);

  EXPECT_EQ(found.result, KeyringLookup::kUnavailable);
  EXPECT_EQ(found.why,
            "it did not answer within " + std::to_string(kKeyringTimeoutSeconds) + " seconds");
  EXPECT_GE(took, std::chrono::seconds(kKeyringTimeoutSeconds) - std::chrono::milliseconds(100));
  EXPECT_LT(took, std::chrono::seconds(kKeyringTimeoutSeconds + 3));
}

// The whole buffer is overwritten, not only the characters in use, and it
// stays where it was, so nothing was copied away first. A short password
// lives inside the string object itself, a long one on the heap.
TEST(KeyringSecrets, WipeStringOverwritesTheWholeBufferInPlace) {
  for (const std::size_t length : {std::size_t{5}, std::size_t{200}}) {
    std::string password(length, 'p');
    password.reserve(300);
    password.append("xyz");
    const char* const buffer = password.data();
    const std::size_t capacity = password.capacity();
    // Bytes past the end that an earlier, longer content left behind.
    std::memset(password.data() + password.size(), 'q', capacity - password.size());
    WipeString(password);
    EXPECT_TRUE(password.empty());
    ASSERT_EQ(password.data(), buffer) << "the buffer was given up unwiped";
    EXPECT_EQ(std::string(buffer, capacity + 1), std::string(capacity + 1, '\0')) << length;
  }
}

}  // namespace
}  // namespace sylvadex
