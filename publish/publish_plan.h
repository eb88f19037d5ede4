#pragma once

// What a site publish does, decided before anything is sent: which files go
// up and in what order, which stay as they are, which the last publish put
// there and now go, what makes room for the site and what stands in its way.
// No file is read and no server is asked here; site_publisher.cc gathers the
// facts (the site, its digests, the server's manifest and folder listings)
// and carries out the plan.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/status.h"
#include "publish/manifest.h"
#include "publish/site_files.h"

namespace sylvadex {

// A file of the site as it goes to the server.
struct SiteEntry {
  std::string path;        // relative to the remote folder
  std::string local_path;  // where it is read from
  bool real = false;       // local_path has no link in it: opened without following one
  SiteFileRole role = SiteFileRole::kFile;
  bool examined = false;  // size and modified are known (else the file is examined first)
  std::uint64_t size = 0;
  std::int64_t modified = ManifestEntry::kUnknownTime;
  std::string sha256;

  bool operator==(const SiteEntry&) const = default;
};

// The files of a collected site as they go to the server.
struct SiteEntries {
  // Each remote path once, in the order collected; the first page under the
  // remote name the user gave.
  std::vector<SiteEntry> files;
  // Linked files that are not sent: those the collector left out, and those
  // whose path the manifest could not hold (see IsSitePath), since a file
  // it would not read back could never be replaced or removed again.
  std::size_t left_out = 0;
  std::string left_out_example;
};

// The site's files under their remote paths. Fails when the remote name
// itself cannot be a site path, when the site has more than
// kManifestMaxFiles files, or when a file of the site has the manifest's
// name.
Status SiteEntriesOf(const SiteContents& site, const std::string& remote_name,
                     const std::string& local_page, SiteEntries& entries);

// Takes the digest the last publish recorded for `entry` when its size and
// modification time are those recorded then, so that it need not be read
// again; false when it must be read.
bool TakeKnownDigest(SiteEntry& entry, const Manifest& previous);

// The names a folder listing holds, one a line. Some servers list
// "folder/name"; "." and ".." are not names.
std::set<std::string> ListedNames(std::string_view listing);

// "a/b/c.jpg" as its folder "a/b/" (or "") and its name "c.jpg".
std::pair<std::string, std::string> SplitSitePath(const std::string& path);

// The folders of a relative path, outermost first: "a/", "a/b/" for "a/b/c".
std::vector<std::string> FoldersOf(const std::string& path);

// What a folder listing says of one name in the folder.
struct ListedEntry {
  bool folder = false;      // a folder
  bool plain_file = false;  // a plain file (not a link, nor anything else)
  bool size_known = false;  // a plain file of `size` bytes
  std::uint64_t size = 0;

  bool operator==(const ListedEntry&) const = default;
};

// A folder as a listing with sizes showed it, by name.
struct FolderListing {
  std::map<std::string, ListedEntry> entries;
  // Every line of the listing was understood. A folder with lines that were
  // not is never removed, and its files' sizes are not checked.
  bool complete = true;

  bool operator==(const FolderListing&) const = default;
};

// The folders to list before planning ("" for the remote folder, then
// "a/", "a/b/" ... ending in "/"): the remote folder and the folder of each
// file the last publish did not send, where a stranger's file may stand,
// and the folder of each file a publish was sending when it stopped (a
// pending manifest entry), to see which arrived. With `check_copies`, also
// every folder holding a file of the manifest, and the folders above it: a
// listing per folder shows which of its files are missing or of the wrong
// size, and which folders the removals leave empty. None when there is
// nothing to list.
std::set<std::string> FoldersToList(const std::vector<SiteEntry>& files, const Manifest& previous,
                                    bool check_copies = false);

// What is known of the server before the plan is made.
struct RemoteSide {
  // The last publish's manifest as read: empty when there was none, or when
  // the file of its name was not one and is to be overwritten.
  Manifest manifest;
  // A manifest of this program's was read.
  bool have_manifest = false;
  // Lines of it were ignored (see ParseManifest): it is written again
  // without them even when nothing else changed.
  bool manifest_lines_ignored = false;
  // The names each folder of FoldersToList holds. A folder that could not
  // be listed is left out: it is taken to be missing, and made (made again
  // harmlessly when it was there but unreadable).
  std::map<std::string, std::set<std::string>> listings;
  // The same folders with what each name is, where the listing told it.
  std::map<std::string, FolderListing> contents;
  // The folders of FoldersToList whose listing failed for another reason
  // than their absence (refused, or the connection lost): what they hold
  // is unknown, so none of their files is taken to be missing.
  std::set<std::string> unreadable;
  // The folders were listed with check_copies (see FoldersToList): the
  // server's copy of each file of the manifest is checked against them.
  bool check_copies = false;
};

// What the server holds under one path of the site, from the listings.
struct RemoteCopy {
  enum class State {
    kUnknown,  // its folder was not listed (or not understood): taken to be as the manifest says
    kMissing,  // nothing of that name, or no such folder
    kPresent,  // a plain file of `size` bytes
    kOther,    // a folder, a link or anything else
  };
  State state = State::kUnknown;
  std::uint64_t size = 0;

  bool operator==(const RemoteCopy&) const = default;
};
// `asked` is the folders that were to be listed (FoldersToList): one of
// them missing from the listings could not be listed, and is taken to be
// missing. A listing made for other reasons is used all the same.
RemoteCopy RemoteCopyOf(const RemoteSide& remote, const std::set<std::string>& asked,
                        const std::string& path);

// What becomes of one path, from what the last publish recorded of it (null
// when nothing), the site's file (null when the site no longer has it) and
// the server's copy.
enum class FileAction {
  kSend,    // new, changed, or not known to have arrived: sent
  kResend,  // the manifest says it was sent, but the server's copy is missing or of another size
  kKeep,    // the server holds this content: not sent
  kRemove,  // the last publish put it there and the site no longer has it
  kNone,    // neither recorded nor in the site
};
FileAction DecideFile(const ManifestEntry* recorded, const SiteEntry* local,
                      const RemoteCopy& copy);

// A folder of the last publish's files that stands where the site now puts
// a file: removed before the uploads, its files first, then the folders they
// made inside it, innermost first, then itself.
struct FolderToClear {
  std::string folder;                      // "a", where the file "a" goes
  std::vector<std::string> files;          // "a/x", "a/b/y"
  std::vector<std::string> inner_folders;  // "a/b"

  bool operator==(const FolderToClear&) const = default;
};

// A site publish, step by step, in the order carried out.
struct PublishPlan {
  // Files that stand where the site puts a new one but that no earlier
  // publish put there (the first page aside: the user named that file).
  std::vector<std::string> in_the_way;
  // There are such files and they are not to be overwritten: nothing is done.
  bool refused = false;

  // Nothing to send, nothing to remove, the manifest as it should be: the
  // publish ends here.
  bool nothing_to_do = false;

  // 1. The manifest first claims every file about to be written, so that an
  // interrupted publish leaves nothing the next one would take for a
  // stranger's. Each is claimed with the hash being sent, pending, where the
  // server is known to hold no file of that name and size (so that the next
  // publish keeps it if a listing shows it arrived); else its content is
  // unknown. Written only when it differs from the server's.
  Manifest claimed;
  bool write_claim = false;

  // 2. Room for the site: files of the last publish where the site now needs
  // a folder ("a" where "a/b.jpg" goes), in one list, and folders of its
  // files where the site now needs a file.
  std::vector<std::string> files_to_clear;
  std::vector<FolderToClear> folders_to_clear;

  // 3. The folders the new files need that are not there, outermost first,
  // each ending in "/".
  std::vector<std::string> folders_to_make;

  // 4. The uploads, new or changed files, in waves: the linked files, then
  // the pages but the first, then the first page. Each file goes up under a
  // temporary name and is renamed into place, so the pages on the server
  // never point at a file not there yet. Empty waves are left out.
  std::vector<std::vector<SiteEntry>> waves;
  std::size_t files_to_send = 0;
  std::uint64_t bytes_to_send = 0;

  // Files whose content the server already has: not sent.
  std::vector<std::string> unchanged;
  // Of the files sent, those the manifest listed as sent that were missing
  // on the server or of another size there (see FileAction::kResend).
  std::vector<std::string> repaired;

  // 5. Files the last publish put there that the site no longer has, in
  // path order. Removed after the pages, in batches (a cancel is heard
  // between batches), leaving out those removed to make room.
  std::vector<std::string> removed;
  std::vector<std::vector<std::string>> removal_batches;

  // 6. Folders that held only files of the last publish that are now
  // removed (and folders of such folders), deepest first, without the
  // ending "/"; never the remote folder itself. Only with check_copies,
  // where the listings tell what else a folder holds.
  std::vector<std::string> folders_to_remove;

  // 7. The manifest of what is now on the server.
  Manifest published;
};

// Removals sent as one list of server commands.
constexpr std::size_t kRemovalBatch = 100;

// The plan for publishing `files` (their digests known) to a server on which
// `remote` was found. With `overwrite`, files in the way are replaced.
PublishPlan PlanPublish(const std::vector<SiteEntry>& files, const RemoteSide& remote,
                        bool overwrite);

}  // namespace sylvadex
