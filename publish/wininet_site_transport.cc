// The site publish's transport on Windows: plain FTP through WinINet, the
// system's own FTP client, one connection at a time. FTPS and SFTP have no
// system library there and are refused.

#include <windows.h>
// windows.h first: wininet.h needs its types.
#include <wininet.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "os/windows/windows_text.h"
#include "publish/publisher.h"
#include "publish/server_words.h"
#include "publish/site_transport.h"

namespace sylvadex {
namespace {

using namespace server_words;

// The largest manifest read back from the server.
constexpr std::size_t kManifestLimit = std::size_t{256} << 20;
// An upload goes in pieces of this size: progress and a cancel are heard
// between them.
constexpr DWORD kChunk = 64 * 1024;

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~InternetHandle() { Close(); }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Reset(HINTERNET handle = nullptr) {
    Close();
    handle_ = handle;
  }
  // Closes the handle; for a file being stored, this ends the transfer,
  // and false says the server did not take it.
  bool Close() {
    if (handle_ == nullptr) return true;
    const BOOL closed = InternetCloseHandle(handle_);
    handle_ = nullptr;
    return closed != FALSE;
  }

 private:
  HINTERNET handle_;
};

// The server's last reply on this thread, its last line only, trimmed. A
// first try with room for any usual reply; the length asked for otherwise.
std::string LastReply() {
  DWORD error = 0;
  std::wstring text(4096, L'\0');
  auto length = static_cast<DWORD>(text.size());
  if (!InternetGetLastResponseInfoW(&error, text.data(), &length)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length == 0) return {};
    text.assign(length + 1, L'\0');
    length = static_cast<DWORD>(text.size());
    if (!InternetGetLastResponseInfoW(&error, text.data(), &length)) return {};
  }
  text.resize(std::min<std::size_t>(length, text.size()));
  std::string reply = Utf8FromWide(text);
  while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r' || reply.back() == ' ' ||
                            reply.back() == '\0')) {
    reply.pop_back();
  }
  const std::size_t line = reply.find_last_of("\r\n");
  if (line != std::string::npos) reply.erase(0, line + 1);
  return Trim(reply);
}

// The text of a WinINet error: its own messages live in wininet.dll.
std::string InternetReason(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"wininet.dll"), error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return SystemReason(error);
  std::string text = Utf8FromWide(std::wstring_view(buffer, length));
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

// What went wrong with a call, as the error and the server's reply tell.
struct Failure {
  DWORD error = 0;
  std::string reply;
};

Failure LastFailure() { return Failure{GetLastError(), LastReply()}; }

bool IsRefusalReply(const std::string& reply) {
  return reply.size() >= 3 && (reply[0] == '4' || reply[0] == '5');
}

class WinInetTransport final : public SiteTransport {
 public:
  WinInetTransport(const PublishTarget& target, const PublishHost& host,
                   const PublishLimits& limits)
      : target_(target),
        host_(host),
        limits_(limits),
        folder_(SplitRemoteFolder(target.remote_path)) {}

  void set_tick(std::function<bool()> tick) override { tick_.set(std::move(tick)); }
  bool cancelled() const override { return tick_.cancelled(); }
  bool KeepGoing() override { return Tick(false); }
  // WinINet reads the folder listing itself; there is no other to fall back on.
  bool ListMoreSimply() override { return false; }
  // An FTP server renames over a file.
  bool RenameRefusedOverFile(const SiteJob&) const override { return false; }

  bool Run(const std::vector<SiteJob*>& jobs, bool stop_at_failure) override {
    bool all_ok = true;
    for (SiteJob* job : jobs) {
      if (tick_.cancelled() || (stop_at_failure && !all_ok)) break;
      job->ClearOutcome();
      RunOne(*job);
      job->done = true;
      if (!job->ok()) all_ok = false;
      if (!Tick(true)) break;
    }
    Tick(true);
    return all_ok && !tick_.cancelled();
  }

 private:
  bool Tick(bool now) { return tick_.Ask(now); }

  // The path of `path` under the remote folder as the server takes it:
  // absolute, from the login folder the server named (or its root), in
  // UTF-8. Names go to the server through WinINet's byte-string calls, which
  // send the bytes as they are: its UTF-16 calls would send them in the
  // system's ANSI code page, which a server reading UTF-8 (as the Linux
  // build sends them) takes for other names.
  std::string ServerPath(const std::string& path) const {
    return (folder_.absolute ? std::string() : login_folder_) + folder_.CommandPrefix() + path;
  }

  void Fail(SiteJob& job, StatusKind kind, std::string reason,
            SiteJob::Result result = SiteJob::Result::kFailed) {
    job.result = result;
    job.failure = Status::Failure(kind, std::move(reason));
  }

  // A failure of the connection or of a command, in the words the Linux
  // transport uses; `what` says what the server refused ("to store the
  // file in the login folder").
  void FailWith(SiteJob& job, const Failure& failure, const std::string& what) {
    job.last_reply = failure.reply;
    const std::string said =
        failure.reply.empty() ? "" : " (the server said: " + failure.reply + ")";
    switch (failure.error) {
      case ERROR_INTERNET_NAME_NOT_RESOLVED:
        return Fail(job, StatusKind::kNetwork, "the host was not found");
      case ERROR_INTERNET_CANNOT_CONNECT:
        return Fail(job, StatusKind::kNetwork, "cannot connect: the connection was refused");
      case ERROR_INTERNET_TIMEOUT:
        return Fail(job, StatusKind::kNetwork, "the connection timed out");
      case ERROR_INTERNET_CONNECTION_ABORTED:
      case ERROR_INTERNET_CONNECTION_RESET:
      case ERROR_FTP_DROPPED:
        return Fail(
            job, StatusKind::kNetwork,
            "the connection was lost during the transfer (" + InternetReason(failure.error) + ")");
      case ERROR_INTERNET_LOGIN_FAILURE:
        return Fail(job, StatusKind::kDenied,
                    "the login was refused for user '" +
                        (target_.user.empty() ? std::string("anonymous") : target_.user) + "'" +
                        said);
      default:
        break;
    }
    if (IsRefusalReply(failure.reply)) {
      if (failure.reply.compare(0, 3, "530") == 0 && !logged_in_) {
        return Fail(job, StatusKind::kDenied,
                    "the login was refused for user '" +
                        (target_.user.empty() ? std::string("anonymous") : target_.user) + "'" +
                        said);
      }
      const FtpRefusal refusal = MeaningOfFtpReply(failure.reply);
      if (refusal.named)
        return Fail(job, refusal.kind, refusal.condition + ": the server refused " + what + said);
      return Fail(job, StatusKind::kFailed, "the server refused " + what + said);
    }
    return Fail(job, StatusKind::kFailed, InternetReason(failure.error) + said);
  }

  // The session and the login, made once and kept for the publish.
  bool Connect(SiteJob& job) {
    if (connection_) return true;
    if (!session_) {
      session_.Reset(InternetOpenW(L"Sylvadex", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
      if (!session_) {
        FailWith(job, LastFailure(), "the connection");
        return false;
      }
      DWORD connect_ms = static_cast<DWORD>(limits_.connect_timeout_ms);
      DWORD stall_ms = static_cast<DWORD>(limits_.stall_timeout_s * 1000);
      InternetSetOptionW(session_.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &connect_ms,
                         sizeof connect_ms);
      for (const DWORD option :
           {DWORD{INTERNET_OPTION_SEND_TIMEOUT}, DWORD{INTERNET_OPTION_RECEIVE_TIMEOUT},
            DWORD{INTERNET_OPTION_DATA_SEND_TIMEOUT},
            DWORD{INTERNET_OPTION_DATA_RECEIVE_TIMEOUT}}) {
        InternetSetOptionW(session_.get(), option, &stall_ms, sizeof stall_ms);
      }
    }
    std::string name = host_.name;
    if (name.size() > 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
    const auto port =
        static_cast<INTERNET_PORT>(host_.port != 0 ? host_.port : INTERNET_DEFAULT_FTP_PORT);
    // The login as the Linux build sends it: UTF-8 bytes.
    connection_.Reset(InternetConnectA(
        session_.get(), name.c_str(), port, target_.user.empty() ? nullptr : target_.user.c_str(),
        target_.password.empty() ? nullptr : target_.password.c_str(), INTERNET_SERVICE_FTP,
        INTERNET_FLAG_PASSIVE, 0));
    if (!connection_) {
      FailWith(job, LastFailure(), "the login");
      return false;
    }
    logged_in_ = true;
    // Paths go to the server whole, from the login folder, so that a
    // listing can change into its folder (WinINet lists the current folder
    // alone faithfully) without moving the others.
    std::string current(MAX_PATH + 1, '\0');
    auto length = static_cast<DWORD>(current.size());
    if (!FtpGetCurrentDirectoryA(connection_.get(), current.data(), &length)) {
      FailWith(job, LastFailure(), "to name the login folder");
      connection_.Reset();
      return false;
    }
    login_folder_ = current.c_str();
    if (login_folder_.empty() || login_folder_.back() != '/') login_folder_ += '/';
    return true;
  }

  void RunOne(SiteJob& job) {
    if (!Connect(job)) return;
    job.started = true;
    switch (job.kind) {
      case SiteJob::Kind::kUpload:
        return Upload(job);
      case SiteJob::Kind::kFetch:
        return Fetch(job);
      case SiteJob::Kind::kList:
        return List(job);
      case SiteJob::Kind::kCommands:
        for (const ServerCommand& command : job.commands) {
          if (!Command(job, command)) return;
        }
        return;
    }
  }

  // The local file to send, or an invalid handle with the job failed.
  HANDLE OpenLocal(SiteJob& job) {
    std::wstring path;
    DWORD error = LongPath(job.local_file, path);
    if (error == 0) {
      const DWORD flags =
          FILE_FLAG_SEQUENTIAL_SCAN | (job.no_follow ? FILE_FLAG_OPEN_REPARSE_POINT : DWORD{0});
      HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, flags, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION information;
        if (job.no_follow && GetFileInformationByHandle(file, &information) &&
            (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
          CloseHandle(file);
          Fail(job, StatusKind::kDenied,
               "the file '" + job.local_file +
                   "' became a symbolic link after the site was read; it is not followed");
          return INVALID_HANDLE_VALUE;
        }
        return file;
      }
      error = GetLastError();
    }
    Fail(job, error == ERROR_ACCESS_DENIED ? StatusKind::kDenied : StatusKind::kNotFound,
         "the file '" + job.local_file + "' cannot be read: " + SystemReason(error));
    return INVALID_HANDLE_VALUE;
  }

  void Upload(SiteJob& job) {
    const bool from_file = job.memory.empty() && !job.local_file.empty();
    ScopedHandle local(from_file ? OpenLocal(job) : INVALID_HANDLE_VALUE);
    if (from_file && !local.valid()) return;
    const std::string folder = ShownFolder(target_.remote_path);
    InternetHandle remote(FtpOpenFileA(connection_.get(), ServerPath(job.path).c_str(),
                                       GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 0));
    if (!remote) return FailWith(job, LastFailure(), "to store the file in " + folder);
    std::vector<char> buffer(kChunk);
    std::size_t memory_at = 0;
    for (;;) {
      DWORD got = 0;
      if (local.valid()) {
        if (!ReadFile(local.get(), buffer.data(), kChunk, &got, nullptr)) {
          const DWORD error = GetLastError();
          return Fail(job, StatusKind::kFailed,
                      "the file '" + job.local_file + "' cannot be read: " + SystemReason(error));
        }
      } else {
        got = static_cast<DWORD>(std::min<std::size_t>(kChunk, job.memory.size() - memory_at));
        std::copy_n(job.memory.data() + memory_at, got, buffer.data());
        memory_at += got;
      }
      if (got == 0) break;
      DWORD written = 0;
      for (DWORD at = 0; at < got; at += written) {
        if (!InternetWriteFile(remote.get(), buffer.data() + at, got - at, &written) ||
            written == 0) {
          return FailWith(job, LastFailure(), "to store the file in " + folder);
        }
      }
      job.uploaded += got;
      if (!Tick(false)) {
        // Closing the handle ends the data connection: the server keeps
        // what it got under the temporary name, which the caller removes.
        return Fail(job, StatusKind::kCancelled, "cancelled");
      }
    }
    // The server confirms the file once the data connection is closed.
    if (!remote.Close()) return FailWith(job, LastFailure(), "to store the file in " + folder);
    if (!FtpRenameFileA(connection_.get(), ServerPath(job.path).c_str(),
                        ServerPath(job.rename_to).c_str())) {
      return FailWith(job, LastFailure(),
                      "to rename the uploaded file to '" + job.remote_name + "'");
    }
  }

  void Fetch(SiteJob& job) {
    InternetHandle remote(FtpOpenFileA(connection_.get(), ServerPath(job.path).c_str(),
                                       GENERIC_READ,
                                       FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD, 0));
    if (!remote) {
      const Failure failure = LastFailure();
      FailWith(job, failure, "to send the file '" + job.shown_path + "'");
      // The file is not there (or the folder is not): "550" to RETR.
      if (failure.reply.compare(0, 3, "550") == 0 ||
          failure.error == ERROR_INTERNET_ITEM_NOT_FOUND || failure.error == ERROR_FILE_NOT_FOUND) {
        job.result = SiteJob::Result::kMissing;
      }
      return;
    }
    std::vector<char> buffer(kChunk);
    for (;;) {
      DWORD got = 0;
      if (!InternetReadFile(remote.get(), buffer.data(), kChunk, &got)) {
        return FailWith(job, LastFailure(), "to send the file '" + job.shown_path + "'");
      }
      if (got == 0) break;
      if (job.received.size() + got > kManifestLimit) {
        return Fail(job, StatusKind::kFailed,
                    "the server sent more than this program reads for '" + job.shown_path + "'");
      }
      job.received.append(buffer.data(), got);
      if (!Tick(false)) return Fail(job, StatusKind::kCancelled, "cancelled");
    }
  }

  // Whether a listing that gave no (more) names ended well: "no more
  // files", or (as Wine's WinINet tells an empty folder) no error at all
  // after the server confirmed the listing.
  static bool ListingEnded(const Failure& failure) {
    return failure.error == ERROR_NO_MORE_FILES ||
           (failure.error == ERROR_SUCCESS && !IsRefusalReply(failure.reply));
  }

  void List(SiteJob& job) {
    // WinINet reads a pattern into the last name of a path it lists: the
    // folder is made current and listed whole.
    std::string folder = ServerPath(job.path);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string shown = ShownFolder(folder);
    if (!FtpSetCurrentDirectoryA(connection_.get(), folder.c_str())) {
      const Failure failure = LastFailure();
      FailWith(job, failure, "to list " + shown);
      // A folder that is not there: "550" to the change of folder.
      if (IsRefusalReply(failure.reply) &&
          (failure.reply.compare(0, 3, "550") == 0 || ReplySaysNotFound(failure.reply)) &&
          !ReplySaysPermission(failure.reply)) {
        job.result = SiteJob::Result::kMissing;
      }
      return;
    }
    WIN32_FIND_DATAA found;
    InternetHandle find(
        FtpFindFirstFileA(connection_.get(), nullptr, &found, INTERNET_FLAG_RELOAD, 0));
    if (!find) {
      const Failure failure = LastFailure();
      if (ListingEnded(failure)) return;  // an empty folder
      return FailWith(job, failure, "to list " + shown);
    }
    std::size_t taken = 0;
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      if (!IsListedName(name) || taken == kListingMaxEntries) {
        job.listing.complete = false;
        continue;
      }
      ++taken;
      if (job.names_only) {
        job.names.insert(name);
        continue;
      }
      ListedEntry& entry = job.listing.entries[name];
      entry.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      entry.plain_file = !entry.folder;
      entry.size_known = entry.plain_file;
      entry.size = (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
    } while (InternetFindNextFileA(find.get(), &found));
    const Failure end = LastFailure();
    if (!ListingEnded(end)) {
      job.listing = FolderListing();
      job.names.clear();
      FailWith(job, end, "to list " + shown);
    }
  }

  // One command; false when its refusal ends the job.
  bool Command(SiteJob& job, const ServerCommand& command) {
    const std::string path = ServerPath(command.path);
    BOOL done = FALSE;
    std::string what;
    switch (command.kind) {
      case ServerCommand::Kind::kRemoveFile:
        done = FtpDeleteFileA(connection_.get(), path.c_str());
        what = "to remove the file '" + command.path + "'";
        break;
      case ServerCommand::Kind::kRemoveFolder:
        done = FtpRemoveDirectoryA(connection_.get(), path.c_str());
        what = "to remove the folder '" + command.path + "'";
        break;
      case ServerCommand::Kind::kMakeFolder:
        done = FtpCreateDirectoryA(connection_.get(), path.c_str());
        what = "to make the folder '" + command.path + "'";
        break;
      case ServerCommand::Kind::kReplace:
        FtpDeleteFileA(connection_.get(), path.c_str());
        done = FtpRenameFileA(connection_.get(), ServerPath(command.from).c_str(), path.c_str());
        what = "to rename the uploaded file to '" + command.path + "'";
        break;
    }
    if (done) return true;
    const Failure failure = LastFailure();
    job.last_reply = failure.reply;
    // A refusal (the server answered) of an optional command is no reason
    // to stop; a lost connection is.
    const bool refused = IsRefusalReply(failure.reply) ||
                         failure.error == ERROR_INTERNET_EXTENDED_ERROR ||
                         failure.error == ERROR_INTERNET_ITEM_NOT_FOUND;
    if (refused && command.optional) return true;
    FailWith(job, failure, what);
    if (refused) job.result = SiteJob::Result::kRefused;
    return false;
  }

  const PublishTarget target_;
  const PublishHost host_;
  const PublishLimits limits_;
  const RemoteFolder folder_;
  // The connection is closed before the session it belongs to.
  InternetHandle session_;
  InternetHandle connection_;
  bool logged_in_ = false;
  std::string login_folder_;  // as the server named it, ending in "/"
  TransportTick tick_;
};

}  // namespace

Status MakeSiteTransport(const PublishTarget& target, const PublishHost& host,
                         const PublishLimits& limits, int,
                         std::unique_ptr<SiteTransport>& transport) {
  if (Status available = ProtocolAvailable(host); !available.ok()) return available;
  transport = std::make_unique<WinInetTransport>(target, host, limits);
  return Status::Ok();
}

}  // namespace sylvadex
