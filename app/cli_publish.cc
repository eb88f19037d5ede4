#include "app/cli_publish.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/terminal_line.h"
#include "core/text.h"
#include "jobs/exit_code.h"
#include "jobs/password.h"
#include "jobs/publish_site.h"
#include "jobs/trust.h"
#include "os/console.h"
#include "os/host.h"
#include "os/native_file_system.h"
#ifdef _WIN32
#include "os/windows/windows_text.h"
#endif
#include "publish/publisher.h"
#include "publish/site_publisher.h"

namespace sylvadex {
namespace {

#ifndef _WIN32
// The signals that end the program at the password prompt and cancel a
// transfer: Ctrl-C, a plain kill, and the terminal going away.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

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
      installed_[i] =
          previous_[i].sa_handler != SIG_IGN && ::sigaction(kStopSignals[i], &action, nullptr) == 0;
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
  struct sigaction previous_[std::size(kStopSignals)]{};
  bool installed_[std::size(kStopSignals)] = {};
};

#endif

// The stop signal that came during a transfer, or 0. The transfer sees it in
// its progress callback and is cancelled, so the unfinished upload is removed
// instead of being left on the server.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Set with stop_signal: the publish job's cancel flag.
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

#ifdef _WIN32
// Ctrl-C and Ctrl-Break during a transfer: the first cancels the publish,
// as a stop signal does on POSIX hosts, through the handler the file system
// keeps for unfinished files (RemoveUnfinishedFilesOnSignal), which ends the
// program at the second.

// Reads one line from the console with echo off; the console's mode is put
// back however the reading ends. Ctrl-C at the prompt ends the program with
// the status of an interrupt, echo back on.
bool PromptPassword(const std::string& prompt, std::string* password) {
  password->reserve(4096);
  std::fprintf(stderr, "%s", ForTerminal(prompt).c_str());
  std::fflush(stderr);
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (!::GetConsoleMode(input, &saved)) {
    const bool got = static_cast<bool>(std::getline(std::cin, *password));
    std::fputc('\n', stderr);
    return got;
  }
  ::SetConsoleMode(input, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                              ENABLE_PROCESSED_INPUT);
  // The console gives UTF-16; the line is read whole into a buffer that is
  // wiped before it goes, so no copy of the password stays in freed memory.
  std::wstring line(4096, L'\0');
  DWORD length = 0;
  bool got = false;
  while (length < line.size()) {
    DWORD read = 0;
    if (!::ReadConsoleW(input, line.data() + length, static_cast<DWORD>(line.size() - length),
                        &read, nullptr) ||
        read == 0) {
      break;
    }
    length += read;
    if (line[length - 1] == L'\n') {
      got = true;
      break;
    }
  }
  ::SetConsoleMode(input, saved);
  std::fputc('\n', stderr);
  if (const int signal_number = CancellingSignal(); signal_number != 0) {
    ::SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
    std::exit(kExitSignalBase + signal_number);
  }
  while (length > 0 && (line[length - 1] == L'\n' || line[length - 1] == L'\r')) --length;
  if (got) password->assign(Utf8FromWide(std::wstring_view(line.data(), length)));
  ::SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
  return got;
}
#else
// The first stop signal cancels the publish, which then tidies up on the
// server (and that can take a while when the server has stopped answering);
// a second one ends the program at once, as during a build. Whatever is left
// on the server goes up under a fixed temporary name, which the next publish
// overwrites. Only async-signal-safe calls.
void RecordStopSignal(int number) {
  if (stop_signal.exchange(number) != 0) ::_exit(kExitSignalBase + number);
  stop_requested = true;
}

// The terminal settings from before the prompt turned echo off.
termios terminal_before_prompt{};

// A stop signal at the password prompt: echo back on, then the end of the
// program with the status of that signal. Only async-signal-safe calls.
void RestoreEchoAndExit(int number) {
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminal_before_prompt);
  (void)!::write(STDERR_FILENO, "\n", 1);
  ::_exit(kExitSignalBase + number);
}

// Reads one line from the terminal with echo off. Echo comes back on however
// the prompt ends, a stop signal included.
bool PromptPassword(const std::string& prompt, std::string* password) {
  // Room enough that reading a line never moves it, leaving a copy behind.
  password->reserve(4096);
  std::fprintf(stderr, "%s", ForTerminal(prompt).c_str());
  std::fflush(stderr);
  termios saved{};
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

#endif

// The password prompt on the terminal, when standard input is one.
class TerminalPasswordAsker final : public PasswordAsker {
 public:
  Status AskPassword(const PublishTarget& target, std::string* password) override {
    if (!PromptPassword("Password for " + target.user + " on " + target.host + ": ", password)) {
      return Status::Failure("No password given.");
    }
    return Status::Ok();
  }
};

// The files and bytes sent, redrawn in place on a terminal; stopped by the
// stop signals.
class TerminalSendProgress final : public JobProgress {
 public:
  explicit TerminalSendProgress(bool shown) : line_(shown, std::chrono::milliseconds(0)) {}
  const std::atomic<bool>* cancel() const override { return &stop_requested; }
  void Sent(const TransferCounts& so_far) override {
    if (!line_.Due()) return;
    line_.Show("Sent " + std::to_string(so_far.files_done) + " of " +
               std::to_string(so_far.files_total) + " files (" + std::to_string(so_far.bytes_done) +
               " of " + std::to_string(so_far.bytes_total) + " bytes)");
  }
  void Clear() { line_.Clear(); }

 private:
  TerminalLine line_;
};

}  // namespace

int RunStorePasswordFromCli(const PublishCliOptions& options) {
  PublishTarget target;
  target.host = options.host;
  target.user = options.user;
  SystemPasswordStores stores;
  TerminalPasswordAsker terminal;
  const bool terminal_input = StandardInputIsTerminal();
  std::string server;
  if (const Status stored = StoreLoginPassword(
          options.password_file, stores, terminal_input ? &terminal : nullptr, target, &server);
      !stored.ok()) {
    std::cerr << "sylvadex-cli: " << ForTerminal(stored.message()) << "\n";
    return ExitCode(stored);
  }
  std::cout << ForTerminal(StoredPasswordMessage(server, target.user)) << "\n";
  return kExitOk;
}

int RunPublishFromCli(const PublishCliOptions& options, const std::string& page_path, bool quiet) {
  PublishTarget target;
  target.host = options.host;
  target.user = options.user;
  target.remote_path = options.remote_path;
  target.remote_name = options.remote_name.empty() ? FileNamePart(page_path) : options.remote_name;
  target.local_file = page_path;

  // A field that cannot work is reported before a password is asked for.
  if (const Status fields = CheckPublishFields(target); !fields.ok()) {
    std::cerr << "sylvadex-cli: " << ForTerminal(fields.message()) << "\n";
    return ExitCode(fields);
  }
  // So is a certificate list that cannot be read.
  {
    PublishHost host;
    ParsePublishHost(target.host, &host);
    const CaFileChoice ca =
        ChooseCaFile(options.ca_file, options.options_ca_file,
                     host.protocol == PublishProtocol::kFtps, ProcessEnvironment);
    NativeFileSystem fs;
    if (const Status usable = CheckCaFile(fs, ca); !usable.ok()) {
      std::cerr << "sylvadex-cli: " << ForTerminal(usable.message()) << "\n";
      return ExitCode(usable);
    }
    target.ca_file = ca.path;
  }
  // From here on the process may hold a password (libcurl reads one from
  // ~/.netrc itself): no core dump may carry it, and it is wiped at the end.
  KeepSecretsOutOfCoreDumps();
  const WipedOnExit wipe_password(target.password);
  SystemPasswordStores stores;
  TerminalPasswordAsker terminal;
  PasswordFound found;
  const bool terminal_input = StandardInputIsTerminal();
  if (const Status password = FindPassword(options.password_file, stores,
                                           terminal_input ? &terminal : nullptr, target, found);
      !password.ok()) {
    std::cerr << "sylvadex-cli: " << ForTerminal(password.message()) << "\n";
    return ExitCode(password);
  }
  // Nowhere to find one and no one to ask: no login is tried.
  if (NoPasswordForUser(target, found)) {
    std::cerr << "sylvadex-cli: "
              << ForTerminal(NoPasswordMessage(
                     target, found,
                     "no --password-file was given, standard input is not a terminal to ask on"))
              << "\n";
    return kExitFailed;
  }

  TerminalSendProgress progress(!quiet && StandardErrorIsTerminal());
  stop_signal = 0;
  stop_requested = false;
  Status status = Status::Ok();
  SitePublishReport report;
  {
#ifdef _WIN32
    RemoveUnfinishedFilesOnSignal(&stop_requested);
#else
    StopSignalHandlers cancel_on_stop(RecordStopSignal);
#endif
    NativeFileSystem fs;
    SitePublishOptions site_options;
    site_options.overwrite = options.overwrite;
    site_options.follow_links_out = options.follow_links_out;
    site_options.check_remote = !options.no_verify_remote;
    status = PutSite(fs, target, site_options, progress, report);
#ifdef _WIN32
    stop_signal = CancellingSignal();
#endif
  }
  progress.Clear();
  // Warnings go to stderr, quiet or not, whatever the outcome.
  for (const std::string& warning : report.warnings) {
    std::cerr << "sylvadex-cli: warning: " << ForTerminal(warning) << "\n";
  }
  report.warnings.clear();
  if (!status.ok()) {
    std::cerr << "sylvadex-cli: " << ForTerminal(status.message()) << "\n";
    // Stopped by a signal: the status a shell expects of a program that signal ended.
    return ExitCode(stop_signal != 0 ? Status::Cancelled(status.message()) : status, stop_signal);
  }
  if (!quiet) std::cout << ForTerminal(SitePublishedMessage(target, report)) << "\n";
  return kExitOk;
}

}  // namespace sylvadex
