#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/status.h"
#include "publish/publisher.h"
#include "publish/site_files.h"

namespace sylvadex {

// How a site is published.
struct SitePublishOptions {
  // Replace remote files that stand where the site puts a file but that no
  // earlier publish of this page put there. Without it such a file stops the
  // publish, untouched.
  bool overwrite = false;
  // Transfers at once.
  int connections = 4;
  // Publish linked files whose symbolic links lead outside the page's
  // folder too. Without it they are left out and reported (links_out), so
  // that a link in the tree cannot put a private file on the server.
  bool follow_links_out = false;
  // Check that the files the manifest lists are on the server at their
  // sizes, with one folder listing per folder of the site, and send again
  // those that are not; it also finds the folders the removals leave empty,
  // which are then removed. Without it the manifest is taken at its word.
  bool check_remote = true;
};

// How far a site publish has got: files and bytes of the files being sent.
struct SitePublishProgress {
  std::size_t files_done = 0;
  std::size_t files_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
};

// Called now and then from the publishing thread; kCancel abandons the
// publish.
using SiteProgress = std::function<PublishProgressAction(const SitePublishProgress&)>;

// What a site publish did.
struct SitePublishReport {
  std::size_t files = 0;  // files of the site: pages, thumbnails, linked files
  std::size_t sent = 0;   // of them, sent because new or changed
  std::uint64_t bytes_sent = 0;
  std::size_t deleted = 0;          // files of an earlier publish this site no longer has
  std::size_t folders_removed = 0;  // folders those files were in, left empty and removed
  // Files the manifest listed as sent that were missing on the server, or
  // of another size there, and were sent again.
  std::vector<std::string> repaired;
  std::size_t left_out = 0;      // linked files outside the page's folder, not sent
  std::string left_out_example;  // one of them, as linked
  // Linked files left out because they are links leading outside the page's
  // folder, with where they lead.
  std::vector<SiteContents::LinkOut> links_out;
  // The publish stopped, changing nothing, because a remote file that no
  // earlier publish put there stands where the site puts one (or where its
  // manifest goes): SitePublishOptions::overwrite would replace it.
  bool in_the_way = false;
  // What the publish passed over and the user should know, one sentence
  // each: lines of the server's manifest that were ignored.
  std::vector<std::string> warnings;
};

// Publishes the site of the page target.local_file: that page (under
// target.remote_name), the other pages of its set, and every file the pages
// link to inside the page's folder (thumbnails, background, pictures, linked
// files), each at the same relative path under target.remote_path, whose
// subfolders are made as needed (the folder itself must exist).
//
// A manifest beside the page on the server (see ManifestName) lists what was
// published, with sizes and SHA-256 digests: only what is new or changed is
// sent, and what the last publish sent that the site no longer has is
// removed. A remote file that the manifest does not list is never removed,
// and never replaced unless options.overwrite is set; only the page itself
// replaces whatever has its remote name, as the user named that file.
//
// With options.check_remote, each folder the manifest covers is listed once
// (names and sizes): a file it lists that is missing on the server or of
// another size there is sent again (report.repaired), and the folders the
// removals leave holding nothing else are removed, deepest first, never the
// remote folder itself. A file an interrupted publish was sending is
// claimed in the manifest with its hash, pending; the next publish keeps it
// when the listing shows it whole under its final name.
//
// The manifest is trusted no further than a site could have written it: a
// line naming a path outside the remote folder (see IsSitePath) is ignored
// with a warning, and one that lists more files than a site may have is not
// taken for ours. A site of more than kManifestMaxFiles files is not
// published.
//
// Every file goes up under a temporary name and is renamed into place once
// complete: the files first, then the pages but the first, then the first
// page, then the removals, then the manifest. So the pages on the server
// never point at a file that is not there yet, and a publish that fails or is
// cancelled leaves the old pages working; the next publish completes it.
// Only where a file of the last publish stands where the site now needs a
// folder, or a folder of only its files where the site needs a file, is that
// file or folder removed before the uploads, to make room.
//
// `progress` may cancel at any time, the removals included; the removals go
// in batches, so a cancel is heard within one batch.
//
// What is sent, skipped, removed and made room for is decided by
// PlanPublish (publish/publish_plan.h) before anything changes on the
// server. A failure's kind tells what stopped it: kCancelled (the user),
// kInTheWay (a file that is not ours, report.in_the_way, or a folder that
// could not be emptied), kNotFound (no remote folder), kDenied (a login or a
// folder refused), kNetwork (a host that cannot be reached or stopped
// answering), kNoSpace (the server's disk is full).
Status PublishSite(FileSystem& fs, const PublishTarget& target, const SitePublishOptions& options,
                   const SiteProgress& progress, const PublishLimits& limits,
                   SitePublishReport& report);

// The message shown after a successful PublishSite, its warnings included.
std::string SitePublishedMessage(const PublishTarget& target, const SitePublishReport& report);

}  // namespace sylvadex
