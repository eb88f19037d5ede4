#include "app/cli_publish.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/terminal_line.h"
#include "pagegen/markup.h"
#include "platform/host.h"
#include "platform/posix_file_system.h"
#include "platform/publisher.h"

namespace sylvadex {
namespace {

std::atomic<bool> interrupted{false};

void OnInterrupt(int) { interrupted = true; }

// Ctrl-C during a transfer cancels it (the unfinished upload is removed)
// instead of ending the program with a stray file on the server.
class InterruptCancels {
 public:
  InterruptCancels() {
    interrupted = false;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_);
  }
  ~InterruptCancels() { ::sigaction(SIGINT, &previous_, nullptr); }
  InterruptCancels(const InterruptCancels&) = delete;
  InterruptCancels& operator=(const InterruptCancels&) = delete;

 private:
  struct sigaction previous_ {};
};

// Whether the netrc file has an entry for `host` (or a default entry), so
// that libcurl can take the login from there.
bool NetrcKnowsHost(const std::string& netrc_file, const std::string& host) {
  std::ifstream in(netrc_file);
  std::string token;
  bool after_machine = false;
  while (in >> token) {
    if (after_machine && token == host) return true;
    if (token == "default") return true;
    after_machine = token == "machine";
  }
  return false;
}

// Reads one line from the terminal with echo off.
bool PromptPassword(const std::string& prompt, std::string* password) {
  std::fprintf(stderr, "%s", ForTerminal(prompt).c_str());
  std::fflush(stderr);
  termios saved {};
  const bool is_terminal = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (is_terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool got = static_cast<bool>(std::getline(std::cin, *password));
  if (is_terminal) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  std::fputc('\n', stderr);
  return got;
}


}  // namespace

void AddPublishOptions(CLI::App& app, PublishCliOptions& options) {
  CLI::Option* publish =
      app.add_option_function<std::string>(
             "--publish",
             [&options](const std::string& host) {
               options.publish = true;
               options.host = host;
             },
             "after the build, publish the page to HOST (host, host:port, ftp://, ftps:// "
             "or sftp://)")
          ->type_name("HOST");
  app.add_option("--user", options.user, "user name on the server")
      ->type_name("NAME")
      ->needs(publish);
  app.add_option("--remote-path", options.remote_path,
                 "folder on the server (default: the login folder)")
      ->type_name("DIR")
      ->needs(publish);
  app.add_option("--remote-name", options.remote_name,
                 "file name on the server (default: the page's own name)")
      ->type_name("NAME")
      ->needs(publish);
  app.add_option("--password-file", options.password_file,
                 "read the password from the first line of FILE (else ~/.netrc, else a "
                 "prompt on a terminal)")
      ->type_name("FILE")
      ->needs(publish);
  app.add_flag("--no-build", options.no_build, "publish the page already written, without building")
      ->needs(publish);
}

int RunPublishFromCli(const PublishCliOptions& options, const std::string& page_path,
                      bool quiet) {
  PublishTarget target;
  target.host = options.host;
  target.user = options.user;
  target.remote_path = options.remote_path;
  target.remote_name =
      options.remote_name.empty() ? FileNamePart(page_path) : options.remote_name;
  target.local_file = page_path;

  PublishHost host;
  const bool host_ok = ParsePublishHost(options.host, &host).ok();
  const std::string netrc = HomeFolder() + "/.netrc";
  if (!options.password_file.empty()) {
    // The first line is the password; a little of the file is enough.
    static constexpr std::size_t kEnough = 4096;
    std::string head;
    PosixFileSystem fs;
    const Status read = fs.ReadFile(
        options.password_file,
        [&head](std::string_view chunk) {
          head.append(chunk.substr(0, kEnough - std::min(kEnough, head.size())));
        },
        kEnough);
    if (!read.ok()) {
      std::cerr << "sylvadex-cli: " << ForTerminal(read.message()) << "\n";
      return 1;
    }
    target.password = head.substr(0, head.find_first_of("\r\n"));
  } else if (host_ok && NetrcKnowsHost(netrc, host.name)) {
    target.use_netrc = true;
    target.netrc_file = netrc;
  } else if (host_ok && !target.user.empty() && ::isatty(STDIN_FILENO) == 1) {
    if (!PromptPassword("Password for " + target.user + " on " + options.host + ": ",
                        &target.password)) {
      std::cerr << "sylvadex-cli: No password given.\n";
      return 1;
    }
  }

  TerminalLine sent_count(!quiet && ::isatty(STDERR_FILENO) == 1, std::chrono::milliseconds(0));
  InterruptCancels interrupt_cancels;
  const Status status = Publish(target, [&sent_count](std::uint64_t sent, std::uint64_t total) {
    if (sent_count.Due()) {
      sent_count.Show("Sent " + std::to_string(sent) + " of " + std::to_string(total) + " bytes");
    }
    return interrupted ? PublishProgressAction::kCancel : PublishProgressAction::kContinue;
  });
  sent_count.Clear();
  if (!status.ok()) {
    std::cerr << "sylvadex-cli: " << ForTerminal(status.message()) << "\n";
    return 1;
  }
  if (!quiet) std::cout << ForTerminal(PublishedMessage(target)) << "\n";
  return 0;
}

}  // namespace sylvadex
