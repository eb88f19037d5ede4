#include "publish/site_publisher.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/text.h"
#include "publish/curl_connection.h"
#include "publish/manifest.h"
#include "publish/publish_plan.h"
#include "publish/site_files.h"

namespace sylvadex {
namespace {

using namespace curl_connection;

// The largest manifest read back from the server; a real one holds a line
// of about a hundred bytes per file.
constexpr std::size_t kManifestLimit = std::size_t{256} << 20;
// The largest folder listing read.
constexpr std::size_t kListingLimit = std::size_t{256} << 20;
// The file a site file goes up as before it is renamed into place. The name
// is fixed, so an upload cut short is overwritten by the next publish rather
// than left behind as litter under a new name each time.
std::string TemporaryName(const std::string& name) { return "." + name + ".sylvadex-upload"; }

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

// One transfer: an upload (from a file or from memory), a download into
// memory, a folder listing, or server commands alone.
struct Job {
  enum class Kind { kUpload, kFetch, kList, kCommands };
  Kind kind = Kind::kCommands;
  std::string url_path;    // after the host, encoded
  std::string local_file;  // an upload from this file...
  bool no_follow = false;  // ...refused if its last name has become a link
  std::string memory;      // ...or from this text
  std::uint64_t size = 0;
  std::vector<std::string> before;  // commands before the transfer
  std::vector<std::string> after;   // commands after it (the rename)
  std::string shown_path;           // for messages
  std::string remote_name;          // the name the upload is renamed to
  // A listing: with sizes in this style, or (names_only) the names alone.
  ListingStyle listing_style = ListingStyle::kMlsd;
  bool names_only = false;

  // The outcome.
  bool started = false;  // handed to libcurl: an upload may have begun on the server
  bool done = false;
  CURLcode code = CURLE_OK;
  std::string received;
  // Why it failed, in plain words, and the kind of failure; kCancelled when
  // it was abandoned because another transfer of the run failed (or the
  // user cancelled).
  Status failure = Status::Ok();
  bool abandoned = false;  // cut short because another transfer of the run failed
  Transfer transfer;

  // What libcurl holds while the job runs.
  std::unique_ptr<Connection> connection;
  std::unique_ptr<std::FILE, FileCloser> file;
  Slist before_list;
  Slist after_list;
};

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Runs jobs over a few connections at once. The connections stay open
// between runs, so the phases of a publish share their logins.
class TransferPool {
 public:
  TransferPool(const PublishTarget& target, const PublishHost& host, const PublishLimits& limits,
               int connections)
      : target_(target),
        host_(host),
        limits_(limits),
        connections_(std::max(1, connections)),
        multi_(curl_multi_init()) {
    if (multi_) {
      curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS,
                        static_cast<long>(connections_));
      curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, static_cast<long>(connections_ + 1));
    }
  }

  // Called about ten times a second while jobs run, and whenever jobs have
  // finished; returning false cancels. It is also called from within
  // libcurl's progress calls, as libcurl may wait a while inside a job (for
  // an FTP server to confirm a file) without returning to the loop.
  void set_tick(std::function<bool()> tick) { tick_ = std::move(tick); }

  bool cancelled() const { return user_cancelled_; }

  // For long work between runs: asks the tick, at most ten times a second,
  // whether to go on. False once the publish is cancelled.
  bool KeepGoing() { return Tick(false); }

  // Runs `jobs`. With stop_at_failure, the first failure ends the run: no
  // job starts after it and those running are abandoned. Returns false when
  // a job failed or the run was cancelled.
  bool Run(const std::vector<Job*>& jobs, bool stop_at_failure) {
    if (!multi_) {
      for (Job* job : jobs) Fail(*job, "the transfer could not be set up");
      return false;
    }
    stop_ = false;
    std::size_t next = 0;
    int running = 0;
    bool all_ok = true;
    while (next < jobs.size() || running > 0) {
      while (running < connections_ && next < jobs.size() && !stop_) {
        Job& job = *jobs[next++];
        if (Start(job)) {
          ++running;
        } else {
          all_ok = false;
          if (stop_at_failure) stop_ = true;
        }
      }
      if (running == 0) break;
      int still_running = 0;
      curl_multi_perform(multi_.get(), &still_running);
      int queued = 0;
      bool finished = false;
      while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        char* private_data = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &private_data);
        Job* job = reinterpret_cast<Job*>(private_data);
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(multi_.get(), message->easy_handle);
        --running;
        finished = true;
        Finish(*job, code);
        if (job->code != CURLE_OK && !IsSftpRenameRefusal(*job)) {
          all_ok = false;
          if (stop_at_failure) stop_ = true;
        }
      }
      // A job that finished is shown at once.
      if (!Tick(finished)) stop_ = true;
      if (running > 0) curl_multi_poll(multi_.get(), nullptr, 0, 100, nullptr);
    }
    Tick(true);
    return all_ok && !user_cancelled_;
  }

  // An SFTP upload whose rename was refused because a file of the final
  // name exists (an SFTP version 3 server such as OpenSSH will not rename
  // over a file): the new file is complete under its temporary name.
  bool IsSftpRenameRefusal(const Job& job) const {
    return job.kind == Job::Kind::kUpload && job.code == CURLE_QUOTE_ERROR &&
           host_.protocol == PublishProtocol::kSftp;
  }

 private:
  // Asks the tick whether to go on: when `now`, or once 100 ms have passed
  // since it was last asked. False once the publish is cancelled, and from
  // then on.
  bool Tick(bool now) {
    if (user_cancelled_) return false;
    if (!tick_) return true;
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - last_tick_ < std::chrono::milliseconds(100)) return true;
    last_tick_ = time;
    if (!tick_()) {
      user_cancelled_ = true;
      stop_ = true;
    }
    return !user_cancelled_;
  }

  void Fail(Job& job, std::string reason, StatusKind kind = StatusKind::kFailed) {
    job.done = true;
    job.code = CURLE_FAILED_INIT;
    job.failure = Status::Failure(kind, std::move(reason));
  }

  // A job whose server commands could not be built (see MakeSlist).
  bool Refuse(Job& job) {
    job.connection.reset();
    Fail(job, "the server commands for '" + job.shown_path +
                  "' were not sent: a name in them holds a line break or a NUL character");
    return false;
  }

  bool Start(Job& job) {
    job.started = false;
    job.done = false;
    job.received.clear();
    job.failure = Status::Ok();
    job.abandoned = false;
    job.transfer = Transfer();
    job.transfer.stall_ms = limits_.stall_timeout_s * 1000;
    job.transfer.cancel = &stop_;
    job.transfer.progress = &in_transfer_tick_;
    job.connection = std::make_unique<Connection>(target_, host_, limits_, &job.transfer);
    CURL* curl = job.connection->get();
    if (curl == nullptr) {
      Fail(job, "the transfer could not be set up");
      return false;
    }
    curl_easy_setopt(curl, CURLOPT_PRIVATE, &job);
    curl_easy_setopt(curl, CURLOPT_URL, job.connection->Url(job.url_path).c_str());
    if (host_.protocol != PublishProtocol::kSftp) {
      // Every path goes to the server whole, from the login folder: no
      // changing of folders between files, and server commands on a
      // connection that is used again still start where they expect.
      curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    }
    if (!job.before.empty()) {
      job.before_list = MakeSlist(job.before);
      if (!job.before_list) return Refuse(job);
      curl_easy_setopt(curl, CURLOPT_QUOTE, job.before_list.get());
    }
    if (!job.after.empty()) {
      job.after_list = MakeSlist(job.after);
      if (!job.after_list) return Refuse(job);
      curl_easy_setopt(curl, CURLOPT_POSTQUOTE, job.after_list.get());
    }
    switch (job.kind) {
      case Job::Kind::kUpload:
        if (job.memory.empty() && !job.local_file.empty()) {
          job.file.reset(OpenToRead(job.local_file, job.no_follow));
          if (!job.file && job.no_follow && errno == ELOOP) {
            Fail(job,
                 "the file '" + job.local_file +
                     "' became a symbolic link after the site was read; it is not followed",
                 StatusKind::kDenied);
            return false;
          }
          if (!job.file) {
            const int error = errno;
            Fail(job, "the file '" + job.local_file + "' cannot be read: " + SystemReason(error),
                 KindOfSystemError(error));
            return false;
          }
          job.transfer.file = job.file.get();
        } else {
          job.transfer.memory = &job.memory;
        }
        job.transfer.total = job.size;
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadChunk);
        curl_easy_setopt(curl, CURLOPT_READDATA, &job.transfer);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(job.size));
        break;
      case Job::Kind::kFetch:
      case Job::Kind::kList:
        job.transfer.received = &job.received;
        job.transfer.receive_limit = job.kind == Job::Kind::kFetch ? kManifestLimit : kListingLimit;
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ReceiveChunk);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &job.transfer);
        if (job.kind == Job::Kind::kList) {
          if (job.names_only) {
            curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 1L);
          } else {
            SetUpListing(curl, host_, job.listing_style);
          }
        }
        break;
      case Job::Kind::kCommands:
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

  void Finish(Job& job, CURLcode code) {
    job.done = true;
    job.code = code;
    if (code != CURLE_OK) {
      PublishTarget shown = target_;
      if (!job.local_file.empty()) shown.local_file = job.local_file;
      shown.remote_name = job.remote_name.empty() ? job.shown_path : job.remote_name;
      if (job.transfer.receive_overflow) {
        job.failure = Status::Failure("the server sent more than this program reads for '" +
                                      job.shown_path + "'");
      } else if (code == CURLE_ABORTED_BY_CALLBACK && job.transfer.cancelled && !user_cancelled_) {
        job.abandoned = true;
        job.failure = Status::Cancelled("abandoned because another transfer failed");
      } else {
        job.failure = Status::Failure(KindOf(code, job.transfer, host_),
                                      Reason(code, *job.connection, job.transfer, shown, host_));
      }
    }
    job.connection.reset();
    job.file.reset();
    job.before_list.reset();
    job.after_list.reset();
  }

  const PublishTarget& target_;
  const PublishHost host_;
  const PublishLimits limits_;
  const int connections_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  std::atomic<bool> stop_{false};
  bool user_cancelled_ = false;
  std::function<bool()> tick_;
  std::chrono::steady_clock::time_point last_tick_ = std::chrono::steady_clock::now();
  // The tick, asked from libcurl's progress calls.
  const PublishProgress in_transfer_tick_ = [this](std::uint64_t, std::uint64_t) {
    return Tick(false) ? PublishProgressAction::kContinue : PublishProgressAction::kCancel;
  };
};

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

  std::string Remove(const std::string& path) const {
    // "*": a file that is already gone is no reason to stop.
    return sftp_ ? "*rm " + SftpQuoted(CommandPath(path)) : "*DELE " + CommandPath(path);
  }
  // Not optional: the caller needs the folder gone.
  std::string RemoveFolder(const std::string& path) const {
    return sftp_ ? "rmdir " + SftpQuoted(CommandPath(path)) : "RMD " + CommandPath(path);
  }
  std::string MakeFolder(const std::string& path) const {
    return sftp_ ? "*mkdir " + SftpQuoted(CommandPath(path)) : "*MKD " + CommandPath(path);
  }
  std::string Rename(const std::string& from, const std::string& to) const {
    return "rename " + SftpQuoted(CommandPath(from)) + " " + SftpQuoted(CommandPath(to));
  }

  // An upload of `path` under its temporary name, renamed into place after.
  Job Upload(const std::string& path) const {
    const auto [folder, name] = SplitSitePath(path);
    Job job;
    job.kind = Job::Kind::kUpload;
    job.url_path = Url(folder + TemporaryName(name));
    job.shown_path = path;
    job.remote_name = name;
    if (sftp_) {
      job.after = {Rename(folder + TemporaryName(name), path)};
    } else {
      job.after = {"RNFR " + CommandPath(folder + TemporaryName(name)),
                   "RNTO " + CommandPath(path)};
    }
    return job;
  }

  // For SFTP: the old file out of the way, then the new one in.
  Job SwapIn(const std::string& path) const {
    const auto [folder, name] = SplitSitePath(path);
    Job job;
    job.kind = Job::Kind::kCommands;
    job.url_path = "/";
    job.shown_path = path;
    job.remote_name = name;
    job.before = {"rm " + SftpQuoted(CommandPath(path)),
                  Rename(folder + TemporaryName(name), path)};
    return job;
  }

  bool sftp() const { return sftp_; }

 private:
  RemoteFolder folder_;
  bool sftp_;
  std::string base_url_;
};

std::string Plural(std::size_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

Status PublishSite(FileSystem& fs, const PublishTarget& target, const SitePublishOptions& options,
                   const SiteProgress& progress, const PublishLimits& limits,
                   SitePublishReport& report) {
  report = SitePublishReport();
  PublishHost host;
  if (Status parsed = ParsePublishHost(target.host, &host); !parsed.ok()) return parsed;
  if (Status fields = CheckPublishFields(target); !fields.ok()) return fields;
  const std::string host_shown = Trim(target.host);
  const auto failure = [&host_shown](StatusKind kind, const std::string& reason) {
    return Status::Failure(kind, "Could not publish to '" + host_shown + "': " + reason + ".");
  };
  const auto cancelled_unchanged = [&host_shown] {
    return Status::Cancelled("Publishing to '" + host_shown +
                             "' was cancelled; nothing on the server was changed.");
  };

  // What the site is.
  SiteContents site;
  CollectOptions collect;
  collect.follow_links_out = options.follow_links_out;
  if (Status collected = CollectSite(fs, target.local_file, site, collect); !collected.ok()) {
    return collected;
  }
  report.links_out = site.links_out;
  SiteEntries site_entries;
  const Status listed = SiteEntriesOf(site, target.remote_name, target.local_file, site_entries);
  report.left_out = site_entries.left_out;
  report.left_out_example = site_entries.left_out_example;
  std::vector<SiteEntry>& entries = site_entries.files;
  if (!listed.ok()) {
    report.files = entries.size();
    return listed;
  }
  // The collector examined every linked file; only the first page is left.
  for (SiteEntry& entry : entries) {
    if (entry.examined) continue;
    FileDetails details;
    if (Status examined = fs.Examine(entry.local_path, details); !examined.ok()) return examined;
    entry.size = details.size;
    entry.modified = details.modified;
    entry.examined = true;
  }
  report.files = entries.size();
  const std::string manifest_name = ManifestName(target.remote_name);

  GlobalInitOnce();
  const RemoteLayout layout(target.remote_path, host.protocol);
  TransferPool pool(target, host, limits, options.connections);
  // What is shown: the files and bytes of the waves done, and of the wave
  // under way its files complete, the bytes of those and the bytes of the
  // transfers still running. An SFTP file that waits to be swapped in has
  // all its bytes sent and is complete once swapped. Nothing shown goes
  // back, not even when a transfer fails and its bytes are sent again.
  SitePublishProgress shown_progress;
  std::uint64_t bytes_finished = 0;
  std::vector<Job*> running_uploads;
  std::vector<Job*> running_swaps;
  SitePublishProgress last_shown;
  pool.set_tick([&]() {
    if (!progress) return true;
    SitePublishProgress now = shown_progress;
    now.bytes_done = bytes_finished;
    for (const Job* job : running_uploads) {
      if (!job->done) {
        now.bytes_done += std::min(job->transfer.uploaded, job->size);
      } else if (job->code == CURLE_OK) {
        ++now.files_done;
        now.bytes_done += job->size;
      } else if (pool.IsSftpRenameRefusal(*job)) {
        now.bytes_done += job->size;
      }
    }
    for (const Job* job : running_swaps) {
      if (job->done && job->code == CURLE_OK) ++now.files_done;
    }
    now.files_done = std::clamp(now.files_done, last_shown.files_done, now.files_total);
    now.bytes_done = std::clamp(now.bytes_done, last_shown.bytes_done, now.bytes_total);
    last_shown = now;
    return progress(now) != PublishProgressAction::kCancel;
  });

  // The last publish's manifest, if any.
  RemoteSide remote;
  {
    Job fetch;
    fetch.kind = Job::Kind::kFetch;
    fetch.url_path = layout.Url(manifest_name);
    fetch.shown_path = manifest_name;
    pool.Run({&fetch}, true);
    if (pool.cancelled()) return cancelled_unchanged();
    if (fetch.code == CURLE_OK) {
      std::vector<std::string> ignored;
      Status parsed = ParseManifest(fetch.received, remote.manifest, &ignored);
      fetch.received = std::string();
      for (const std::string& line : ignored) {
        report.warnings.push_back("The list of published files '" + manifest_name + "' in " +
                                  ShownFolder(target.remote_path) + ": " + line + ".");
      }
      remote.manifest_lines_ignored = !ignored.empty();
      if (!parsed.ok()) {
        if (!options.overwrite) {
          report.in_the_way = true;
          return failure(
              StatusKind::kInTheWay,
              "the remote file '" + manifest_name + "' in " + ShownFolder(target.remote_path) +
                  " is in the way: " + parsed.message() +
                  ". It is left alone; remove it, or publish with --overwrite to replace it");
        }
        remote.manifest = Manifest();
      } else {
        remote.have_manifest = true;
      }
    } else if (fetch.code != CURLE_REMOTE_FILE_NOT_FOUND &&
               fetch.code != CURLE_FTP_COULDNT_RETR_FILE) {
      // A refused login, an unknown host... (No manifest, or no remote
      // folder, goes on: the listing below tells which.)
      return failure(fetch.failure.kind(), fetch.failure.message());
    }
  }

  // What each file holds. A file whose size and modification time are what
  // the last publish recorded is taken to hold what it held then; any other
  // is read.
  for (SiteEntry& entry : entries) {
    if (!pool.KeepGoing()) return cancelled_unchanged();
    if (TakeKnownDigest(entry, remote.manifest)) continue;
    std::uint64_t size = 0;
    if (Status hashed = HashFile(fs, entry.local_path, entry.sha256, size); !hashed.ok()) {
      return hashed;
    }
    // Changed while being read: its time says nothing about this content.
    if (size != entry.size) entry.modified = ManifestEntry::kUnknownTime;
    entry.size = size;
  }

  // The folders of new files are listed: a file the site adds must not take
  // the place of a file this program did not put there, and the folders
  // missing are made before the upload. With check_remote, so is every
  // folder of the manifest's files, to find what is missing there or of
  // another size, and what the removals leave empty. A folder whose listing
  // is not understood whole is listed again by names alone, so that no
  // stranger's file is missed.
  remote.check_copies = options.check_remote;
  if (const std::set<std::string> folders =
          FoldersToList(entries, remote.manifest, remote.check_copies);
      !folders.empty()) {
    std::map<std::string, Job> listings;
    ListingStyle style =
        host.protocol == PublishProtocol::kSftp ? ListingStyle::kList : ListingStyle::kMlsd;
    const auto list = [&](const std::string& folder) -> Job& {
      Job& job = listings[folder];
      job.kind = Job::Kind::kList;
      job.url_path = layout.Url(folder);
      job.shown_path = folder;
      job.listing_style = style;
      return job;
    };
    // The remote folder first: it tells whether the server knows MLSD.
    pool.Run({&list("")}, false);
    if (pool.cancelled()) return cancelled_unchanged();
    if (style == ListingStyle::kMlsd && listings[""].code != CURLE_OK &&
        ListingCommandUnknown(listings[""].transfer.last_reply)) {
      style = ListingStyle::kList;
      pool.Run({&list("")}, false);
      if (pool.cancelled()) return cancelled_unchanged();
    }
    const Job& base = listings[""];
    if (base.code != CURLE_OK) {
      if (ListingFolderMissing(base.code, base.transfer, host)) {
        return failure(StatusKind::kNotFound,
                       "the remote folder '" + target.remote_path + "' does not exist");
      }
      return failure(base.failure.kind(), base.failure.message());
    }
    std::vector<Job*> jobs;
    for (const std::string& folder : folders) {
      if (!folder.empty()) jobs.push_back(&list(folder));
    }
    pool.Run(jobs, false);
    if (pool.cancelled()) return cancelled_unchanged();
    std::vector<Job> by_name;
    for (auto& [folder, job] : listings) {
      if (job.code != CURLE_OK) {
        if (!ListingFolderMissing(job.code, job.transfer, host)) remote.unreadable.insert(folder);
        continue;
      }
      FolderListing& contents = remote.contents[folder];
      contents = ParseListing(job.received, style);
      job.received = std::string();
      std::set<std::string>& names = remote.listings[folder];
      for (const auto& [name, entry] : contents.entries) names.insert(name);
      if (!contents.complete) {
        Job& again = by_name.emplace_back();
        again.kind = Job::Kind::kList;
        again.names_only = true;
        again.url_path = job.url_path;
        again.shown_path = folder;
      }
    }
    if (!by_name.empty()) {
      jobs.clear();
      for (Job& job : by_name) jobs.push_back(&job);
      pool.Run(jobs, false);
      if (pool.cancelled()) return cancelled_unchanged();
      for (const Job& job : by_name) {
        if (job.code != CURLE_OK) continue;
        remote.listings[job.shown_path].merge(ListedNames(job.received));
      }
    }
  }

  const PublishPlan plan = PlanPublish(entries, remote, options.overwrite);
  if (plan.refused) {
    report.in_the_way = true;
    std::string names = "'" + plan.in_the_way.front() + "'";
    if (plan.in_the_way.size() > 1) {
      names += " and " + Plural(plan.in_the_way.size() - 1, "other", "others");
    }
    return failure(StatusKind::kInTheWay,
                   "the remote file " + names + " in " + ShownFolder(target.remote_path) +
                       " would be replaced, but no earlier publish of this page put it there. "
                       "Nothing was changed; remove it from the server, or publish with "
                       "--overwrite to replace it");
  }
  if (plan.nothing_to_do) return Status::Ok();
  report.repaired = plan.repaired;
  shown_progress.files_total = plan.files_to_send;
  shown_progress.bytes_total = plan.bytes_to_send;

  // The uploads that may be under their temporary names when a publish
  // stops: all that were begun and not completed, however many ran at once.
  std::vector<std::string> unfinished;
  const auto stopped = [&](const Status& why, bool pages_replaced) {
    if (!unfinished.empty()) {
      // Removed over a connection of their own (those of the uploads were
      // dropped when the uploads were cut short), one command each, a
      // missing file no reason to stop. It is a courtesy that must not keep
      // a cancelled publish waiting: it gets a few seconds in all. What it
      // leaves, the next upload of the same file replaces.
      Job cleanup;
      cleanup.kind = Job::Kind::kCommands;
      cleanup.url_path = "/";
      cleanup.shown_path = unfinished.front();
      for (const std::string& path : unfinished) {
        const auto [folder, name] = SplitSitePath(path);
        cleanup.before.push_back(layout.Remove(folder + TemporaryName(name)));
      }
      constexpr auto kCleanupTime = std::chrono::seconds(5);
      PublishLimits short_limits = limits;
      short_limits.connect_timeout_ms = std::min(short_limits.connect_timeout_ms, 5000L);
      short_limits.stall_timeout_s = std::min(short_limits.stall_timeout_s, 5L);
      TransferPool cleaner(target, host, short_limits, 1);
      const auto deadline = std::chrono::steady_clock::now() + kCleanupTime;
      cleaner.set_tick([deadline] { return std::chrono::steady_clock::now() < deadline; });
      cleaner.Run({&cleanup}, true);
    }
    const std::string state = pages_replaced
                                  ? "the new pages are on the server, but some files of the "
                                    "last publish may be left; publish again to tidy them"
                                  : "the pages on the server are unchanged, and the next "
                                    "publish completes the site";
    if (pool.cancelled()) {
      return Status::Cancelled("Publishing to '" + host_shown + "' was cancelled; " + state + ".");
    }
    return failure(why.kind(), why.message() + "; " + state);
  };
  // A run that failed with no failure of its own to tell: it was cancelled.
  const Status cancelled = Status::Cancelled("cancelled");

  // 1. The manifest claims the files about to be written.
  {
    std::vector<Job> setup;
    if (plan.write_claim) {
      Job manifest = layout.Upload(manifest_name);
      manifest.memory = FormatManifest(plan.claimed);
      manifest.size = manifest.memory.size();
      setup.push_back(std::move(manifest));
    }
    std::vector<Job*> jobs;
    for (Job& job : setup) jobs.push_back(&job);
    bool ran = pool.Run(jobs, true);
    if (ran && !setup.empty() && pool.IsSftpRenameRefusal(setup.back())) {
      Job swap = layout.SwapIn(manifest_name);
      ran = pool.Run({&swap}, true);
      if (!ran && !pool.cancelled()) return stopped(swap.failure, false);
    }
    if (!ran) {
      for (Job& job : setup) {
        if (job.code == CURLE_OK || job.abandoned) continue;
        if (job.kind == Job::Kind::kUpload) unfinished.push_back(job.shown_path);
        return stopped(job.failure, false);
      }
      return stopped(cancelled, false);
    }
  }

  // 2. Room for the site where the last publish put a file or a folder,
  // then 3. the folders the new files need.
  if (!plan.files_to_clear.empty() || !plan.folders_to_clear.empty()) {
    std::vector<Job> clearing;
    if (!plan.files_to_clear.empty()) {
      Job& removal = clearing.emplace_back();
      removal.kind = Job::Kind::kCommands;
      removal.url_path = "/";
      removal.shown_path = plan.files_to_clear.front();
      for (const std::string& path : plan.files_to_clear) {
        removal.before.push_back(layout.Remove(path));
      }
    }
    for (const FolderToClear& folder : plan.folders_to_clear) {
      Job& removal = clearing.emplace_back();
      removal.kind = Job::Kind::kCommands;
      removal.url_path = "/";
      removal.shown_path = folder.folder;
      for (const std::string& path : folder.files) removal.before.push_back(layout.Remove(path));
      for (const std::string& inner : folder.inner_folders) {
        removal.before.push_back("*" + layout.RemoveFolder(inner));
      }
      removal.before.push_back(layout.RemoveFolder(folder.folder));
    }
    std::vector<Job*> jobs;
    for (Job& job : clearing) jobs.push_back(&job);
    if (!pool.Run(jobs, true)) {
      for (const Job& job : clearing) {
        if (!job.done || job.code == CURLE_OK || job.abandoned) continue;
        if (job.code == CURLE_QUOTE_ERROR) {
          const std::string said = job.transfer.last_reply.empty()
                                       ? ""
                                       : " (the server said: " + job.transfer.last_reply + ")";
          return failure(
              StatusKind::kInTheWay,
              "the remote folder '" + job.shown_path + "' in " + ShownFolder(target.remote_path) +
                  ", where the site now puts a file of that name, could not be removed" + said +
                  ": it may hold files that no earlier publish of this page put there. "
                  "The pages on the server are unchanged; empty that folder on the "
                  "server and publish again");
        }
        return stopped(job.failure, false);
      }
      return stopped(cancelled, false);
    }
  }
  if (!plan.folders_to_make.empty()) {
    Job make;
    make.kind = Job::Kind::kCommands;
    make.url_path = "/";
    make.shown_path = plan.folders_to_make.front();
    for (const std::string& folder : plan.folders_to_make) {
      make.before.push_back(layout.MakeFolder(folder.substr(0, folder.size() - 1)));
    }
    if (!pool.Run({&make}, true)) {
      return stopped(make.done && !make.abandoned ? make.failure : cancelled, false);
    }
  }

  // 4. The files, then the pages but the first, then the first page.
  for (const std::vector<SiteEntry>& wave : plan.waves) {
    const bool first_page = wave.front().role == SiteFileRole::kFirstPage;
    std::vector<Job> uploads;
    for (const SiteEntry& entry : wave) {
      Job job = layout.Upload(entry.path);
      job.local_file = entry.local_path;
      job.no_follow = entry.real;
      job.size = entry.size;
      uploads.push_back(std::move(job));
    }
    std::vector<Job*> jobs;
    for (Job& job : uploads) jobs.push_back(&job);
    running_uploads = jobs;
    const bool ran = pool.Run(jobs, true);
    running_uploads.clear();
    std::vector<Job> swaps;
    for (Job& job : uploads) {
      if (job.code == CURLE_OK) {
        bytes_finished += job.size;
        ++shown_progress.files_done;
        ++report.sent;
      } else if (pool.IsSftpRenameRefusal(job)) {
        bytes_finished += job.size;
        swaps.push_back(layout.SwapIn(job.shown_path));
        swaps.back().local_file = job.local_file;
        swaps.back().size = job.size;
      } else if (job.started) {
        // Begun, so perhaps on the server under its temporary name, however
        // little of it was sent: the server makes the file when asked to
        // store it.
        unfinished.push_back(job.shown_path);
      }
    }
    if (!ran) {
      for (const Job& swap : swaps) unfinished.push_back(swap.shown_path);
      for (const Job& job : uploads) {
        if (job.done && job.code != CURLE_OK && !job.abandoned && !pool.IsSftpRenameRefusal(job)) {
          return stopped(Status::Failure(job.failure.kind(), job.failure.message() + " (sending '" +
                                                                 job.shown_path + "')"),
                         false);
        }
      }
      return stopped(cancelled, false);
    }
    if (!swaps.empty()) {
      std::vector<Job*> swap_jobs;
      for (Job& job : swaps) swap_jobs.push_back(&job);
      running_swaps = swap_jobs;
      const bool swapped = pool.Run(swap_jobs, true);
      running_swaps.clear();
      if (!swapped) {
        for (const Job& job : swaps) {
          if (job.code != CURLE_OK) unfinished.push_back(job.shown_path);
        }
        for (const Job& job : swaps) {
          if (job.done && job.code != CURLE_OK && !job.abandoned) {
            return stopped(
                Status::Failure(job.failure.kind(),
                                job.failure.message() + " (replacing '" + job.shown_path + "')"),
                first_page);
          }
        }
        return stopped(cancelled, false);
      }
      for (std::size_t i = 0; i < swaps.size(); ++i) {
        ++shown_progress.files_done;
        ++report.sent;
      }
    }
  }
  report.bytes_sent = bytes_finished;

  // 5. The new pages are in place: what only the old site had can go, and
  // 6. the manifest is brought up to date. A cancel leaves the removals that
  // were not sent to the next publish, as the manifest still lists them.
  std::vector<Job> removals;
  for (const std::vector<std::string>& batch : plan.removal_batches) {
    if (!pool.KeepGoing()) return stopped(cancelled, true);
    Job& removal = removals.emplace_back();
    removal.kind = Job::Kind::kCommands;
    removal.url_path = "/";
    removal.shown_path = batch.front();
    for (const std::string& path : batch) removal.before.push_back(layout.Remove(path));
  }
  if (!removals.empty()) {
    std::vector<Job*> jobs;
    for (Job& job : removals) jobs.push_back(&job);
    if (!pool.Run(jobs, true)) {
      for (const Job& job : removals) {
        if (job.done && job.code != CURLE_OK && !job.abandoned) {
          return stopped(job.failure, true);
        }
      }
      return stopped(cancelled, true);
    }
  }
  report.deleted = plan.removed.size();
  // Folders the removals emptied, deepest first, one at a time. Each may
  // have gained a file since it was listed: a folder the server will not
  // remove stays, and only those it removed are counted.
  for (const std::string& folder : plan.folders_to_remove) {
    if (!pool.KeepGoing()) return stopped(cancelled, true);
    Job removal;
    removal.kind = Job::Kind::kCommands;
    removal.url_path = "/";
    removal.shown_path = folder;
    removal.before.push_back(layout.RemoveFolder(folder));
    if (pool.Run({&removal}, false)) {
      ++report.folders_removed;
      continue;
    }
    if (!removal.done || removal.abandoned) return stopped(cancelled, true);
    // A refusal leaves the folder; a lost connection ends the publish.
    if (removal.failure.kind() == StatusKind::kNetwork) return stopped(removal.failure, true);
  }
  Job manifest = layout.Upload(manifest_name);
  manifest.memory = FormatManifest(plan.published);
  manifest.size = manifest.memory.size();
  if (!pool.Run({&manifest}, true)) return stopped(manifest.failure, true);
  if (pool.IsSftpRenameRefusal(manifest)) {
    Job swap = layout.SwapIn(manifest_name);
    if (!pool.Run({&swap}, true)) return stopped(swap.failure, true);
  }
  return Status::Ok();
}

std::string SitePublishedMessage(const PublishTarget& target, const SitePublishReport& report) {
  std::string message = "The page was published to '" + Trim(target.host) + "' in " +
                        ShownFolder(target.remote_path) + " as '" + target.remote_name + "'";
  if (report.files > 1) {
    message += " with " + Plural(report.files - 1, "other file", "other files");
  }
  message += ": ";
  if (report.sent == 0 && report.deleted == 0) {
    message += "nothing had changed, so nothing was sent.";
  } else {
    message += Plural(report.sent, "file", "files") + " sent, " +
               std::to_string(report.files - report.sent) + " unchanged";
    if (report.deleted > 0) message += ", " + std::to_string(report.deleted) + " removed";
    if (report.folders_removed > 0) {
      message +=
          ", " + Plural(report.folders_removed, "emptied folder", "emptied folders") + " removed";
    }
    message += ".";
  }
  if (!report.repaired.empty()) {
    constexpr std::size_t kShown = 3;
    message += " " +
               Plural(report.repaired.size(), "file listed in the manifest was",
                      "files listed in the manifest were") +
               " missing or changed on the server and " +
               (report.repaired.size() == 1 ? "was" : "were") + " sent again: ";
    for (std::size_t i = 0; i < report.repaired.size() && i < kShown; ++i) {
      if (i > 0) message += ", ";
      message += "'" + report.repaired[i] + "'";
    }
    if (report.repaired.size() > kShown) {
      message += " and " + std::to_string(report.repaired.size() - kShown) + " more";
    }
    message += ".";
  }
  if (!report.links_out.empty()) {
    // A few of them by name and target; the rest by number.
    constexpr std::size_t kShown = 3;
    message += " " + Plural(report.links_out.size(), "file was", "files were") +
               " not published, being links that lead outside the page's folder: ";
    for (std::size_t i = 0; i < report.links_out.size() && i < kShown; ++i) {
      if (i > 0) message += ", ";
      message +=
          "'" + report.links_out[i].relative_path + "' (to '" + report.links_out[i].target + "')";
    }
    if (report.links_out.size() > kShown) {
      message += " and " + std::to_string(report.links_out.size() - kShown) + " more";
    }
    message += "; publish with --follow-links-out to send such files.";
  }
  if (report.left_out > 0) {
    message +=
        " " +
        Plural(report.left_out, "file the page links to was", "files the page links to were") +
        " not published, being outside the page's folder, missing, or named with a "
        "character a server cannot take (such as '" +
        report.left_out_example + "'); write the page inside the tree to publish its files.";
  }
  for (const std::string& warning : report.warnings) message += " " + warning;
  return message;
}

}  // namespace sylvadex
