#include "publish/publish_plan.h"

#include <algorithm>
#include <map>
#include <utility>

namespace sylvadex {

Status SiteEntriesOf(const SiteContents& site, const std::string& remote_name,
                     const std::string& local_page, SiteEntries& entries) {
  entries = SiteEntries();
  entries.left_out = site.left_out;
  entries.left_out_example = site.left_out_example;
  std::set<std::string> paths;
  for (const SiteFile& file : site.files) {
    SiteEntry entry;
    entry.path = file.role == SiteFileRole::kFirstPage ? remote_name : file.relative_path;
    entry.local_path = file.real_path.empty() ? file.local_path : file.real_path;
    entry.real = !file.real_path.empty();
    entry.role = file.role;
    // Only a path the manifest can hold is sent: one it would not read back
    // could never be replaced or removed again.
    if (!IsSitePath(entry.path)) {
      if (file.role == SiteFileRole::kFirstPage) {
        return Status::Failure(StatusKind::kUsage,
                               "The remote file name '" + remote_name +
                                   "' cannot be published with its site: it holds a control "
                                   "character, or a backslash that leaves an empty name, '.' or "
                                   "'..' beside it.");
      }
      if (entries.left_out == 0) entries.left_out_example = entry.path;
      ++entries.left_out;
      continue;
    }
    if (!paths.insert(entry.path).second) continue;
    // The collector examined every linked file; the first page is examined
    // by the caller.
    entry.examined = file.examined;
    if (file.examined) {
      entry.size = file.size;
      entry.modified = file.modified;
    }
    entries.files.push_back(std::move(entry));
  }
  if (entries.files.size() > kManifestMaxFiles) {
    return Status::Failure("The site of '" + local_page + "' has " +
                           std::to_string(entries.files.size()) + " files, more than the " +
                           std::to_string(kManifestMaxFiles) +
                           " this program publishes as one site.");
  }
  const std::string manifest_name = ManifestName(remote_name);
  if (paths.count(manifest_name) != 0) {
    return Status::Failure(StatusKind::kInTheWay,
                           "The file '" + manifest_name +
                               "' is part of the site, but that name is kept for the list of "
                               "published files; rename the file.");
  }
  return Status::Ok();
}

bool TakeKnownDigest(SiteEntry& entry, const Manifest& previous) {
  const auto known = previous.files.find(entry.path);
  if (known == previous.files.end() || known->second.sha256.empty() ||
      known->second.size != entry.size || known->second.modified != entry.modified ||
      entry.modified == ManifestEntry::kUnknownTime) {
    return false;
  }
  entry.sha256 = known->second.sha256;
  return true;
}

std::set<std::string> ListedNames(std::string_view listing) {
  std::set<std::string> names;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view line = listing.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t slash = line.rfind('/');
    if (slash != std::string_view::npos) line.remove_prefix(slash + 1);
    if (!line.empty() && line != "." && line != "..") names.emplace(line);
  }
  return names;
}

std::vector<std::string> FoldersOf(const std::string& path) {
  std::vector<std::string> folders;
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    folders.push_back(path.substr(0, slash + 1));
  }
  return folders;
}

std::pair<std::string, std::string> SplitSitePath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

namespace {

bool IsNew(const SiteEntry& entry, const Manifest& previous) {
  return previous.files.count(entry.path) == 0;
}

}  // namespace

std::set<std::string> FoldersToList(const std::vector<SiteEntry>& files, const Manifest& previous,
                                    bool check_copies) {
  std::set<std::string> folders;
  for (const SiteEntry& entry : files) {
    if (IsNew(entry, previous)) folders.insert(SplitSitePath(entry.path).first);
  }
  for (const auto& [path, recorded] : previous.files) {
    if (check_copies) {
      for (const std::string& folder : FoldersOf(path)) folders.insert(folder);
    } else if (recorded.pending) {
      folders.insert(SplitSitePath(path).first);
    }
  }
  if (!folders.empty() || (check_copies && !previous.files.empty())) folders.insert("");
  return folders;
}

RemoteCopy RemoteCopyOf(const RemoteSide& remote, const std::set<std::string>& asked,
                        const std::string& path) {
  const auto [folder, name] = SplitSitePath(path);
  const auto listed = remote.contents.find(folder);
  if (listed == remote.contents.end()) {
    // Asked for and not listed: no such folder, unless its listing failed
    // for another reason.
    const bool gone = asked.count(folder) != 0 && remote.listings.count(folder) == 0 &&
                      remote.unreadable.count(folder) == 0;
    return {gone ? RemoteCopy::State::kMissing : RemoteCopy::State::kUnknown, 0};
  }
  const auto entry = listed->second.entries.find(name);
  if (entry == listed->second.entries.end()) {
    // A line not understood may be this file.
    return {listed->second.complete ? RemoteCopy::State::kMissing : RemoteCopy::State::kUnknown, 0};
  }
  if (!entry->second.plain_file) return {RemoteCopy::State::kOther, 0};
  if (!entry->second.size_known) return {RemoteCopy::State::kUnknown, 0};
  return {RemoteCopy::State::kPresent, entry->second.size};
}

FileAction DecideFile(const ManifestEntry* recorded, const SiteEntry* local,
                      const RemoteCopy& copy) {
  if (local == nullptr) return recorded == nullptr ? FileAction::kNone : FileAction::kRemove;
  if (recorded == nullptr || recorded->sha256.empty() || recorded->sha256 != local->sha256 ||
      recorded->size != local->size) {
    return FileAction::kSend;
  }
  const bool arrived = copy.state == RemoteCopy::State::kPresent && copy.size == local->size;
  if (recorded->pending) return arrived ? FileAction::kKeep : FileAction::kSend;
  if (arrived || copy.state == RemoteCopy::State::kUnknown) return FileAction::kKeep;
  return FileAction::kResend;
}

PublishPlan PlanPublish(const std::vector<SiteEntry>& files, const RemoteSide& remote,
                        bool overwrite) {
  const Manifest& previous = remote.manifest;
  PublishPlan plan;
  std::set<std::string> paths;
  for (const SiteEntry& entry : files) paths.insert(entry.path);

  const std::set<std::string> asked = FoldersToList(files, previous, remote.check_copies);

  // What to send: what is new, or holds other content than the server's
  // copy, or whose copy on the server may be incomplete (no digest, or a
  // pending one the listing does not confirm), or is missing or of another
  // size there.
  std::vector<const SiteEntry*> to_send;
  std::vector<const SiteEntry*> new_files;
  std::map<std::string, RemoteCopy> copies;
  for (const SiteEntry& entry : files) {
    const auto known = previous.files.find(entry.path);
    if (known == previous.files.end()) new_files.push_back(&entry);
    const RemoteCopy copy = RemoteCopyOf(remote, asked, entry.path);
    copies[entry.path] = copy;
    switch (DecideFile(known == previous.files.end() ? nullptr : &known->second, &entry, copy)) {
      case FileAction::kResend:
        plan.repaired.push_back(entry.path);
        to_send.push_back(&entry);
        break;
      case FileAction::kSend:
        to_send.push_back(&entry);
        break;
      case FileAction::kKeep:
        plan.unchanged.push_back(entry.path);
        break;
      case FileAction::kRemove:
      case FileAction::kNone:
        break;
    }
  }
  for (const auto& [path, entry] : previous.files) {
    if (DecideFile(&entry, nullptr, {}) == FileAction::kRemove && paths.count(path) == 0) {
      plan.removed.push_back(path);
    }
  }

  // Where a file of the last publish stands in the place of a folder the
  // site now needs ("a" where "a/b.jpg" goes), or a folder of its files in
  // the place of a file ("a/" where "a" goes), that file or folder is
  // removed before the uploads: the site is what put it there. (A folder is
  // removed only when its listing shows it.)
  std::set<std::string> ours_below;  // new files where the last publish had files below
  std::set<std::string> cleared;     // files of the last publish removed to make room
  for (const SiteEntry* entry : new_files) {
    for (const std::string& folder : FoldersOf(entry->path)) {
      const std::string name = folder.substr(0, folder.size() - 1);
      if (previous.files.count(name) != 0 && paths.count(name) == 0 &&
          cleared.insert(name).second) {
        plan.files_to_clear.push_back(name);
      }
    }
    const std::string inside = entry->path + "/";
    const auto first = previous.files.lower_bound(inside);
    if (first != previous.files.end() && first->first.compare(0, inside.size(), inside) == 0) {
      ours_below.insert(entry->path);
    }
  }

  // A file the site adds must not take the place of a file this program did
  // not put there. Folders whose listing is missing are made.
  std::set<std::string> missing;
  std::vector<std::string> blocking_folders;
  for (const SiteEntry* entry : new_files) {
    const auto [folder, name] = SplitSitePath(entry->path);
    const auto listing = remote.listings.find(folder);
    if (listing == remote.listings.end()) {
      missing.insert(folder);
      continue;
    }
    if (listing->second.count(name) == 0) continue;
    // A folder of the last publish's files is made room for. The page
    // itself goes where its remote name says, replacing what is there, as
    // publishing a page always has: the user named that file.
    if (ours_below.count(entry->path) != 0) {
      blocking_folders.push_back(entry->path);
    } else if (entry->role != SiteFileRole::kFirstPage) {
      plan.in_the_way.push_back(entry->path);
    }
  }
  plan.refused = !plan.in_the_way.empty() && !overwrite;
  // A file sent again whose folder is gone (or was never made, by a publish
  // that stopped) goes into that folder made anew.
  for (const SiteEntry* entry : to_send) {
    const std::string folder = SplitSitePath(entry->path).first;
    if (!folder.empty() && asked.count(folder) != 0 && remote.listings.count(folder) == 0) {
      missing.insert(folder);
    }
  }
  std::set<std::string> made;
  for (const std::string& folder : missing) {
    for (const std::string& step : FoldersOf(folder)) {
      if (made.insert(step).second) plan.folders_to_make.push_back(step);
    }
  }

  for (const std::string& folder : blocking_folders) {
    FolderToClear clearing;
    clearing.folder = folder;
    const std::string inside = folder + "/";
    std::set<std::string> inner;
    for (auto it = previous.files.lower_bound(inside);
         it != previous.files.end() && it->first.compare(0, inside.size(), inside) == 0; ++it) {
      if (cleared.insert(it->first).second) clearing.files.push_back(it->first);
      for (const std::string& step : FoldersOf(it->first)) {
        if (step.size() > inside.size()) inner.insert(step.substr(0, step.size() - 1));
      }
    }
    clearing.inner_folders.assign(inner.begin(), inner.end());
    std::stable_sort(clearing.inner_folders.begin(), clearing.inner_folders.end(),
                     [](const std::string& a, const std::string& b) {
                       return std::count(a.begin(), a.end(), '/') >
                              std::count(b.begin(), b.end(), '/');
                     });
    plan.folders_to_clear.push_back(std::move(clearing));
  }

  // A manifest with lines that were ignored is written again without them.
  // So is one with pending entries, now confirmed or dropped.
  const bool any_pending = std::any_of(previous.files.begin(), previous.files.end(),
                                       [](const auto& item) { return item.second.pending; });
  plan.nothing_to_do =
      to_send.empty() && plan.removed.empty() && !remote.manifest_lines_ignored && !any_pending;

  plan.claimed = previous;
  for (const SiteEntry* entry : to_send) {
    // The hash being sent is claimed only where the file that holds the
    // final name now cannot be taken for the new one: after an interruption
    // a file there of the new size is then the new content.
    const RemoteCopy& copy = copies[entry->path];
    const auto known = previous.files.find(entry->path);
    bool safe = false;
    switch (copy.state) {
      case RemoteCopy::State::kMissing:
      case RemoteCopy::State::kOther:
        safe = true;
        break;
      case RemoteCopy::State::kPresent:
        safe = copy.size != entry->size;
        break;
      case RemoteCopy::State::kUnknown:
        // Not listed: what the manifest confirmed stands there.
        safe = known != previous.files.end() && !known->second.pending &&
               !known->second.sha256.empty() && known->second.size != entry->size;
        break;
    }
    if (safe && !entry->sha256.empty()) {
      ManifestEntry claim{entry->size, entry->sha256, entry->modified};
      claim.pending = true;
      plan.claimed.files[entry->path] = claim;
    } else {
      plan.claimed.files[entry->path] = {entry->size, "", ManifestEntry::kUnknownTime};
    }
  }
  plan.write_claim = plan.claimed != previous || !remote.have_manifest;

  for (SiteFileRole role : {SiteFileRole::kFile, SiteFileRole::kPage, SiteFileRole::kFirstPage}) {
    std::vector<SiteEntry> wave;
    for (const SiteEntry* entry : to_send) {
      if (entry->role == role) wave.push_back(*entry);
    }
    if (!wave.empty()) plan.waves.push_back(std::move(wave));
  }
  plan.files_to_send = to_send.size();
  for (const SiteEntry* entry : to_send) plan.bytes_to_send += entry->size;

  for (std::size_t at = 0; at < plan.removed.size(); at += kRemovalBatch) {
    std::vector<std::string> batch;
    const std::size_t end = std::min(plan.removed.size(), at + kRemovalBatch);
    for (std::size_t i = at; i < end; ++i) {
      if (cleared.count(plan.removed[i]) == 0) batch.push_back(plan.removed[i]);
    }
    if (!batch.empty()) plan.removal_batches.push_back(std::move(batch));
  }

  // Folders the removals empty. A folder goes when its listing was
  // understood whole and holds nothing but files removed now and folders
  // that go too; never one that a file of the site is in, nor the remote
  // folder. Deepest first, so each is empty when its turn comes.
  if (remote.check_copies && !plan.removed.empty()) {
    std::set<std::string> kept;  // folders of the site's files
    for (const SiteEntry& entry : files) {
      for (const std::string& folder : FoldersOf(entry.path)) kept.insert(folder);
    }
    for (const FolderToClear& clearing : plan.folders_to_clear) kept.insert(clearing.folder + "/");
    const std::set<std::string> removed(plan.removed.begin(), plan.removed.end());
    std::set<std::string> candidates;
    for (const std::string& path : plan.removed) {
      for (const std::string& folder : FoldersOf(path)) {
        if (kept.count(folder) == 0) candidates.insert(folder);
      }
    }
    std::vector<std::string> deepest_first(candidates.begin(), candidates.end());
    std::stable_sort(
        deepest_first.begin(), deepest_first.end(), [](const std::string& a, const std::string& b) {
          return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
        });
    std::set<std::string> going;
    for (const std::string& folder : deepest_first) {
      const auto listed = remote.contents.find(folder);
      if (listed == remote.contents.end() || !listed->second.complete) continue;
      const bool only_ours = std::all_of(
          listed->second.entries.begin(), listed->second.entries.end(), [&](const auto& item) {
            const std::string inside = folder + item.first;
            return item.second.folder ? going.count(inside + "/") != 0 : removed.count(inside) != 0;
          });
      if (!only_ours) continue;
      going.insert(folder);
      plan.folders_to_remove.push_back(folder.substr(0, folder.size() - 1));
    }
  }

  for (const SiteEntry& entry : files) {
    plan.published.files[entry.path] = {entry.size, entry.sha256, entry.modified};
  }
  return plan;
}

}  // namespace sylvadex
