#include "publish/site_publisher.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/text.h"
#include "publish/manifest.h"
#include "publish/publish_plan.h"
#include "publish/server_words.h"
#include "publish/site_files.h"
#include "publish/site_transport.h"

namespace sylvadex {
namespace {

using namespace server_words;

// The file a site file goes up as before it is renamed into place. The name
// is fixed, so an upload cut short is overwritten by the next publish rather
// than left behind as litter under a new name each time.
std::string TemporaryName(const std::string& name) { return "." + name + ".sylvadex-upload"; }

// Where the site's jobs go: paths under the remote folder, each file sent
// under a temporary name and renamed into place.
SiteJob Upload(const std::string& path) {
  const auto [folder, name] = SplitSitePath(path);
  SiteJob job;
  job.kind = SiteJob::Kind::kUpload;
  job.path = folder + TemporaryName(name);
  job.rename_to = path;
  job.shown_path = path;
  job.remote_name = name;
  return job;
}

// The file complete under its temporary name put in place of the old one
// (for a server that will not rename over a file).
SiteJob SwapIn(const std::string& path) {
  const auto [folder, name] = SplitSitePath(path);
  SiteJob job;
  job.kind = SiteJob::Kind::kCommands;
  job.shown_path = path;
  job.remote_name = name;
  job.commands.push_back(
      ServerCommand{ServerCommand::Kind::kReplace, path, folder + TemporaryName(name), false});
  return job;
}

// A removal: a file that is already gone is no reason to stop.
ServerCommand RemoveFile(const std::string& path) {
  return ServerCommand{ServerCommand::Kind::kRemoveFile, path, {}, true};
}

ServerCommand RemoveFolder(const std::string& path, bool optional) {
  return ServerCommand{ServerCommand::Kind::kRemoveFolder, path, {}, optional};
}

ServerCommand MakeFolder(const std::string& path) {
  return ServerCommand{ServerCommand::Kind::kMakeFolder, path, {}, true};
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
  const auto failure = [&host_shown](StatusKind kind, const std::string& reason) {
    return Status::Failure(kind, "Could not publish to '" + host_shown + "': " + reason + ".");
  };
  const auto cancelled_unchanged = [&host_shown] {
    return Status::Cancelled("Publishing to '" + host_shown +
                             "' was cancelled; nothing on the server was changed.");
  };

  // A server this build cannot reach is refused before anything is read.
  std::unique_ptr<SiteTransport> transport;
  if (Status made = MakeSiteTransport(target, host, limits, options.connections, transport);
      !made.ok()) {
    return failure(made.kind(), made.message());
  }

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

  SiteTransport& pool = *transport;
  // What is shown: the files and bytes of the waves done, and of the wave
  // under way its files complete, the bytes of those and the bytes of the
  // transfers still running. An SFTP file that waits to be swapped in has
  // all its bytes sent and is complete once swapped. Nothing shown goes
  // back, not even when a transfer fails and its bytes are sent again.
  SitePublishProgress shown_progress;
  std::uint64_t bytes_finished = 0;
  std::vector<SiteJob*> running_uploads;
  std::vector<SiteJob*> running_swaps;
  SitePublishProgress last_shown;
  pool.set_tick([&]() {
    if (!progress) return true;
    SitePublishProgress now = shown_progress;
    now.bytes_done = bytes_finished;
    for (const SiteJob* job : running_uploads) {
      if (!job->done) {
        now.bytes_done += std::min(job->uploaded, job->size);
      } else if (job->ok()) {
        ++now.files_done;
        now.bytes_done += job->size;
      } else if (pool.RenameRefusedOverFile(*job)) {
        now.bytes_done += job->size;
      }
    }
    for (const SiteJob* job : running_swaps) {
      if (job->ok()) ++now.files_done;
    }
    now.files_done = std::clamp(now.files_done, last_shown.files_done, now.files_total);
    now.bytes_done = std::clamp(now.bytes_done, last_shown.bytes_done, now.bytes_total);
    last_shown = now;
    return progress(now) != PublishProgressAction::kCancel;
  });

  // The last publish's manifest, if any.
  RemoteSide remote;
  {
    SiteJob fetch;
    fetch.kind = SiteJob::Kind::kFetch;
    fetch.path = manifest_name;
    fetch.shown_path = manifest_name;
    pool.Run({&fetch}, true);
    if (pool.cancelled()) return cancelled_unchanged();
    if (fetch.ok()) {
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
    } else if (fetch.result != SiteJob::Result::kMissing) {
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
    std::map<std::string, SiteJob> listings;
    const auto list = [&](const std::string& folder) -> SiteJob& {
      SiteJob& job = listings[folder];
      job.kind = SiteJob::Kind::kList;
      job.path = folder;
      job.shown_path = folder;
      return job;
    };
    // The remote folder first: it tells whether the server knows the
    // listing asked for.
    pool.Run({&list("")}, false);
    if (pool.cancelled()) return cancelled_unchanged();
    if (!listings[""].ok() && listings[""].listing_unknown && pool.ListMoreSimply()) {
      pool.Run({&list("")}, false);
      if (pool.cancelled()) return cancelled_unchanged();
    }
    const SiteJob& base = listings[""];
    if (!base.ok()) {
      if (base.result == SiteJob::Result::kMissing) {
        return failure(StatusKind::kNotFound,
                       "the remote folder '" + target.remote_path + "' does not exist");
      }
      return failure(base.failure.kind(), base.failure.message());
    }
    std::vector<SiteJob*> jobs;
    for (const std::string& folder : folders) {
      if (!folder.empty()) jobs.push_back(&list(folder));
    }
    pool.Run(jobs, false);
    if (pool.cancelled()) return cancelled_unchanged();
    std::vector<SiteJob> by_name;
    for (auto& [folder, job] : listings) {
      if (!job.ok()) {
        if (job.result != SiteJob::Result::kMissing) remote.unreadable.insert(folder);
        continue;
      }
      FolderListing& contents = remote.contents[folder];
      contents = std::move(job.listing);
      std::set<std::string>& names = remote.listings[folder];
      for (const auto& [name, entry] : contents.entries) names.insert(name);
      if (!contents.complete) {
        SiteJob& again = by_name.emplace_back();
        again.kind = SiteJob::Kind::kList;
        again.names_only = true;
        again.path = job.path;
        again.shown_path = folder;
      }
    }
    if (!by_name.empty()) {
      jobs.clear();
      for (SiteJob& job : by_name) jobs.push_back(&job);
      pool.Run(jobs, false);
      if (pool.cancelled()) return cancelled_unchanged();
      for (SiteJob& job : by_name) {
        if (!job.ok()) continue;
        remote.listings[job.shown_path].merge(job.names);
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
      SiteJob cleanup;
      cleanup.kind = SiteJob::Kind::kCommands;
      cleanup.shown_path = unfinished.front();
      for (const std::string& path : unfinished) {
        const auto [folder, name] = SplitSitePath(path);
        cleanup.commands.push_back(RemoveFile(folder + TemporaryName(name)));
      }
      constexpr auto kCleanupTime = std::chrono::seconds(5);
      PublishLimits short_limits = limits;
      short_limits.connect_timeout_ms = std::min(short_limits.connect_timeout_ms, 5000L);
      short_limits.stall_timeout_s = std::min(short_limits.stall_timeout_s, 5L);
      std::unique_ptr<SiteTransport> cleaner;
      if (MakeSiteTransport(target, host, short_limits, 1, cleaner).ok()) {
        const auto deadline = std::chrono::steady_clock::now() + kCleanupTime;
        cleaner->set_tick([deadline] { return std::chrono::steady_clock::now() < deadline; });
        cleaner->Run({&cleanup}, true);
      }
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
    std::vector<SiteJob> setup;
    if (plan.write_claim) {
      SiteJob manifest = Upload(manifest_name);
      manifest.memory = FormatManifest(plan.claimed);
      manifest.size = manifest.memory.size();
      setup.push_back(std::move(manifest));
    }
    std::vector<SiteJob*> jobs;
    for (SiteJob& job : setup) jobs.push_back(&job);
    bool ran = pool.Run(jobs, true);
    if (ran && !setup.empty() && pool.RenameRefusedOverFile(setup.back())) {
      SiteJob swap = SwapIn(manifest_name);
      ran = pool.Run({&swap}, true);
      if (!ran && !pool.cancelled()) return stopped(swap.failure, false);
    }
    if (!ran) {
      for (SiteJob& job : setup) {
        if (job.ok() || job.abandoned) continue;
        if (job.kind == SiteJob::Kind::kUpload) unfinished.push_back(job.shown_path);
        return stopped(job.failure, false);
      }
      return stopped(cancelled, false);
    }
  }

  // 2. Room for the site where the last publish put a file or a folder,
  // then 3. the folders the new files need.
  if (!plan.files_to_clear.empty() || !plan.folders_to_clear.empty()) {
    std::vector<SiteJob> clearing;
    if (!plan.files_to_clear.empty()) {
      SiteJob& removal = clearing.emplace_back();
      removal.kind = SiteJob::Kind::kCommands;
      removal.shown_path = plan.files_to_clear.front();
      for (const std::string& path : plan.files_to_clear) {
        removal.commands.push_back(RemoveFile(path));
      }
    }
    for (const FolderToClear& folder : plan.folders_to_clear) {
      SiteJob& removal = clearing.emplace_back();
      removal.kind = SiteJob::Kind::kCommands;
      removal.shown_path = folder.folder;
      for (const std::string& path : folder.files) removal.commands.push_back(RemoveFile(path));
      for (const std::string& inner : folder.inner_folders) {
        removal.commands.push_back(RemoveFolder(inner, true));
      }
      removal.commands.push_back(RemoveFolder(folder.folder, false));
    }
    std::vector<SiteJob*> jobs;
    for (SiteJob& job : clearing) jobs.push_back(&job);
    if (!pool.Run(jobs, true)) {
      for (const SiteJob& job : clearing) {
        if (!job.done || job.ok() || job.abandoned) continue;
        if (job.result == SiteJob::Result::kRefused) {
          const std::string said =
              job.last_reply.empty() ? "" : " (the server said: " + job.last_reply + ")";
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
    SiteJob make;
    make.kind = SiteJob::Kind::kCommands;
    make.shown_path = plan.folders_to_make.front();
    for (const std::string& folder : plan.folders_to_make) {
      make.commands.push_back(MakeFolder(folder.substr(0, folder.size() - 1)));
    }
    if (!pool.Run({&make}, true)) {
      return stopped(make.done && !make.abandoned ? make.failure : cancelled, false);
    }
  }

  // 4. The files, then the pages but the first, then the first page.
  for (const std::vector<SiteEntry>& wave : plan.waves) {
    const bool first_page = wave.front().role == SiteFileRole::kFirstPage;
    std::vector<SiteJob> uploads;
    for (const SiteEntry& entry : wave) {
      SiteJob job = Upload(entry.path);
      job.local_file = entry.local_path;
      job.no_follow = entry.real;
      job.size = entry.size;
      uploads.push_back(std::move(job));
    }
    std::vector<SiteJob*> jobs;
    for (SiteJob& job : uploads) jobs.push_back(&job);
    running_uploads = jobs;
    const bool ran = pool.Run(jobs, true);
    running_uploads.clear();
    std::vector<SiteJob> swaps;
    for (SiteJob& job : uploads) {
      if (job.ok()) {
        bytes_finished += job.size;
        ++shown_progress.files_done;
        ++report.sent;
      } else if (pool.RenameRefusedOverFile(job)) {
        bytes_finished += job.size;
        swaps.push_back(SwapIn(job.shown_path));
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
      for (const SiteJob& swap : swaps) unfinished.push_back(swap.shown_path);
      for (const SiteJob& job : uploads) {
        if (job.done && !job.ok() && !job.abandoned && !pool.RenameRefusedOverFile(job)) {
          return stopped(Status::Failure(job.failure.kind(), job.failure.message() + " (sending '" +
                                                                 job.shown_path + "')"),
                         false);
        }
      }
      return stopped(cancelled, false);
    }
    if (!swaps.empty()) {
      std::vector<SiteJob*> swap_jobs;
      for (SiteJob& job : swaps) swap_jobs.push_back(&job);
      running_swaps = swap_jobs;
      const bool swapped = pool.Run(swap_jobs, true);
      running_swaps.clear();
      if (!swapped) {
        for (const SiteJob& job : swaps) {
          if (!job.ok()) unfinished.push_back(job.shown_path);
        }
        for (const SiteJob& job : swaps) {
          if (job.done && !job.ok() && !job.abandoned) {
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
  std::vector<SiteJob> removals;
  for (const std::vector<std::string>& batch : plan.removal_batches) {
    if (!pool.KeepGoing()) return stopped(cancelled, true);
    SiteJob& removal = removals.emplace_back();
    removal.kind = SiteJob::Kind::kCommands;
    removal.shown_path = batch.front();
    for (const std::string& path : batch) removal.commands.push_back(RemoveFile(path));
  }
  if (!removals.empty()) {
    std::vector<SiteJob*> jobs;
    for (SiteJob& job : removals) jobs.push_back(&job);
    if (!pool.Run(jobs, true)) {
      for (const SiteJob& job : removals) {
        if (job.done && !job.ok() && !job.abandoned) return stopped(job.failure, true);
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
    SiteJob removal;
    removal.kind = SiteJob::Kind::kCommands;
    removal.shown_path = folder;
    removal.commands.push_back(RemoveFolder(folder, false));
    if (pool.Run({&removal}, false)) {
      ++report.folders_removed;
      continue;
    }
    if (!removal.done || removal.abandoned) return stopped(cancelled, true);
    // A refusal leaves the folder; a lost connection ends the publish.
    if (removal.failure.kind() == StatusKind::kNetwork) return stopped(removal.failure, true);
  }
  SiteJob manifest = Upload(manifest_name);
  manifest.memory = FormatManifest(plan.published);
  manifest.size = manifest.memory.size();
  if (!pool.Run({&manifest}, true)) return stopped(manifest.failure, true);
  if (pool.RenameRefusedOverFile(manifest)) {
    SiteJob swap = SwapIn(manifest_name);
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
