#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/temp_folder.h"
#include "tests/publish/servers.h"

namespace sylvadex::testing {

// A real Secret Service for one test: a session bus of its own (dbus-daemon)
// with gnome-keyring-daemon on it, their home, data, configuration and
// runtime folders all in a temporary folder, so that the keyrings of the user
// running the tests are never read or changed. The login collection is
// created unlocked and is the default one.
//
// While the object lives, DBUS_SESSION_BUS_ADDRESS of the test process names
// the private bus, so the keyring calls of the test reach this service, and
// so do programs the test starts (they inherit it; Environment() lists what
// to pass to one started with an environment of its own). The destructor puts
// the variable back and kills both daemons.
//
// The private bus starts no service on request except a stand-in for the
// desktop's password prompter, which only records that it was asked for
// (PromptRequested): a test can so check that nothing tried to prompt.
class PrivateKeyring {
 public:
  PrivateKeyring();
  ~PrivateKeyring();
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;

  // Whether gnome-keyring-daemon is installed at all.
  static bool Available();

  // True once the service answers; otherwise error() says what failed.
  bool started() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  const std::string& bus_address() const { return bus_address_; }
  // The file of the socket the private bus listens on.
  std::string bus_socket() const { return folder_.path() + "/bus"; }
  // "NAME=value" entries that put a child process on the private bus.
  std::vector<std::string> Environment() const;

  // Locks the login collection, as a screen lock or a log-out does.
  bool LockLogin();
  // Ends gnome-keyring-daemon, leaving the bus without a Secret Service.
  void StopService();
  // Whether anything asked the bus for the password prompter.
  bool PromptRequested() const;
  // How many items the service holds whose "server" and "user" attributes
  // are these, locked or not, asked over D-Bus without libsecret; -1 when
  // the question failed.
  int ItemCount(const std::string& server, const std::string& user);

 private:
  TempFolder folder_;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> keyring_;
  std::unique_ptr<ScopedEnvironment> bus_variable_;
  std::string bus_address_;
  std::string error_;
};

}  // namespace sylvadex::testing
