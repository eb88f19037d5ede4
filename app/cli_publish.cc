#include "app/cli_publish.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/terminal_line.h"
#include "pagegen/markup.h"
#include "platform/host.h"
#include "platform/publisher.h"

namespace sylvadex {
namespace {

// The signals that end the program at the password prompt and cancel a
// transfer: Ctrl-C, a plain kill, and the terminal going away.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The largest ~/.netrc read; a larger one is left out, as is anything that is
// not a regular file (a FIFO would block both this program and libcurl).
constexpr std::size_t kNetrcLimit = 1 << 20;

// Sets `handler` for the stop signals while it lives, each handled with the
// others blocked. A signal that is ignored (as nohup does with SIGHUP) stays
// ignored.
class StopSignalHandlers {
 public:
  explicit StopSignalHandlers(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int number : kStopSignals) sigaddset(&action.sa_mask, number);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
      ::sigaction(kStopSignals[i], nullptr, &previous_[i]);
      installed_[i] = previous_[i].sa_handler != SIG_IGN &&
                      ::sigaction(kStopSignals[i], &action, nullptr) == 0;
    }
  }
  ~StopSignalHandlers() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
      if (installed_[i]) ::sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
  }
  StopSignalHandlers(const StopSignalHandlers&) = delete;
  StopSignalHandlers& operator=(const StopSignalHandlers&) = delete;

 private:
  struct sigaction previous_[std::size(kStopSignals)] {};
  bool installed_[std::size(kStopSignals)] = {};
};

// The stop signal that came during a transfer, or 0. The transfer sees it in
// its progress callback and is cancelled, so the unfinished upload is removed
// instead of being left on the server.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void RecordStopSignal(int number) { stop_signal = number; }

// The terminal settings from before the prompt turned echo off.
termios terminal_before_prompt {};

// A stop signal at the password prompt: echo back on, then the end of the
// program with the status of that signal. Only async-signal-safe calls.
void RestoreEchoAndExit(int number) {
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminal_before_prompt);
  (void)!::write(STDERR_FILENO, "\n", 1);
  ::_exit(128 + number);
}

// Reads one line from the terminal with echo off. Echo comes back on however
// the prompt ends, a stop signal included.
bool PromptPassword(const std::string& prompt, std::string* password) {
  std::fprintf(stderr, "%s", ForTerminal(prompt).c_str());
  std::fflush(stderr);
  termios saved {};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    const bool got = static_cast<bool>(std::getline(std::cin, *password));
    std::fputc('\n', stderr);
    return got;
  }
  bool got = false;
  {
    // The handlers go in before echo goes off and out after it is back on.
    terminal_before_prompt = saved;
    StopSignalHandlers restore_echo(RestoreEchoAndExit);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    got = static_cast<bool>(std::getline(std::cin, *password));
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  }
  std::fputc('\n', stderr);
  return got;
}

std::string AsciiLowerCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The tokens of one netrc line, read as libcurl reads them: separated by
// blanks, a token in double quotes may hold blanks and backslash escapes.
std::vector<std::string> NetrcTokens(std::string_view line) {
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t' || line[at] == '\r') {
      ++at;
      continue;
    }
    std::string token;
    if (line[at] == '"') {
      for (++at; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\' && at + 1 < line.size()) {
          ++at;
          const char c = line[at];
          token += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        } else {
          token += line[at];
        }
      }
      ++at;  // the closing quote
    } else {
      while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') {
        token += line[at++];
      }
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

}  // namespace

bool NetrcKnowsHost(std::string_view netrc_text, std::string_view host) {
  const std::string wanted = AsciiLowerCopy(host);
  // What the next token is: a keyword (where an entry may start), the
  // machine's name, the value of login/password/account, or a macro's name.
  enum class Next { kKeyword, kMachine, kValue, kMacroName } next = Next::kKeyword;
  bool in_macro = false;  // a macro's body runs to the next empty line
  std::size_t start = 0;
  while (start < netrc_text.size()) {
    std::size_t end = netrc_text.find('\n', start);
    if (end == std::string_view::npos) end = netrc_text.size();
    const std::string_view line = netrc_text.substr(start, end - start);
    start = end + 1;
    if (in_macro) {
      if (line.empty() || line == "\r") in_macro = false;
      continue;
    }
    const std::vector<std::string> tokens = NetrcTokens(line);
    if (!tokens.empty() && tokens.front().substr(0, 1) == "#") continue;  // a comment line
    for (const std::string& token : tokens) {
      switch (next) {
        case Next::kMachine:
          if (AsciiLowerCopy(token) == wanted) return true;
          next = Next::kKeyword;
          break;
        case Next::kValue:
          next = Next::kKeyword;
          break;
        case Next::kMacroName:
          in_macro = true;
          next = Next::kKeyword;
          break;
        case Next::kKeyword: {
          const std::string keyword = AsciiLowerCopy(token);
          if (keyword == "default") return true;
          if (keyword == "machine") {
            next = Next::kMachine;
          } else if (keyword == "login" || keyword == "password" || keyword == "account") {
            next = Next::kValue;
          } else if (keyword == "macdef") {
            next = Next::kMacroName;
          }
          break;
        }
      }
    }
  }
  return false;
}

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

  // A field that cannot work is reported before a password is asked for.
  if (const Status fields = CheckPublishFields(target); !fields.ok()) {
    std::cerr << "sylvadex-cli: " << ForTerminal(fields.message()) << "\n";
    return 1;
  }
  PublishHost host;
  ParsePublishHost(options.host, &host);
  const std::string netrc = HomeFolder() + "/.netrc";
  if (!options.password_file.empty()) {
    const Status read = ReadPasswordFile(options.password_file, &target.password);
    if (!read.ok()) {
      std::cerr << "sylvadex-cli: " << ForTerminal(read.message()) << "\n";
      return 1;
    }
  } else if (const std::optional<std::string> netrc_text =
                 ReadSmallRegularFile(netrc, kNetrcLimit);
             netrc_text && NetrcKnowsHost(*netrc_text, host.name)) {
    target.use_netrc = true;
    target.netrc_file = netrc;
  } else if (!target.user.empty() && ::isatty(STDIN_FILENO) == 1) {
    if (!PromptPassword("Password for " + target.user + " on " + options.host + ": ",
                        &target.password)) {
      std::cerr << "sylvadex-cli: No password given.\n";
      return 1;
    }
  }

  TerminalLine sent_count(!quiet && ::isatty(STDERR_FILENO) == 1, std::chrono::milliseconds(0));
  stop_signal = 0;
  Status status = Status::Ok();
  {
    StopSignalHandlers cancel_on_stop(RecordStopSignal);
    status = Publish(target, [&sent_count](std::uint64_t sent, std::uint64_t total) {
      if (sent_count.Due()) {
        sent_count.Show("Sent " + std::to_string(sent) + " of " + std::to_string(total) +
                        " bytes");
      }
      return stop_signal != 0 ? PublishProgressAction::kCancel : PublishProgressAction::kContinue;
    });
  }
  sent_count.Clear();
  if (!status.ok()) {
    std::cerr << "sylvadex-cli: " << ForTerminal(status.message()) << "\n";
    // Stopped by a signal: the status a shell expects of a program that signal ended.
    return stop_signal != 0 ? 128 + stop_signal : 1;
  }
  if (!quiet) std::cout << ForTerminal(PublishedMessage(target)) << "\n";
  return 0;
}

}  // namespace sylvadex
