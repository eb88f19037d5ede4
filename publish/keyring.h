#pragma once

#include <string>

#include "core/status.h"

namespace sylvadex {

// Publishing passwords kept in the desktop's keyring, through the Secret
// Service on the session bus (gnome-keyring is one that offers it); on
// Windows in the Credential Manager (credential_manager.cc), behind the same
// calls.
//
// A login is keyed by `server`, the host in a canonical form the caller makes
// (e.g. "ftp://example.org:21"), and `user`, the user name (empty for an
// anonymous-style login).
//
// These calls run from unattended scheduled jobs as well as from the window,
// so none of them ever shows a prompt or waits long: a locked keyring is
// reported as such and never unlocked, each call gives up after
// kKeyringTimeoutSeconds, and with no session bus in the environment nothing
// is started to provide one.

inline constexpr int kKeyringTimeoutSeconds = 10;

// The schema of the keyring's items: libsecret stores it as the attribute
// "xdg:schema", beside the login's "server" and "user".
inline constexpr char kKeyringSchemaName[] = "org.sylvadex.PublishLogin";

enum class KeyringLookup { kFound, kNotFound, kUnavailable };

// Looks the password for the login up. kFound sets *password. kUnavailable
// when the keyring cannot answer (no session bus, no Secret Service on it,
// the login's password kept in a locked collection, no answer in time):
// *why then says so in plain words, fit to follow "the keyring: ". Either
// pointer may be null.
KeyringLookup LookupPassword(const std::string& server, const std::string& user,
                             std::string* password, std::string* why);

// Stores the password for the login in the default keyring, replacing the one
// kept for the same login.
Status StorePassword(const std::string& server, const std::string& user,
                     const std::string& password);

// Removes the password kept for the login; Ok when there is none.
Status ForgetPassword(const std::string& server, const std::string& user);

// The store as messages name it: "the keyring" (on Windows "the Credential
// Manager").
std::string KeyringShownName();

// Where StorePassword keeps the login, for the user (never the password):
// the collection and attributes, or on Windows the credential's names.
std::string KeptWhere(const std::string& server, const std::string& user);

// Keeps the passwords this process holds out of core dumps: from the first
// call on, for the rest of the process's life, no core file is written (the
// process is not dumpable, which also keeps other processes of the same user
// from attaching to it, and its core size limit is zero). Called before a
// password is read, typed or looked up; a password that has been in memory
// may be in freed memory too, so the protection is never lifted.
void KeepSecretsOutOfCoreDumps();

}  // namespace sylvadex
