#include "jobs/password.h"

#include "os/host.h"

namespace sylvadex {

Status FindPassword(const std::string& password_file, PasswordStores& stores, PasswordAsker* asker,
                    PublishTarget& target, PasswordFound& found) {
  // A password is about to be in memory (a typed one may already be).
  KeepSecretsOutOfCoreDumps();
  found = PasswordFound{};
  PublishHost host;
  if (Status parsed = ParsePublishHost(target.host, &host); !parsed.ok()) return parsed;
  found.server = ServerKey(host);

  if (!target.password.empty()) {
    found.source = PasswordSource::kGiven;
    return Status::Ok();
  }
  if (!password_file.empty()) {
    if (Status read = ReadPasswordFile(password_file, &target.password); !read.ok()) return read;
    found.source = PasswordSource::kFile;
    return Status::Ok();
  }
  found.keyring_asked = true;
  found.keyring = stores.Keyring(found.server, target.user, &target.password, &found.keyring_why);
  if (found.keyring == KeyringLookup::kFound) {
    found.source = PasswordSource::kKeyring;
    return Status::Ok();
  }
  WipeString(target.password);
  if (std::string netrc = stores.NetrcFor(host.name); !netrc.empty()) {
    target.use_netrc = true;
    target.netrc_file = std::move(netrc);
    found.source = PasswordSource::kNetrc;
    return Status::Ok();
  }
  if (!target.user.empty() && asker != nullptr) {
    if (Status asked = asker->AskPassword(target, &target.password); !asked.ok()) {
      WipeString(target.password);
      return asked;
    }
    found.source = PasswordSource::kAsked;
    return Status::Ok();
  }
  found.source = PasswordSource::kNone;
  return Status::Ok();
}

bool NoPasswordForUser(const PublishTarget& target, const PasswordFound& found) {
  return found.source == PasswordSource::kNone && !target.user.empty();
}

std::string NoPasswordMessage(const PublishTarget& target, const PasswordFound& found,
                              const std::string& not_given) {
  PublishHost host;
  ParsePublishHost(target.host, &host);
  const std::string keyring_said =
      found.keyring == KeyringLookup::kUnavailable
          ? KeyringShownName() + " could not be asked (" + found.keyring_why + ")"
          : KeyringShownName() + " holds none for '" + target.user + "' on '" + found.server + "'";
  return "No password to publish to '" + target.host + "' as '" + target.user + "': " + not_given +
         ", " + keyring_said + ", and " + NetrcFilesShown() + " has no login for '" + host.name +
         "'.";
}

bool ShouldOfferToKeep(PasswordStores& stores, const PublishTarget& target,
                       const PasswordFound& found) {
  if (target.password.empty()) return false;
  switch (found.source) {
    case PasswordSource::kAsked:
      return found.keyring != KeyringLookup::kUnavailable;
    case PasswordSource::kGiven: {
      std::string kept;
      const WipedOnExit wipe_kept(kept);
      const KeyringLookup keyring = stores.Keyring(found.server, target.user, &kept, nullptr);
      return keyring == KeyringLookup::kNotFound ||
             (keyring == KeyringLookup::kFound && kept != target.password);
    }
    case PasswordSource::kFile:
    case PasswordSource::kKeyring:
    case PasswordSource::kNetrc:
    case PasswordSource::kNone:
      return false;
  }
  return false;
}

Status StoreLoginPassword(const std::string& password_file, PasswordStores& stores,
                          PasswordAsker* asker, const PublishTarget& target, std::string* server) {
  KeepSecretsOutOfCoreDumps();
  PublishHost host;
  // The host comes from the command line: one that cannot be parsed is bad usage.
  if (Status parsed = ParsePublishHost(target.host, &host); !parsed.ok()) {
    return Status::Failure(StatusKind::kUsage, parsed.message());
  }
  *server = ServerKey(host);
  std::string password;
  const WipedOnExit wipe_password(password);
  if (!password_file.empty()) {
    if (Status read = ReadPasswordFile(password_file, &password); !read.ok()) return read;
  } else if (asker == nullptr) {
    return Status::Failure(StatusKind::kUsage,
                           "No password to store for '" + target.user + "' on '" + target.host +
                               "': no --password-file was given, and standard input is not a "
                               "terminal to ask on.");
  } else if (Status asked = asker->AskPassword(target, &password); !asked.ok()) {
    return asked;
  }
  if (password.empty()) {
    return Status::Failure(
        StatusKind::kUsage,
        password_file.empty()
            ? "The password typed is empty: nothing was stored."
            : "The first line of '" + password_file + "' is empty: nothing was stored.");
  }
  return stores.KeepInKeyring(*server, target.user, password);
}

std::string StoredPasswordMessage(const std::string& server, const std::string& user) {
  return "Stored the password for '" + user + "' on '" + server + "' in " +
         KeptWhere(server, user) + ".";
}

}  // namespace sylvadex
