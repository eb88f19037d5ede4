#include "tests/publish/keyring_service.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "publish/keyring.h"

namespace sylvadex::testing {
namespace {

constexpr char kDbusDaemon[] = "/usr/bin/dbus-daemon";
constexpr char kDbusSend[] = "/usr/bin/dbus-send";
constexpr char kKeyringDaemon[] = "/usr/bin/gnome-keyring-daemon";
constexpr char kLoginCollection[] = "/org/freedesktop/secrets/collection/login";

// The bus names gnome-keyring asks for when it has to show a prompt.
constexpr const char* kPrompterNames[] = {"org.gnome.keyring.SystemPrompter",
                                          "org.gnome.keyring.PrivatePrompter"};

// A session bus that listens only on a socket in `root`, lets every local
// client talk to every other, and starts only the services in
// `root`/services (not the machine's).
std::string BusConfiguration(const std::string& root) {
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:path=" +
         root +
         "/bus</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <servicedir>" +
         root +
         "/services</servicedir>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

std::string Tail(const std::string& log_file) {
  std::string text = ReadWholeFile(log_file);
  if (text.size() > 2000) text = text.substr(text.size() - 2000);
  return text.empty() ? "(nothing in " + log_file + ")" : text;
}

}  // namespace

bool PrivateKeyring::Available() { return PathExists(kKeyringDaemon); }

PrivateKeyring::PrivateKeyring() {
  const std::string root = folder_.path();
  if (!PathExists(kDbusDaemon)) {
    error_ = std::string(kDbusDaemon) + " is not installed";
    return;
  }
  if (!Available()) {
    error_ = std::string(kKeyringDaemon) + " is not installed";
    return;
  }
  const std::string home = folder_.MakeFolder("home");
  const std::string runtime = folder_.MakeFolder("runtime");
  ::chmod(runtime.c_str(), 0700);
  folder_.MakeFolder("services");
  for (const char* name : kPrompterNames) {
    folder_.Write(std::string("services/") + name + ".service",
                  std::string("[D-BUS Service]\nName=") + name + "\nExec=/usr/bin/touch " + root +
                      "/prompted\n");
  }
  const std::string config = folder_.Write("bus.conf", BusConfiguration(root));

  // Both daemons start with an environment of their own: nothing of the
  // user's session (bus, display, keyring sockets) reaches them. They are
  // killed along with the test process should it end without its
  // destructors (a crash or an abort).
  const std::vector<std::string> daemon_start = {
      "/usr/bin/setpriv",
      "--pdeathsig",
      "KILL",
      "--",
      "/usr/bin/env",
      "-i",
      "PATH=/usr/bin:/bin",
      "HOME=" + home,
      "XDG_DATA_HOME=" + folder_.MakeFolder("data"),
      "XDG_CONFIG_HOME=" + folder_.MakeFolder("config"),
      "XDG_CACHE_HOME=" + folder_.MakeFolder("cache"),
      "XDG_RUNTIME_DIR=" + runtime,
  };

  std::vector<std::string> bus_argv = daemon_start;
  bus_argv.insert(bus_argv.end(),
                  {kDbusDaemon, "--nofork", "--config-file=" + config, "--print-address=1"});
  bus_ = std::make_unique<ChildProcess>(bus_argv, true, "", root + "/bus.log");
  bus_address_ = bus_->ReadLine(10000);
  if (bus_address_.empty()) {
    error_ = "dbus-daemon did not start: " + Tail(root + "/bus.log");
    return;
  }

  // --unlock reads the login keyring's password from standard input and
  // creates that keyring, unlocked, since there is none yet.
  const std::string password_file = folder_.Write("login-password", "private keyring");
  std::vector<std::string> keyring_argv = daemon_start;
  keyring_argv.insert(keyring_argv.end(),
                      {"DBUS_SESSION_BUS_ADDRESS=" + bus_address_, kKeyringDaemon, "--foreground",
                       "--components=secrets", "--unlock"});
  keyring_ =
      std::make_unique<ChildProcess>(keyring_argv, true, password_file, root + "/keyring.log");
  bus_variable_ = std::make_unique<ScopedEnvironment>("DBUS_SESSION_BUS_ADDRESS", bus_address_);

  // The daemon takes its bus name a moment after it starts; until then the
  // keyring is unavailable.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string why;
  while (true) {
    const KeyringLookup lookup = LookupPassword("probe://private-keyring", "", nullptr, &why);
    if (lookup == KeyringLookup::kNotFound) return;
    if (lookup == KeyringLookup::kFound) {
      error_ = "the new keyring already holds the probe's password";
      return;
    }
    if (keyring_->Wait(0) != ChildProcess::kStillRunning) {
      error_ = "gnome-keyring-daemon ended: " + Tail(root + "/keyring.log");
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error_ = "gnome-keyring-daemon did not answer in time (the keyring: " + why +
               "): " + Tail(root + "/keyring.log");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

PrivateKeyring::~PrivateKeyring() {
  bus_variable_.reset();
  keyring_.reset();
  bus_.reset();
}

std::vector<std::string> PrivateKeyring::Environment() const {
  return {"DBUS_SESSION_BUS_ADDRESS=" + bus_address_};
}

bool PrivateKeyring::LockLogin() {
  return RunCommand({kDbusSend, "--bus=" + bus_address_, "--print-reply",
                     "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                     "org.freedesktop.Secret.Service.Lock",
                     std::string("array:objpath:") + kLoginCollection}) == 0;
}

void PrivateKeyring::StopService() { keyring_.reset(); }

bool PrivateKeyring::PromptRequested() const { return PathExists(folder_.path() + "/prompted"); }

int PrivateKeyring::ItemCount(const std::string& server, const std::string& user) {
  // dbus-send splits a dictionary at commas, so neither value may hold one.
  if (server.find(',') != std::string::npos || user.find(',') != std::string::npos) return -1;
  ChildProcess search(
      {kDbusSend, "--bus=" + bus_address_, "--print-reply", "--dest=org.freedesktop.secrets",
       "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.SearchItems",
       "dict:string:string:server," + server + ",user," + user},
      true);
  // The reply: the unlocked items' paths, then the locked ones'.
  int count = 0;
  bool replied = false;
  for (std::string line = search.ReadLine(5000); !line.empty(); line = search.ReadLine(5000)) {
    if (line.rfind("method return", 0) == 0) replied = true;
    if (line.find("object path \"") != std::string::npos) ++count;
  }
  return search.Wait(5000) == 0 && replied ? count : -1;
}

}  // namespace sylvadex::testing
