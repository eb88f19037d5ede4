// The site publish's transport over libcurl: FTP, FTPS and SFTP, a few
// connections at once through one multi handle.

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/text.h"
#include "publish/curl_connection.h"
#include "publish/site_transport.h"

namespace sylvadex {
namespace {

using namespace curl_connection;

// The largest manifest read back from the server; a real one holds a line
// of about a hundred bytes per file.
constexpr std::size_t kManifestLimit = std::size_t{256} << 20;
// The largest folder listing read.
constexpr std::size_t kListingLimit = std::size_t{256} << 20;

// The file at `path` opened for reading, or null with errno set. With
// `no_follow`, a link in place of its last name is refused (ELOOP) rather
// than followed.
std::FILE* OpenToRead(const std::string& path, bool no_follow) {
  if (!no_follow) return std::fopen(path.c_str(), "rb");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return nullptr;
  std::FILE* const file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return file;
}

// Where the site's files go, as addresses and as command paths.
class RemoteLayout {
 public:
  RemoteLayout(const std::string& remote_path, PublishProtocol protocol)
      : folder_(SplitRemoteFolder(remote_path)), sftp_(protocol == PublishProtocol::kSftp) {
    // SFTP paths start at the root, "/~/" at the login folder. FTP changes
    // into each folder in turn from the login folder; "%2F" first starts at
    // the root.
    base_url_ = "/";
    if (sftp_) {
      if (!folder_.absolute) base_url_ += "~/";
    } else if (folder_.absolute) {
      base_url_ += folder_.names.empty() ? "%2F/" : "%2F";
    }
    for (const std::string& name : folder_.names) base_url_ += UrlEncode(name) + "/";
  }

  // The address of a file or, ending in "/", a folder under the remote folder.
  std::string Url(const std::string& path) const {
    std::string url = base_url_;
    std::size_t start = 0;
    while (start < path.size()) {
      std::size_t slash = path.find('/', start);
      if (slash == std::string::npos) {
        url += UrlEncode(path.substr(start));
        break;
      }
      url += UrlEncode(path.substr(start, slash - start)) + "/";
      start = slash + 1;
    }
    return url;
  }

  // The path of a file under the remote folder in a server command given in
  // the login folder (FTP) or anywhere (SFTP).
  std::string CommandPath(const std::string& path) const { return folder_.CommandPrefix() + path; }

  // The server commands for `command` ("*" first: a refusal does not stop).
  std::vector<std::string> Commands(const ServerCommand& command) const {
    const std::string optional = command.optional ? "*" : "";
    const std::string path = CommandPath(command.path);
    switch (command.kind) {
      case ServerCommand::Kind::kRemoveFile:
        return {optional + (sftp_ ? "rm " + SftpQuoted(path) : "DELE " + path)};
      case ServerCommand::Kind::kRemoveFolder:
        return {optional + (sftp_ ? "rmdir " + SftpQuoted(path) : "RMD " + path)};
      case ServerCommand::Kind::kMakeFolder:
        return {optional + (sftp_ ? "mkdir " + SftpQuoted(path) : "MKD " + path)};
      case ServerCommand::Kind::kReplace:
        if (sftp_) return {optional + "rm " + SftpQuoted(path), Rename(command.from, command.path)};
        return {optional + "DELE " + path, "RNFR " + CommandPath(command.from), "RNTO " + path};
    }
    return {};
  }

  // The rename that follows an upload.
  std::vector<std::string> RenameAfterUpload(const std::string& from, const std::string& to) const {
    if (sftp_) return {Rename(from, to)};
    return {"RNFR " + CommandPath(from), "RNTO " + CommandPath(to)};
  }

 private:
  std::string Rename(const std::string& from, const std::string& to) const {
    return "rename " + SftpQuoted(CommandPath(from)) + " " + SftpQuoted(CommandPath(to));
  }

  RemoteFolder folder_;
  bool sftp_;
  std::string base_url_;
};

// What libcurl holds while a job runs.
// The connection goes first (it is the last member), then what libcurl
// read from; the transfer outlives them all.
struct Running {
  SiteJob* job = nullptr;
  ListingStyle style = ListingStyle::kMlsd;
  Transfer transfer;
  std::unique_ptr<std::FILE, FileCloser> file;
  Slist before_list;
  Slist after_list;
  std::unique_ptr<Connection> connection;
};

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Runs jobs over a few connections at once. The connections stay open
// between runs, so the phases of a publish share their logins.
class CurlTransport final : public SiteTransport {
 public:
  CurlTransport(const PublishTarget& target, const PublishHost& host, const PublishLimits& limits,
                int connections)
      : target_(target),
        host_(host),
        limits_(limits),
        layout_(target.remote_path, host.protocol),
        connections_(std::max(1, connections)),
        multi_(curl_multi_init()),
        style_(host.protocol == PublishProtocol::kSftp ? ListingStyle::kList
                                                       : ListingStyle::kMlsd) {
    if (multi_) {
      curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS,
                        static_cast<long>(connections_));
      curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(connections_ + 1));
    }
  }

  // The tick is also called from within libcurl's progress calls, as
  // libcurl may wait a while inside a job (for an FTP server to confirm a
  // file) without returning to the loop.
  void set_tick(std::function<bool()> tick) override { tick_.set(std::move(tick)); }

  bool cancelled() const override { return tick_.cancelled(); }

  bool KeepGoing() override { return Tick(false); }

  bool ListMoreSimply() override {
    if (style_ != ListingStyle::kMlsd) return false;
    style_ = ListingStyle::kList;
    return true;
  }

  bool RenameRefusedOverFile(const SiteJob& job) const override {
    return job.done && job.kind == SiteJob::Kind::kUpload &&
           job.result == SiteJob::Result::kRefused && host_.protocol == PublishProtocol::kSftp;
  }

  bool Run(const std::vector<SiteJob*>& jobs, bool stop_at_failure) override {
    if (!multi_) {
      for (SiteJob* job : jobs) Fail(*job, "the transfer could not be set up");
      return false;
    }
    stop_ = false;
    std::size_t next = 0;
    bool all_ok = true;
    while (next < jobs.size() || !running_.empty()) {
      while (static_cast<int>(running_.size()) < connections_ && next < jobs.size() && !stop_) {
        SiteJob& job = *jobs[next++];
        if (!Start(job)) {
          all_ok = false;
          if (stop_at_failure) stop_ = true;
        }
      }
      if (running_.empty()) break;
      int still_running = 0;
      curl_multi_perform(multi_.get(), &still_running);
      int queued = 0;
      bool finished = false;
      while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        char* private_data = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &private_data);
        SiteJob* const job = reinterpret_cast<SiteJob*>(private_data);
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(multi_.get(), message->easy_handle);
        finished = true;
        Finish(*job, code);
        if (job->result != SiteJob::Result::kOk && !RenameRefusedOverFile(*job)) {
          all_ok = false;
          if (stop_at_failure) stop_ = true;
        }
      }
      // A job that finished is shown at once.
      if (!Tick(finished)) stop_ = true;
      if (!running_.empty()) curl_multi_poll(multi_.get(), nullptr, 0, 100, nullptr);
    }
    Tick(true);
    return all_ok && !tick_.cancelled();
  }

 private:
  // Asks the tick whether to go on: when `now`, or once 100 ms have passed
  // since it was last asked. False once the publish is cancelled, and from
  // then on.
  bool Tick(bool now) {
    const bool go_on = tick_.Ask(now, [this] {
      for (auto& [job, running] : running_) job->uploaded = running->transfer.uploaded;
    });
    if (!go_on) stop_ = true;
    return go_on;
  }

  void Fail(SiteJob& job, std::string reason, StatusKind kind = StatusKind::kFailed) {
    running_.erase(&job);
    job.done = true;
    job.result = SiteJob::Result::kFailed;
    job.failure = Status::Failure(kind, std::move(reason));
  }

  // A job whose server commands could not be built (see MakeSlist).
  bool Refuse(SiteJob& job) {
    Fail(job, "the server commands for '" + job.shown_path +
                  "' were not sent: a name in them holds a line break or a NUL character");
    return false;
  }

  bool Start(SiteJob& job) {
    job.ClearOutcome();
    auto owned = std::make_unique<Running>();
    Running& run = *owned;
    running_[&job] = std::move(owned);
    run.job = &job;
    run.style = style_;
    run.transfer.stall_ms = limits_.stall_timeout_s * 1000;
    run.transfer.cancel = &stop_;
    run.transfer.progress = &in_transfer_tick_;
    run.connection = std::make_unique<Connection>(target_, host_, limits_, &run.transfer);
    CURL* curl = run.connection->get();
    if (curl == nullptr) {
      Fail(job, "the transfer could not be set up");
      return false;
    }
    std::string url_path = "/";
    std::vector<std::string> before;
    std::vector<std::string> after;
    switch (job.kind) {
      case SiteJob::Kind::kUpload:
        url_path = layout_.Url(job.path);
        after = layout_.RenameAfterUpload(job.path, job.rename_to);
        break;
      case SiteJob::Kind::kFetch:
      case SiteJob::Kind::kList:
        url_path = layout_.Url(job.path);
        break;
      case SiteJob::Kind::kCommands:
        for (const ServerCommand& command : job.commands) {
          for (std::string& line : layout_.Commands(command)) before.push_back(std::move(line));
        }
        break;
    }
    curl_easy_setopt(curl, CURLOPT_PRIVATE, &job);
    curl_easy_setopt(curl, CURLOPT_URL, run.connection->Url(url_path).c_str());
    if (host_.protocol != PublishProtocol::kSftp) {
      // Every path goes to the server whole, from the login folder: no
      // changing of folders between files, and server commands on a
      // connection that is used again still start where they expect.
      curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    }
    if (!before.empty()) {
      run.before_list = MakeSlist(before);
      if (!run.before_list) return Refuse(job);
      curl_easy_setopt(curl, CURLOPT_QUOTE, run.before_list.get());
    }
    if (!after.empty()) {
      run.after_list = MakeSlist(after);
      if (!run.after_list) return Refuse(job);
      curl_easy_setopt(curl, CURLOPT_POSTQUOTE, run.after_list.get());
    }
    switch (job.kind) {
      case SiteJob::Kind::kUpload:
        if (job.memory.empty() && !job.local_file.empty()) {
          run.file.reset(OpenToRead(job.local_file, job.no_follow));
          if (!run.file && job.no_follow && errno == ELOOP) {
            Fail(job,
                 "the file '" + job.local_file +
                     "' became a symbolic link after the site was read; it is not followed",
                 StatusKind::kDenied);
            return false;
          }
          if (!run.file) {
            const int error = errno;
            Fail(job, "the file '" + job.local_file + "' cannot be read: " + SystemReason(error),
                 KindOfSystemError(error));
            return false;
          }
          run.transfer.file = run.file.get();
        } else {
          run.transfer.memory = &job.memory;
        }
        run.transfer.total = job.size;
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadChunk);
        curl_easy_setopt(curl, CURLOPT_READDATA, &run.transfer);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(job.size));
        break;
      case SiteJob::Kind::kFetch:
      case SiteJob::Kind::kList:
        run.transfer.received = &job.received;
        run.transfer.receive_limit =
            job.kind == SiteJob::Kind::kFetch ? kManifestLimit : kListingLimit;
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ReceiveChunk);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &run.transfer);
        if (job.kind == SiteJob::Kind::kList) {
          if (job.names_only) {
            curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 1L);
          } else {
            SetUpListing(curl, host_, run.style);
          }
        }
        break;
      case SiteJob::Kind::kCommands:
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        break;
    }
    if (curl_multi_add_handle(multi_.get(), curl) != CURLM_OK) {
      Fail(job, "the transfer could not be set up");
      return false;
    }
    job.started = true;
    return true;
  }

  void Finish(SiteJob& job, CURLcode code) {
    const auto found = running_.find(&job);
    if (found == running_.end()) return;
    std::unique_ptr<Running> run = std::move(found->second);
    running_.erase(found);
    job.done = true;
    job.uploaded = run->transfer.uploaded;
    job.last_reply = run->transfer.last_reply;
    if (code == CURLE_OK) {
      job.result = SiteJob::Result::kOk;
      if (job.kind == SiteJob::Kind::kList) {
        if (job.names_only) {
          job.names = ListedNames(job.received);
        } else {
          job.listing = ParseListing(job.received, run->style);
        }
        job.received = std::string();
      }
    } else {
      if (job.kind == SiteJob::Kind::kFetch &&
          (code == CURLE_REMOTE_FILE_NOT_FOUND || code == CURLE_FTP_COULDNT_RETR_FILE)) {
        job.result = SiteJob::Result::kMissing;
      } else if (job.kind == SiteJob::Kind::kList &&
                 ListingFolderMissing(code, run->transfer, host_)) {
        job.result = SiteJob::Result::kMissing;
      } else if (code == CURLE_QUOTE_ERROR) {
        job.result = SiteJob::Result::kRefused;
      } else {
        job.result = SiteJob::Result::kFailed;
      }
      job.listing_unknown = job.kind == SiteJob::Kind::kList && !job.names_only &&
                            ListingCommandUnknown(run->transfer.last_reply);
      PublishTarget shown = target_;
      if (!job.local_file.empty()) shown.local_file = job.local_file;
      shown.remote_name = job.remote_name.empty() ? job.shown_path : job.remote_name;
      if (run->transfer.receive_overflow) {
        job.failure = Status::Failure("the server sent more than this program reads for '" +
                                      job.shown_path + "'");
      } else if (code == CURLE_ABORTED_BY_CALLBACK && run->transfer.cancelled &&
                 !tick_.cancelled()) {
        job.abandoned = true;
        job.failure = Status::Cancelled("abandoned because another transfer failed");
      } else {
        job.failure = Status::Failure(KindOf(code, run->transfer, host_),
                                      Reason(code, *run->connection, run->transfer, shown, host_));
      }
    }
  }

  const PublishTarget target_;
  const PublishHost host_;
  const PublishLimits limits_;
  const RemoteLayout layout_;
  const int connections_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  ListingStyle style_;
  std::unordered_map<SiteJob*, std::unique_ptr<Running>> running_;
  std::atomic<bool> stop_{false};
  TransportTick tick_;
  // The tick, asked from libcurl's progress calls.
  const PublishProgress in_transfer_tick_ = [this](std::uint64_t, std::uint64_t) {
    return Tick(false) ? PublishProgressAction::kContinue : PublishProgressAction::kCancel;
  };
};

}  // namespace

Status MakeSiteTransport(const PublishTarget& target, const PublishHost& host,
                         const PublishLimits& limits, int connections,
                         std::unique_ptr<SiteTransport>& transport) {
  GlobalInitOnce();
  transport = std::make_unique<CurlTransport>(target, host, limits, connections);
  return Status::Ok();
}

}  // namespace sylvadex
