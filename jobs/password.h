#pragma once

#include <string>

#include "core/status.h"
#include "publish/keyring.h"
#include "publish/netrc.h"
#include "publish/publisher.h"

namespace sylvadex {

// Where the password of a login may be kept, besides what the user gives.
class PasswordStores {
 public:
  virtual ~PasswordStores() = default;
  // The desktop's keyring (see LookupPassword).
  virtual KeyringLookup Keyring(const std::string& server, const std::string& user,
                                std::string* password, std::string* why) = 0;
  // A netrc file with a login for `host_name`; empty when there is none
  // (see NetrcFileFor).
  virtual std::string NetrcFor(const std::string& host_name) = 0;
  // Keeps `password` in the keyring for the login (see StorePassword).
  virtual Status KeepInKeyring(const std::string& server, const std::string& user,
                               const std::string& password) = 0;
};

// The keyring through the Secret Service and the user's ~/.netrc.
class SystemPasswordStores final : public PasswordStores {
 public:
  KeyringLookup Keyring(const std::string& server, const std::string& user, std::string* password,
                        std::string* why) override {
    return LookupPassword(server, user, password, why);
  }
  std::string NetrcFor(const std::string& host_name) override { return NetrcFileFor(host_name); }
  Status KeepInKeyring(const std::string& server, const std::string& user,
                       const std::string& password) override {
    return StorePassword(server, user, password);
  }
};

// Asks the user for a password: the window's question, the terminal's
// prompt without echo.
class PasswordAsker {
 public:
  virtual ~PasswordAsker() = default;
  // Asks for the password of target.user on target.host. Ok with the
  // password in *password; otherwise why there is none (kCancelled when the
  // user chose not to give one).
  virtual Status AskPassword(const PublishTarget& target, std::string* password) = 0;
};

// Where FindPassword found the password.
enum class PasswordSource {
  kGiven,    // typed in the window's field
  kFile,     // the password file named on the command line
  kKeyring,  // kept in the keyring for this user on this server
  kNetrc,    // ~/.netrc's login for the host (libcurl reads it)
  kAsked,    // typed when asked for
  kNone,     // nowhere: the login goes without one
};

struct PasswordFound {
  PasswordSource source = PasswordSource::kNone;
  std::string server;  // the login's server as the keyring keys it (ServerKey)
  // What the keyring said, when it was asked: kUnavailable comes with why.
  bool keyring_asked = false;
  KeyringLookup keyring = KeyringLookup::kNotFound;
  std::string keyring_why;
};

// Finds the password for the login of `target`, both front ends in the one
// order, the first that has one winning:
//   1. the password given for this run: target.password when not empty (the
//      window's field), else the first line of `password_file` when one is
//      named (the command line; a file that cannot be read fails);
//   2. the keyring's password for this user on this server; an empty user
//      name is a login of its own, looked up like any other (the window
//      offers to keep a password typed with it);
//   3. ~/.netrc's login for the host, which gives the user name as well:
//      with an empty user name this is the usual place;
//   4. the user, asked through `asker` when there is one (null: no one can
//      answer, as in a scheduled run) and the user name is not empty;
//   5. none: the server may take the login without a password.
// Sets target.password, or target.use_netrc and target.netrc_file. From the
// first call on, the process keeps no core dumps (KeepSecretsOutOfCoreDumps).
// The caller wipes target.password when done with it.
Status FindPassword(const std::string& password_file, PasswordStores& stores, PasswordAsker* asker,
                    PublishTarget& target, PasswordFound& found);

// Whether FindPassword's outcome leaves a named user with no password, as
// when no one could be asked: the login is then not to be tried, since a
// login with an empty password counts towards a server's lockout.
bool NoPasswordForUser(const PublishTarget& target, const PasswordFound& found);

// Where the password was looked for when NoPasswordForUser, for the user:
// `not_given` says how the run itself could have given one ("none was
// typed"), then the keyring's answer and ~/.netrc.
std::string NoPasswordMessage(const PublishTarget& target, const PasswordFound& found,
                              const std::string& not_given);

// Whether to offer to keep target.password in the keyring once it has
// worked: it was typed in the field (and the keyring holds another one or
// none) or typed when asked for, and the keyring can be reached.
bool ShouldOfferToKeep(PasswordStores& stores, const PublishTarget& target,
                       const PasswordFound& found);

// Keeps a password for the login of `target` in the keyring, where a later
// publish finds it (sylvadex-cli --store-password): the first line of
// `password_file` when one is named, else the answer of `asker` (null: no
// one can answer, which is a usage failure, as is an empty password). Sets
// *server to the login's server as the keyring keys it (ServerKey). Never
// falls back to the keyring or ~/.netrc to read one. The password read is
// wiped before returning.
Status StoreLoginPassword(const std::string& password_file, PasswordStores& stores,
                          PasswordAsker* asker, const PublishTarget& target, std::string* server);

// What StoreLoginPassword kept and where, for the user; never the password.
std::string StoredPasswordMessage(const std::string& server, const std::string& user);

}  // namespace sylvadex
