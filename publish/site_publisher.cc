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
#include "publish/site_files.h"

namespace sylvadex {
namespace {

using namespace curl_connection;

// The largest manifest read back from the server; a real one holds a line
// of about a hundred bytes per file.
constexpr std::size_t kManifestLimit = std::size_t{256} << 20;
// The largest folder listing read.
constexpr std::size_t kListingLimit = std::size_t{256} << 20;
// Removals sent as one list of server commands. A cancel is heard between
// lists, so a list must not take long even on a slow line.
constexpr std::size_t kRemovalBatch = 100;

// The file a site file goes up as before it is renamed into place. The name
// is fixed, so an upload cut short is overwritten by the next publish rather
// than left behind as litter under a new name each time.
std::string TemporaryName(const std::string& name) { return "." + name + ".sylvadex-upload"; }

// "a/b/c.jpg" as its folder "a/b/" (or "") and its name "c.jpg".
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// A file of the site as it goes to the server.
struct SiteEntry {
  std::string path;        // relative to the remote folder
  std::string local_path;  // where it is read from
  bool real = false;       // local_path has no link in it: opened without following one
  SiteFileRole role = SiteFileRole::kFile;
  std::uint64_t size = 0;
  std::int64_t modified = ManifestEntry::kUnknownTime;
  std::string sha256;
};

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

  // The outcome.
  bool done = false;
  CURLcode code = CURLE_OK;
  std::string received;
  std::string reason;  // why it failed, in plain words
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

  // Called about ten times a second while jobs run; returning false cancels.
  void set_tick(std::function<bool()> tick) { tick_ = std::move(tick); }

  bool cancelled() const { return user_cancelled_; }

  // For long work between runs: asks the tick, at most ten times a second,
  // whether to go on. False once the publish is cancelled.
  bool KeepGoing() {
    if (user_cancelled_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (tick_ && now - last_tick_ >= std::chrono::milliseconds(100)) {
      last_tick_ = now;
      if (!tick_()) user_cancelled_ = true;
    }
    return !user_cancelled_;
  }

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
      while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        char* private_data = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &private_data);
        Job* job = reinterpret_cast<Job*>(private_data);
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(multi_.get(), message->easy_handle);
        --running;
        Finish(*job, code);
        if (job->code != CURLE_OK && !IsSftpRenameRefusal(*job)) {
          all_ok = false;
          if (stop_at_failure) stop_ = true;
        }
      }
      const auto now = std::chrono::steady_clock::now();
      if (tick_ && now - last_tick_ >= std::chrono::milliseconds(100)) {
        last_tick_ = now;
        if (!tick_()) {
          user_cancelled_ = true;
          stop_ = true;
        }
      }
      if (running > 0) curl_multi_poll(multi_.get(), nullptr, 0, 100, nullptr);
    }
    if (tick_ && !user_cancelled_ && !tick_()) user_cancelled_ = true;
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
  void Fail(Job& job, std::string reason) {
    job.done = true;
    job.code = CURLE_FAILED_INIT;
    job.reason = std::move(reason);
  }

  // A job whose server commands could not be built (see MakeSlist).
  bool Refuse(Job& job) {
    job.connection.reset();
    Fail(job, "the server commands for '" + job.shown_path +
                  "' were not sent: a name in them holds a line break or a NUL character");
    return false;
  }

  bool Start(Job& job) {
    job.done = false;
    job.received.clear();
    job.reason.clear();
    job.transfer = Transfer();
    job.transfer.stall_ms = limits_.stall_timeout_s * 1000;
    job.transfer.cancel = &stop_;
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
            Fail(job, "the file '" + job.local_file +
                          "' became a symbolic link after the site was read; it is not followed");
            return false;
          }
          if (!job.file) {
            Fail(job, "the file '" + job.local_file + "' cannot be read: " + SystemReason(errno));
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
        if (job.kind == Job::Kind::kList) curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 1L);
        break;
      case Job::Kind::kCommands:
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        break;
    }
    if (curl_multi_add_handle(multi_.get(), curl) != CURLM_OK) {
      Fail(job, "the transfer could not be set up");
      return false;
    }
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
        job.reason = "the server sent more than this program reads for '" + job.shown_path + "'";
      } else if (code == CURLE_ABORTED_BY_CALLBACK && job.transfer.cancelled && !user_cancelled_) {
        job.reason = "stopped";  // abandoned because another transfer failed
      } else {
        job.reason = Reason(code, *job.connection, job.transfer, shown, host_);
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
    const auto [folder, name] = SplitPath(path);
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
    const auto [folder, name] = SplitPath(path);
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

// The names a folder listing holds. Some servers list "folder/name".
std::set<std::string> ListedNames(const std::string& listing) {
  std::set<std::string> names;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string line = listing.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t slash = line.rfind('/');
    if (slash != std::string::npos) line.erase(0, slash + 1);
    if (!line.empty() && line != "." && line != "..") names.insert(line);
  }
  return names;
}

// The folders of a relative path, outermost first: "a/", "a/b/" for "a/b/c".
std::vector<std::string> FoldersOf(const std::string& path) {
  std::vector<std::string> folders;
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    folders.push_back(path.substr(0, slash + 1));
  }
  return folders;
}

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
  const auto failure = [&host_shown](const std::string& reason) {
    return Status::Failure("Could not publish to '" + host_shown + "': " + reason + ".");
  };

  // What the site is, and what each file holds.
  SiteContents site;
  CollectOptions collect;
  collect.follow_links_out = options.follow_links_out;
  if (Status collected = CollectSite(fs, target.local_file, site, collect); !collected.ok()) {
    return collected;
  }
  report.left_out = site.left_out;
  report.left_out_example = site.left_out_example;
  report.links_out = site.links_out;
  std::vector<SiteEntry> entries;
  std::set<std::string> paths;
  for (const SiteFile& file : site.files) {
    SiteEntry entry;
    entry.path = file.role == SiteFileRole::kFirstPage ? target.remote_name : file.relative_path;
    entry.local_path = file.real_path.empty() ? file.local_path : file.real_path;
    entry.real = !file.real_path.empty();
    entry.role = file.role;
    // Only a path the manifest can hold is sent: one it would not read back
    // could never be replaced or removed again.
    if (!IsSitePath(entry.path)) {
      if (file.role == SiteFileRole::kFirstPage) {
        return Status::Failure("The remote file name '" + target.remote_name +
                               "' cannot be published with its site: it holds a control "
                               "character, or a backslash that leaves an empty name, '.' or "
                               "'..' beside it.");
      }
      if (report.left_out == 0) report.left_out_example = entry.path;
      ++report.left_out;
      continue;
    }
    if (!paths.insert(entry.path).second) continue;
    // The collector examined every linked file; only the first page is left.
    FileDetails details{false, false, file.size, file.modified, {}};
    if (!file.examined) {
      if (Status examined = fs.Examine(entry.local_path, details); !examined.ok()) return examined;
    }
    entry.size = details.size;
    entry.modified = details.modified;
    entries.push_back(std::move(entry));
  }
  report.files = entries.size();
  if (entries.size() > kManifestMaxFiles) {
    return Status::Failure("The site of '" + target.local_file + "' has " +
                           std::to_string(entries.size()) + " files, more than the " +
                           std::to_string(kManifestMaxFiles) +
                           " this program publishes as one site.");
  }
  const std::string manifest_name = ManifestName(target.remote_name);
  if (paths.count(manifest_name) != 0) {
    return Status::Failure("The file '" + manifest_name +
                           "' is part of the site, but that name is kept for the list of "
                           "published files; rename the file.");
  }

  GlobalInitOnce();
  const RemoteLayout layout(target.remote_path, host.protocol);
  TransferPool pool(target, host, limits, options.connections);
  SitePublishProgress shown_progress;
  std::uint64_t bytes_finished = 0;
  std::vector<Job*> running_uploads;
  pool.set_tick([&]() {
    if (!progress) return true;
    SitePublishProgress now = shown_progress;
    now.bytes_done = bytes_finished;
    for (const Job* job : running_uploads) {
      if (!job->done) now.bytes_done += job->transfer.uploaded;
    }
    now.bytes_done = std::min(now.bytes_done, now.bytes_total);
    return progress(now) != PublishProgressAction::kCancel;
  });

  // The last publish's manifest, if any.
  Manifest previous;
  bool have_previous = false;
  {
    Job fetch;
    fetch.kind = Job::Kind::kFetch;
    fetch.url_path = layout.Url(manifest_name);
    fetch.shown_path = manifest_name;
    pool.Run({&fetch}, true);
    if (pool.cancelled()) {
      return Status::Failure("Publishing to '" + host_shown +
                             "' was cancelled; nothing on the server was changed.");
    }
    if (fetch.code == CURLE_OK) {
      std::vector<std::string> ignored;
      Status parsed = ParseManifest(fetch.received, previous, &ignored);
      fetch.received = std::string();
      for (const std::string& line : ignored) {
        report.warnings.push_back("The list of published files '" + manifest_name + "' in " +
                                  ShownFolder(target.remote_path) + ": " + line + ".");
      }
      if (!parsed.ok()) {
        if (!options.overwrite) {
          report.in_the_way = true;
          return failure(
              "the remote file '" + manifest_name + "' in " + ShownFolder(target.remote_path) +
              " is in the way: " + parsed.message() +
              ". It is left alone; remove it, or publish with --overwrite to replace it");
        }
        previous = Manifest();
      } else {
        have_previous = true;
      }
    } else if (fetch.code != CURLE_REMOTE_FILE_NOT_FOUND &&
               fetch.code != CURLE_FTP_COULDNT_RETR_FILE) {
      // A refused login, an unknown host... (No manifest, or no remote
      // folder, goes on: the listing below tells which.)
      return failure(fetch.reason);
    }
  }

  // What each file holds. A file whose size and modification time are what
  // the last publish recorded is taken to hold what it held then; any other
  // is read.
  const auto cancelled_unchanged = [&] {
    return Status::Failure("Publishing to '" + host_shown +
                           "' was cancelled; nothing on the server was changed.");
  };
  for (SiteEntry& entry : entries) {
    if (!pool.KeepGoing()) return cancelled_unchanged();
    const auto known = previous.files.find(entry.path);
    if (known != previous.files.end() && !known->second.sha256.empty() &&
        known->second.size == entry.size && known->second.modified == entry.modified &&
        entry.modified != ManifestEntry::kUnknownTime) {
      entry.sha256 = known->second.sha256;
      continue;
    }
    std::uint64_t size = 0;
    if (Status hashed = HashFile(fs, entry.local_path, entry.sha256, size); !hashed.ok()) {
      return hashed;
    }
    // Changed while being read: its time says nothing about this content.
    if (size != entry.size) entry.modified = ManifestEntry::kUnknownTime;
    entry.size = size;
  }

  // What to send and what to remove.
  std::vector<const SiteEntry*> to_send;
  std::vector<const SiteEntry*> new_files;
  for (const SiteEntry& entry : entries) {
    const auto known = previous.files.find(entry.path);
    if (known == previous.files.end()) new_files.push_back(&entry);
    if (known == previous.files.end() || known->second.sha256.empty() ||
        known->second.sha256 != entry.sha256 || known->second.size != entry.size) {
      to_send.push_back(&entry);
    }
  }
  std::vector<std::string> to_delete;
  for (const auto& [path, entry] : previous.files) {
    if (paths.count(path) == 0) to_delete.push_back(path);
  }

  // Where a file of the last publish stands in the place of a folder the
  // site now needs ("a" where "a/b.jpg" goes), or a folder of its files in
  // the place of a file ("a/" where "a" goes), that file or folder is
  // removed before the uploads: the site is what put it there.
  // (A folder is removed only when the listing below shows it.)
  std::vector<std::string> blocking_files;
  std::set<std::string> ours_below;  // new files where the last publish had files below
  std::vector<std::string> blocking_folders;
  std::set<std::string> cleared;  // files of the last publish removed to make room
  for (const SiteEntry* entry : new_files) {
    for (const std::string& folder : FoldersOf(entry->path)) {
      const std::string name = folder.substr(0, folder.size() - 1);
      if (previous.files.count(name) != 0 && paths.count(name) == 0 &&
          cleared.insert(name).second) {
        blocking_files.push_back(name);
      }
    }
    const std::string inside = entry->path + "/";
    const auto first = previous.files.lower_bound(inside);
    if (first != previous.files.end() && first->first.compare(0, inside.size(), inside) == 0) {
      ours_below.insert(entry->path);
    }
  }

  // A file the site adds must not take the place of a file this program did
  // not put there. The folders of new files are listed; those missing are
  // made before the upload.
  std::vector<std::string> folders_to_make;
  if (!new_files.empty()) {
    std::map<std::string, Job> listings;
    for (const SiteEntry* entry : new_files) {
      const std::string folder = SplitPath(entry->path).first;
      if (listings.count(folder) != 0) continue;
      Job& job = listings[folder];
      job.kind = Job::Kind::kList;
      job.url_path = layout.Url(folder);
      job.shown_path = folder;
    }
    listings[""].kind = Job::Kind::kList;
    listings[""].url_path = layout.Url("");
    std::vector<Job*> jobs;
    for (auto& [folder, job] : listings) jobs.push_back(&job);
    pool.Run(jobs, false);
    if (pool.cancelled()) {
      return Status::Failure("Publishing to '" + host_shown +
                             "' was cancelled; nothing on the server was changed.");
    }
    const Job& base = listings[""];
    if (base.code != CURLE_OK) {
      const std::string said = AsciiLower(base.transfer.last_reply);
      const bool refused =
          said.find("denied") != std::string::npos || said.find("permission") != std::string::npos;
      if (!refused &&
          (base.code == CURLE_REMOTE_FILE_NOT_FOUND || base.code == CURLE_FTP_COULDNT_RETR_FILE ||
           base.code == CURLE_REMOTE_ACCESS_DENIED)) {
        return failure("the remote folder '" + target.remote_path + "' does not exist");
      }
      return failure(base.reason);
    }
    std::vector<std::string> in_the_way;
    std::set<std::string> missing;
    std::map<std::string, std::set<std::string>> listed;  // each listing's names, read once
    for (const SiteEntry* entry : new_files) {
      const auto [folder, name] = SplitPath(entry->path);
      const Job& listing = listings[folder];
      if (listing.code != CURLE_OK) {
        missing.insert(folder);
        continue;
      }
      auto [names, first_time] = listed.try_emplace(folder);
      if (first_time) names->second = ListedNames(listing.received);
      if (names->second.count(name) == 0) continue;
      // A folder of the last publish's files is made room for below. The
      // page itself goes where its remote name says, replacing what is
      // there, as publishing a page always has: the user named that file.
      if (ours_below.count(entry->path) != 0) {
        blocking_folders.push_back(entry->path);
      } else if (entry->role != SiteFileRole::kFirstPage) {
        in_the_way.push_back(entry->path);
      }
    }
    if (!in_the_way.empty() && !options.overwrite) {
      report.in_the_way = true;
      std::string names = "'" + in_the_way.front() + "'";
      if (in_the_way.size() > 1)
        names += " and " + Plural(in_the_way.size() - 1, "other", "others");
      return failure("the remote file " + names + " in " + ShownFolder(target.remote_path) +
                     " would be replaced, but no earlier publish of this page put it there. "
                     "Nothing was changed; remove it from the server, or publish with "
                     "--overwrite to replace it");
    }
    std::set<std::string> made;
    for (const std::string& folder : missing) {
      for (const std::string& step : FoldersOf(folder)) {
        if (made.insert(step).second) folders_to_make.push_back(step);
      }
    }
  }

  // A manifest with lines that were ignored is written again without them.
  if (to_send.empty() && to_delete.empty() && report.warnings.empty()) return Status::Ok();
  shown_progress.files_total = to_send.size();
  for (const SiteEntry* entry : to_send) shown_progress.bytes_total += entry->size;

  // The uploads still under their temporary names when a publish stops.
  std::vector<std::string> unfinished;
  const auto stopped = [&](const std::string& reason, bool pages_replaced) {
    if (!unfinished.empty()) {
      Job cleanup;
      cleanup.kind = Job::Kind::kCommands;
      cleanup.url_path = "/";
      for (const std::string& path : unfinished) {
        const auto [folder, name] = SplitPath(path);
        cleanup.before.push_back(layout.Remove(folder + TemporaryName(name)));
      }
      PublishLimits short_limits = limits;
      short_limits.connect_timeout_ms = std::min(short_limits.connect_timeout_ms, 10000L);
      short_limits.stall_timeout_s = std::min(short_limits.stall_timeout_s, 10L);
      TransferPool cleaner(target, host, short_limits, 1);
      cleaner.Run({&cleanup}, true);
    }
    const std::string state = pages_replaced
                                  ? "the new pages are on the server, but some files of the "
                                    "last publish may be left; publish again to tidy them"
                                  : "the pages on the server are unchanged, and the next "
                                    "publish completes the site";
    if (pool.cancelled()) {
      return Status::Failure("Publishing to '" + host_shown + "' was cancelled; " + state + ".");
    }
    return failure(reason + "; " + state);
  };

  // Before anything is sent, the manifest on the server already claims every
  // file this publish is about to write, with its content unknown, so that
  // an interrupted publish leaves nothing the next one would take for a
  // stranger's.
  {
    Manifest claimed = previous;
    for (const SiteEntry* entry : to_send) {
      claimed.files[entry->path] = {entry->size, "", ManifestEntry::kUnknownTime};
    }
    std::vector<Job> setup;
    if (claimed != previous || !have_previous) {
      Job manifest = layout.Upload(manifest_name);
      manifest.memory = FormatManifest(claimed);
      manifest.size = manifest.memory.size();
      setup.push_back(std::move(manifest));
    }
    std::vector<Job*> jobs;
    for (Job& job : setup) jobs.push_back(&job);
    bool ran = pool.Run(jobs, true);
    if (ran && !setup.empty() && pool.IsSftpRenameRefusal(setup.back())) {
      Job swap = layout.SwapIn(manifest_name);
      ran = pool.Run({&swap}, true);
      if (!ran && !pool.cancelled()) return stopped(swap.reason, false);
    }
    if (!ran) {
      for (Job& job : setup) {
        if (job.code == CURLE_OK || job.reason == "stopped") continue;
        if (job.kind == Job::Kind::kUpload) unfinished.push_back(job.shown_path);
        return stopped(job.reason, false);
      }
      return stopped("cancelled", false);
    }
  }

  // Room for the site where the last publish put a file or a folder, then
  // the folders the new files need.
  if (!blocking_files.empty() || !blocking_folders.empty()) {
    std::vector<Job> clearing;
    if (!blocking_files.empty()) {
      Job& removal = clearing.emplace_back();
      removal.kind = Job::Kind::kCommands;
      removal.url_path = "/";
      removal.shown_path = blocking_files.front();
      for (const std::string& path : blocking_files) removal.before.push_back(layout.Remove(path));
    }
    for (const std::string& folder : blocking_folders) {
      Job& removal = clearing.emplace_back();
      removal.kind = Job::Kind::kCommands;
      removal.url_path = "/";
      removal.shown_path = folder;
      // Its files, then the folders they made, innermost first, then itself.
      const std::string inside = folder + "/";
      std::set<std::string> folders;
      for (auto it = previous.files.lower_bound(inside);
           it != previous.files.end() && it->first.compare(0, inside.size(), inside) == 0; ++it) {
        if (cleared.insert(it->first).second) removal.before.push_back(layout.Remove(it->first));
        for (const std::string& step : FoldersOf(it->first)) {
          if (step.size() > inside.size()) folders.insert(step.substr(0, step.size() - 1));
        }
      }
      std::vector<std::string> innermost_first(folders.begin(), folders.end());
      std::stable_sort(innermost_first.begin(), innermost_first.end(),
                       [](const std::string& a, const std::string& b) {
                         return std::count(a.begin(), a.end(), '/') >
                                std::count(b.begin(), b.end(), '/');
                       });
      for (const std::string& inner : innermost_first) {
        removal.before.push_back("*" + layout.RemoveFolder(inner));
      }
      removal.before.push_back(layout.RemoveFolder(folder));
    }
    std::vector<Job*> jobs;
    for (Job& job : clearing) jobs.push_back(&job);
    if (!pool.Run(jobs, true)) {
      for (const Job& job : clearing) {
        if (!job.done || job.code == CURLE_OK || job.reason == "stopped") continue;
        if (job.code == CURLE_QUOTE_ERROR) {
          const std::string said = job.transfer.last_reply.empty()
                                       ? ""
                                       : " (the server said: " + job.transfer.last_reply + ")";
          return failure(
              "the remote folder '" + job.shown_path + "' in " + ShownFolder(target.remote_path) +
              ", where the site now puts a file of that name, could not be removed" + said +
              ": it may hold files that no earlier publish of this page put there. "
              "The pages on the server are unchanged; empty that folder on the "
              "server and publish again");
        }
        return stopped(job.reason, false);
      }
      return stopped("cancelled", false);
    }
  }
  if (!folders_to_make.empty()) {
    Job make;
    make.kind = Job::Kind::kCommands;
    make.url_path = "/";
    make.shown_path = folders_to_make.front();
    for (const std::string& folder : folders_to_make) {
      make.before.push_back(layout.MakeFolder(folder.substr(0, folder.size() - 1)));
    }
    if (!pool.Run({&make}, true)) {
      return stopped(make.done && make.reason != "stopped" ? make.reason : "cancelled", false);
    }
  }

  // The files, then the pages but the first, then the first page.
  for (SiteFileRole role : {SiteFileRole::kFile, SiteFileRole::kPage, SiteFileRole::kFirstPage}) {
    std::vector<Job> uploads;
    for (const SiteEntry* entry : to_send) {
      if (entry->role != role) continue;
      Job job = layout.Upload(entry->path);
      job.local_file = entry->local_path;
      job.no_follow = entry->real;
      job.size = entry->size;
      uploads.push_back(std::move(job));
    }
    if (uploads.empty()) continue;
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
        swaps.push_back(layout.SwapIn(job.shown_path));
        swaps.back().local_file = job.local_file;
        swaps.back().size = job.size;
      } else if (job.transfer.read_started || !job.done) {
        unfinished.push_back(job.shown_path);
      }
    }
    if (!ran) {
      for (const Job& swap : swaps) unfinished.push_back(swap.shown_path);
      for (const Job& job : uploads) {
        if (job.done && job.code != CURLE_OK && job.reason != "stopped" &&
            !pool.IsSftpRenameRefusal(job)) {
          return stopped(job.reason + " (sending '" + job.shown_path + "')", false);
        }
      }
      return stopped("cancelled", false);
    }
    if (!swaps.empty()) {
      std::vector<Job*> swap_jobs;
      for (Job& job : swaps) swap_jobs.push_back(&job);
      if (!pool.Run(swap_jobs, true)) {
        for (const Job& job : swaps) {
          if (job.code != CURLE_OK) unfinished.push_back(job.shown_path);
        }
        for (const Job& job : swaps) {
          if (job.done && job.code != CURLE_OK && job.reason != "stopped") {
            return stopped(job.reason + " (replacing '" + job.shown_path + "')",
                           role == SiteFileRole::kFirstPage);
          }
        }
        return stopped("cancelled", false);
      }
      for (const Job& job : swaps) {
        bytes_finished += job.size;
        ++shown_progress.files_done;
        ++report.sent;
      }
    }
  }
  report.bytes_sent = bytes_finished;

  // The new pages are in place: what only the old site had can go, and the
  // manifest is brought up to date. A cancel leaves the removals that were
  // not sent to the next publish, as the manifest still lists them.
  std::vector<Job> removals;
  for (std::size_t at = 0; at < to_delete.size(); at += kRemovalBatch) {
    if (!pool.KeepGoing()) return stopped("cancelled", true);
    Job& removal = removals.emplace_back();
    removal.kind = Job::Kind::kCommands;
    removal.url_path = "/";
    removal.shown_path = to_delete[at];
    const std::size_t end = std::min(to_delete.size(), at + kRemovalBatch);
    for (std::size_t i = at; i < end; ++i) {
      if (cleared.count(to_delete[i]) == 0) removal.before.push_back(layout.Remove(to_delete[i]));
    }
    if (removal.before.empty()) removals.pop_back();
  }
  if (!removals.empty()) {
    std::vector<Job*> jobs;
    for (Job& job : removals) jobs.push_back(&job);
    if (!pool.Run(jobs, true)) {
      for (const Job& job : removals) {
        if (job.done && job.code != CURLE_OK && job.reason != "stopped") {
          return stopped(job.reason, true);
        }
      }
      return stopped("cancelled", true);
    }
  }
  report.deleted = to_delete.size();
  Manifest published;
  for (const SiteEntry& entry : entries) {
    published.files[entry.path] = {entry.size, entry.sha256, entry.modified};
  }
  Job manifest = layout.Upload(manifest_name);
  manifest.memory = FormatManifest(published);
  manifest.size = manifest.memory.size();
  if (!pool.Run({&manifest}, true)) return stopped(manifest.reason, true);
  if (pool.IsSftpRenameRefusal(manifest)) {
    Job swap = layout.SwapIn(manifest_name);
    if (!pool.Run({&swap}, true)) return stopped(swap.reason, true);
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
