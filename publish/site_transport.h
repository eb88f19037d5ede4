#pragma once

// What a site publish asks of the server, apart from how it reaches it: the
// transfers and commands of publish/site_publisher.cc, run by a transport
// that speaks to the server. libcurl carries them on Linux (FTP, FTPS and
// SFTP, a few connections at once), WinINet on Windows (FTP, one connection).
// Paths are under the remote folder, "/"-separated; the transport places
// them in that folder and encodes them as its protocol needs.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/status.h"
#include "publish/publish_plan.h"
#include "publish/publisher.h"

namespace sylvadex {

// One server command of a kCommands job.
struct ServerCommand {
  enum class Kind {
    kRemoveFile,
    kRemoveFolder,  // an empty folder
    kMakeFolder,
    // `from` (the temporary name) in place of `path`, removing what is at
    // `path` first: for servers that will not rename over a file.
    kReplace,
  };
  Kind kind = Kind::kRemoveFile;
  std::string path;
  std::string from;  // kReplace
  // A refusal of an optional command (a file already gone, a folder that is
  // there already or holds something) is no reason to stop.
  bool optional = false;
};

// One transfer, or server commands alone.
struct SiteJob {
  enum class Kind {
    kUpload,    // local_file or memory to `path`, renamed to rename_to once whole
    kFetch,     // the file at `path` into `received`
    kList,      // the folder `path` ("" the remote folder, else ending in "/")
    kCommands,  // `commands` in order
  };
  Kind kind = Kind::kCommands;
  std::string path;
  std::string rename_to;
  std::string local_file;  // an upload from this file...
  bool no_follow = false;  // ...refused if its last name has become a link
  std::string memory;      // ...or from this text
  std::uint64_t size = 0;
  std::vector<ServerCommand> commands;
  // A listing with names and sizes, or (names_only) the names alone, for a
  // folder whose listing with sizes was not understood whole.
  bool names_only = false;
  std::string shown_path;   // for messages
  std::string remote_name;  // the name the upload is renamed to, for messages

  // The outcome.
  enum class Result {
    kOk,
    // What was fetched or listed is not there (no such file, no such folder).
    kMissing,
    // The server refused a command of the job (a removal, a rename).
    kRefused,
    kFailed,
  };
  bool started = false;  // begun: an upload may have begun on the server
  bool done = false;
  Result result = Result::kOk;
  // Why it failed, in plain words, and the kind of failure.
  Status failure = Status::Ok();
  // Cut short because another job of the run failed (or the user cancelled).
  bool abandoned = false;
  std::uint64_t uploaded = 0;   // bytes of an upload sent so far
  std::string received;         // kFetch
  FolderListing listing;        // kList with sizes
  std::set<std::string> names;  // kList, names_only
  // kList: the server does not know the listing command asked (see
  // SiteTransport::ListMoreSimply).
  bool listing_unknown = false;
  std::string last_reply;  // the server's last reply, for messages

  bool ok() const { return done && result == Result::kOk; }
  // Forgets the outcome of an earlier run, before the job runs (again).
  void ClearOutcome() {
    started = false;
    done = false;
    result = Result::kOk;
    failure = Status::Ok();
    abandoned = false;
    uploaded = 0;
    received.clear();
    listing = FolderListing();
    names.clear();
    listing_unknown = false;
    last_reply.clear();
  }
};

// The tick a transport asks while it works: at most ten times a second
// unless asked `now`, and never again once it said to stop.
class TransportTick {
 public:
  void set(std::function<bool()> tick) { tick_ = std::move(tick); }
  bool cancelled() const { return cancelled_; }
  // False once the publish is cancelled. `before` runs just before the
  // tick is asked (to bring what it reads up to date).
  template <typename Before>
  bool Ask(bool now, Before before) {
    if (cancelled_) return false;
    if (!tick_) return true;
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - last_ < std::chrono::milliseconds(100)) return true;
    last_ = time;
    before();
    if (!tick_()) cancelled_ = true;
    return !cancelled_;
  }
  bool Ask(bool now) {
    return Ask(now, [] {});
  }

 private:
  std::function<bool()> tick_;
  bool cancelled_ = false;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

class SiteTransport {
 public:
  virtual ~SiteTransport() = default;

  // Called about ten times a second while jobs run, and whenever jobs have
  // finished; returning false cancels.
  virtual void set_tick(std::function<bool()> tick) = 0;
  virtual bool cancelled() const = 0;
  // For long work between runs: asks the tick, at most ten times a second,
  // whether to go on. False once the publish is cancelled.
  virtual bool KeepGoing() = 0;
  // Runs `jobs`. With stop_at_failure, the first failure ends the run: no
  // job starts after it and those running are abandoned. Returns false when
  // a job failed or the run was cancelled. (An SFTP upload whose rename was
  // refused counts as no failure: see RenameRefusedOverFile.)
  virtual bool Run(const std::vector<SiteJob*>& jobs, bool stop_at_failure) = 0;
  // After a listing was refused as a command the server does not know:
  // whether another way of listing is left; later listings use it.
  virtual bool ListMoreSimply() = 0;
  // An upload complete under its temporary name whose rename was refused
  // because a file of the final name exists (an SFTP version 3 server will
  // not rename over a file): a kReplace puts it in place.
  virtual bool RenameRefusedOverFile(const SiteJob& job) const = 0;
};

// The transport this build has for `host`, with up to `connections`
// connections at once, or a failure saying why it cannot reach such a host.
Status MakeSiteTransport(const PublishTarget& target, const PublishHost& host,
                         const PublishLimits& limits, int connections,
                         std::unique_ptr<SiteTransport>& transport);

}  // namespace sylvadex
