#include "publish/publish_plan.h"

#include <algorithm>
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

std::set<std::string> FoldersToList(const std::vector<SiteEntry>& files, const Manifest& previous) {
  std::set<std::string> folders;
  for (const SiteEntry& entry : files) {
    if (IsNew(entry, previous)) folders.insert(SplitSitePath(entry.path).first);
  }
  if (!folders.empty()) folders.insert("");
  return folders;
}

PublishPlan PlanPublish(const std::vector<SiteEntry>& files, const RemoteSide& remote,
                        bool overwrite) {
  const Manifest& previous = remote.manifest;
  PublishPlan plan;
  std::set<std::string> paths;
  for (const SiteEntry& entry : files) paths.insert(entry.path);

  // What to send: what is new, or holds other content than the server's
  // copy, or whose copy on the server may be incomplete (no digest).
  std::vector<const SiteEntry*> to_send;
  std::vector<const SiteEntry*> new_files;
  for (const SiteEntry& entry : files) {
    const auto known = previous.files.find(entry.path);
    if (known == previous.files.end()) new_files.push_back(&entry);
    if (known == previous.files.end() || known->second.sha256.empty() ||
        known->second.sha256 != entry.sha256 || known->second.size != entry.size) {
      to_send.push_back(&entry);
    } else {
      plan.unchanged.push_back(entry.path);
    }
  }
  for (const auto& [path, entry] : previous.files) {
    if (paths.count(path) == 0) plan.removed.push_back(path);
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
  plan.nothing_to_do = to_send.empty() && plan.removed.empty() && !remote.manifest_lines_ignored;

  plan.claimed = previous;
  for (const SiteEntry* entry : to_send) {
    plan.claimed.files[entry->path] = {entry->size, "", ManifestEntry::kUnknownTime};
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

  for (const SiteEntry& entry : files) {
    plan.published.files[entry.path] = {entry.size, entry.sha256, entry.modified};
  }
  return plan;
}

}  // namespace sylvadex
