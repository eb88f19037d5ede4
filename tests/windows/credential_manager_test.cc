// Publishing passwords on Windows: the Credential Manager behind the
// keyring's calls, the netrc files found as libcurl finds them, and the
// lookup order through both.

#include <windows.h>
#include <wincred.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "jobs/password.h"
#include "os/windows/windows_text.h"
#include "publish/keyring.h"
#include "publish/netrc.h"
#include "tests/core/temp_folder.h"
#include "tests/windows/windows_test_support.h"

namespace sylvadex {
namespace {

constexpr char kServer[] = "ftp://ftp.example.org:2121";

// Removes what a test kept, whatever it asserted.
class ForgottenOnExit {
 public:
  ForgottenOnExit(std::string server, std::string user)
      : server_(std::move(server)), user_(std::move(user)) {}
  ~ForgottenOnExit() { ForgetPassword(server_, user_); }
  ForgottenOnExit(const ForgottenOnExit&) = delete;
  ForgottenOnExit& operator=(const ForgottenOnExit&) = delete;

 private:
  std::string server_;
  std::string user_;
};

std::string Lookup(const std::string& server, const std::string& user, KeyringLookup* result) {
  std::string password;
  std::string why;
  *result = LookupPassword(server, user, &password, &why);
  EXPECT_NE(*result, KeyringLookup::kUnavailable) << why;
  return password;
}

// Keep, find, not found for another user or server, replace, remove.
TEST(CredentialManager, KeepsFindsReplacesAndRemovesALogin) {
  const std::string user = "ann \xC3\xA9@x:y%";  // characters a target name must not mix up
  const std::string password = "p\xC3\xA4ss w\xC3\xB6rd \"q\"";
  const ForgottenOnExit forget(kServer, user);
  const ForgottenOnExit forget_empty(kServer, "");
  KeyringLookup result = KeyringLookup::kFound;
  Lookup(kServer, user, &result);
  ASSERT_EQ(result, KeyringLookup::kNotFound) << "left from an earlier run";

  ASSERT_TRUE(StorePassword(kServer, user, password).ok());
  EXPECT_EQ(Lookup(kServer, user, &result), password);
  EXPECT_EQ(result, KeyringLookup::kFound);

  struct Other {
    std::string server;
    std::string user;
  };
  for (const Other& other :
       {Other{kServer, "ann"}, Other{kServer, ""}, Other{kServer, "ann \xC3\xA9@x:y%2"},
        Other{"ftp://ftp.example.org", user}, Other{"sftp://ftp.example.org:2121", user}}) {
    SCOPED_TRACE(other.server + " " + other.user);
    Lookup(other.server, other.user, &result);
    EXPECT_EQ(result, KeyringLookup::kNotFound);
  }

  // The credential as other tools see it: the user name as it is and the
  // password's UTF-8 bytes.
  std::wstring wide_user;
  ASSERT_TRUE(WideFromUtf8(user, wide_user));
  PCREDENTIALW raw = nullptr;
  std::wstring target;
  ASSERT_TRUE(WideFromUtf8(
      std::string(kKeyringSchemaName) + " server=" + kServer + " user=ann%20%C3%A9%40x%3Ay%25",
      target));
  ASSERT_TRUE(::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) << ::GetLastError();
  EXPECT_EQ(std::wstring(raw->UserName), wide_user);
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(raw->CredentialBlob), raw->CredentialBlobSize),
      password);
  EXPECT_EQ(raw->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  ::CredFree(raw);

  ASSERT_TRUE(StorePassword(kServer, user, "second").ok());
  EXPECT_EQ(Lookup(kServer, user, &result), "second");
  ASSERT_TRUE(StorePassword(kServer, "", "anonymous's").ok());
  EXPECT_EQ(Lookup(kServer, "", &result), "anonymous's");
  EXPECT_EQ(Lookup(kServer, user, &result), "second") << "the empty user is a login of its own";

  ASSERT_TRUE(ForgetPassword(kServer, user).ok());
  Lookup(kServer, user, &result);
  EXPECT_EQ(result, KeyringLookup::kNotFound);
  EXPECT_TRUE(ForgetPassword(kServer, user).ok()) << "nothing left to remove is no failure";
  EXPECT_EQ(Lookup(kServer, "", &result), "anonymous's");
}

TEST(CredentialManager, APasswordTooLongIsRefusedNamingTheLogin) {
  const ForgottenOnExit forget(kServer, "ann");
  const std::string longest(2560, 'x');
  ASSERT_TRUE(StorePassword(kServer, "ann", longest).ok());
  KeyringLookup result = KeyringLookup::kNotFound;
  EXPECT_EQ(Lookup(kServer, "ann", &result), longest);
  const Status stored = StorePassword(kServer, "ann", longest + "x");
  EXPECT_EQ(stored.message(),
            "Cannot store the password for 'ann' on 'ftp://ftp.example.org:2121' in the "
            "Credential Manager: the password is longer than the 2560 bytes it keeps.");
}

// The store behind the lookup order, as both front ends use it: kept by
// StoreLoginPassword, found by FindPassword, and the message says where.
TEST(CredentialManager, StoredThenFoundThroughTheLookupOrder) {
  const ForgottenOnExit forget(kServer, "bob");
  testing::WindowsTempFolder folder;
  const std::string file = folder.Write(L"password.txt", "from the file\r\nsecond line");
  SystemPasswordStores stores;
  PublishTarget target;
  target.host = "ftp://FTP.example.org:2121";
  target.user = "bob";
  std::string server;
  ASSERT_TRUE(StoreLoginPassword(file, stores, nullptr, target, &server).ok());
  EXPECT_EQ(server, kServer);
  EXPECT_EQ(StoredPasswordMessage(server, "bob"),
            "Stored the password for 'bob' on 'ftp://ftp.example.org:2121' in the Windows "
            "Credential Manager (a generic credential, target name \"org.sylvadex.PublishLogin "
            "server=ftp://ftp.example.org:2121 user=bob\", user name \"bob\").");
  PasswordFound found;
  ASSERT_TRUE(FindPassword("", stores, nullptr, target, found).ok());
  EXPECT_EQ(found.source, PasswordSource::kKeyring);
  EXPECT_EQ(target.password, "from the file");
}

// The netrc file comes from HOME, else USERPROFILE, .netrc before _netrc;
// the message of a login with no password names the files looked at.
TEST(WindowsNetrc, FoundInTheProfileAsLibcurlFindsIt) {
  testing::WindowsTempFolder folder;
  const std::string profile = folder.MakeFolder(L"Profile \x00e9");
  const testing::ScopedEnvironment home("HOME", std::nullopt);
  const testing::ScopedEnvironment user_profile("USERPROFILE", profile);

  EXPECT_EQ(NetrcFileFor("ftp.example.org"), "");
  const std::string underscore =
      folder.Write(L"Profile \x00e9\\_netrc", "machine ftp.example.org login ann password u\n");
  EXPECT_EQ(NetrcFileFor("FTP.example.org"), underscore);
  EXPECT_EQ(NetrcFileFor("other.example.org"), "");

  const std::string dot = folder.Write(L"Profile \x00e9\\.netrc",
                                       "machine ftp.example.org login ann password \"d o t\"\n");
  EXPECT_EQ(NetrcFileFor("ftp.example.org"), dot) << ".netrc comes first";
  // The login itself, for a transport that reads no netrc file.
  const std::optional<NetrcLogin> login = ReadNetrcLogin(dot, "ftp.example.org", "ann");
  ASSERT_TRUE(login.has_value());
  EXPECT_EQ(login->password, "d o t");
  EXPECT_FALSE(ReadNetrcLogin(dot, "ftp.example.org", "bob").has_value());
  // The first file there is is the one read, as libcurl reads it.
  folder.Write(L"Profile \x00e9\\.netrc", "machine other.example.org login ann password o\n");
  EXPECT_EQ(NetrcFileFor("ftp.example.org"), "");

  const std::string home_folder = folder.MakeFolder(L"Home");
  const testing::ScopedEnvironment home_set("HOME", home_folder);
  EXPECT_EQ(NetrcFileFor("ftp.example.org"), "") << "HOME comes before USERPROFILE";
  const std::string in_home =
      folder.Write(L"Home\\_netrc", "default login anonymous password guest\n");
  EXPECT_EQ(NetrcFileFor("ftp.example.org"), in_home);

  // Through the lookup order, with nothing kept for the login.
  SystemPasswordStores stores;
  PublishTarget target;
  target.host = "ftp.example.org";
  target.user = "nobody-kept-this";
  PasswordFound found;
  ASSERT_TRUE(FindPassword("", stores, nullptr, target, found).ok());
  EXPECT_EQ(found.source, PasswordSource::kNetrc);
  EXPECT_EQ(target.netrc_file, in_home);

  ::DeleteFileW((folder.wide_path() + L"\\Home\\_netrc").c_str());
  target.use_netrc = false;
  target.netrc_file.clear();
  ASSERT_TRUE(FindPassword("", stores, nullptr, target, found).ok());
  ASSERT_TRUE(NoPasswordForUser(target, found));
  EXPECT_EQ(NoPasswordMessage(target, found, "none was given"),
            "No password to publish to 'ftp.example.org' as 'nobody-kept-this': none was given, "
            "the Credential Manager holds none for 'nobody-kept-this' on "
            "'ftp://ftp.example.org', and '" +
                home_folder + "\\.netrc' or '" + home_folder +
                "\\_netrc' has no login for 'ftp.example.org'.");
}

}  // namespace
}  // namespace sylvadex
