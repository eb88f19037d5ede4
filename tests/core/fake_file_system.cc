/*
 * Answers file system calls from maps in memory, so that tests run without a disk. The setup calls
 * store paths as given, while the calls under test mostly turn theirs into a key first, so setup
 * has to write "/". Where a call honours a planned failure it looks for it first, which lets a
 * path fail whether or not it exists. Committed files go to a map apart from the added ones, and
 * reading and examining look in both. Locks and files being written hold references into the
 * object, so it must outlive them.
 */
#include "tests/core/fake_file_system.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/text.h"

namespace sylvadex::testing {
namespace {

// The path the files are kept under. Windows takes "/" and "\\" alike, and
// the program joins names with "\\" there while the tests write "/".
std::string Key(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
#endif
  return path;
}

// Drops the trailing separator, so "/a/b" gives "/a", but keeps a lone "/": the root is its own
// parent, which AddFolder uses to stop.
std::string ParentOf(const std::string& path) {
  std::string parent = DirectoryPart(path, '/');
  if (parent.size() > 1) parent.pop_back();
  return parent;
}

}  // namespace

FakeFileSystem& FakeFileSystem::AddFolder(const std::string& path) {
  if (folders_.count(path)) return *this;
  folders_[path];
  // Enters each folder in its parent, going up. For "/a/b" in an empty tree, "/a" gets "b", then
  // "/" gets "a", and the root ends the walk; a relative path ends at an empty parent.
  for (std::string child = path;;) {
    const std::string parent = ParentOf(child);
    if (parent.empty() || parent == child) break;
    // Must be read before the next line, whose operator[] creates the parent. A parent that was
    // already there has its own ancestors entered, so the climb can end.
    const bool parent_known = folders_.count(parent) != 0;
    folders_[parent].subfolders.insert(FileNamePart(child, '/'));
    if (parent_known) break;
    child = parent;
  }
  return *this;
}

FakeFileSystem& FakeFileSystem::AddFile(const std::string& path, const std::string& contents) {
  const std::string parent = ParentOf(path);
  AddFolder(parent);
  folders_[parent].files.insert(FileNamePart(path, '/'));
  files_[path] = contents;
  return *this;
}

FakeFileSystem& FakeFileSystem::AddLink(const std::string& folder, const std::string& name,
                                        const std::string& target) {
  AddFolder(folder);
  folders_[folder].subfolders.insert(name);
  // The root already ends in "/", so joining it plainly would give "//name". Only List resolves
  // these entries, and the target need not exist before then.
  links_[folder == "/" ? "/" + name : folder + "/" + name] = target;
  return *this;
}

FakeFileSystem& FakeFileSystem::Fail(const std::string& path, int error_number) {
  failures_[path] = error_number;
  return *this;
}

FakeFileSystem& FakeFileSystem::SetFolderId(const std::string& path, FolderId id) {
  AddFolder(path);
  ids_[path] = id;
  return *this;
}

Status FakeFileSystem::List(const std::string& path, Listing& listing) {
  // The failure belongs to the path as asked for, before links are resolved: failing a link's
  // target does not fail a listing through the link.
  if (auto failure = failures_.find(Key(path)); failure != failures_.end()) {
    return SystemFailure("Cannot read the folder", path, failure->second);
  }
  // Links resolve to the folder they name, as the real lister follows them.
  std::string resolved = Key(path);
  for (const auto& [link, target] : links_) {
    // The added "/" keeps a link "/a/l" from matching "/a/lx". With "/a/l" naming "/b", "/a/l/x"
    // becomes "/b/x". Each link is tried once, in path order, so links that lead to each other
    // cannot loop here.
    if (resolved == link || resolved.rfind(link + "/", 0) == 0) {
      resolved = target + resolved.substr(link.size());
    }
  }
  auto found = folders_.find(resolved);
  if (found == folders_.end()) return SystemFailure("Cannot read the folder", path, ENOENT);
  listing = Listing{};
  // The place in the sorted map plus one gives each folder its own nonzero number, and a link
  // reports that of the folder it names. Adding a folder that sorts earlier shifts the numbers, so
  // compare them only while the tree stays unchanged.
  listing.id.inode = static_cast<std::uint64_t>(std::distance(folders_.begin(), found)) + 1;
  if (auto id = ids_.find(resolved); id != ids_.end()) listing.id = id->second;
  // Reverse order: the walker, not the lister, must sort.
  listing.files.assign(found->second.files.rbegin(), found->second.files.rend());
  listing.subfolders.assign(found->second.subfolders.rbegin(), found->second.subfolders.rend());
  return Status::Ok();
}

Status FakeFileSystem::ReadFile(const std::string& path, const ChunkSink& sink,
                                std::uint64_t max_bytes) {
  if (auto failure = failures_.find(Key(path)); failure != failures_.end()) {
    return SystemFailure("Cannot read the file", path, failure->second);
  }
  auto found = files_.find(Key(path));
  if (found == files_.end()) {
    found = written.find(Key(path));
    if (found == written.end()) return SystemFailure("Cannot read the file", path, ENOENT);
  }
  // Deliver in small pieces so that readers must join lines across them.
  const std::string_view contents = std::string_view(found->second)
                                        .substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                       max_bytes, found->second.size())));
  // Twelve bytes arrive as 5, 5 and 2; with empty contents or a limit of 0 the sink is not called.
  for (std::size_t at = 0; at < contents.size(); at += 5) sink(contents.substr(at, 5));
  return Status::Ok();
}

Status FakeFileSystem::Examine(const std::string& path, FileDetails& details) {
  const std::string key = Key(path);
  if (auto failure = failures_.find(key); failure != failures_.end()) {
    return SystemFailure("Cannot examine the file", path, failure->second);
  }
  details = FileDetails{};
  // Looks in the same order as ReadFile, so the size is that of the contents a read would deliver.
  if (auto file = files_.find(key); file != files_.end()) {
    details.size = file->second.size();
  } else if (auto written_file = written.find(key); written_file != written.end()) {
    details.size = written_file->second.size();
  } else if (auto folder = folders_.find(key); folder != folders_.end()) {
    details.is_folder = true;
    details.id.inode = static_cast<std::uint64_t>(std::distance(folders_.begin(), folder)) + 1;
    if (auto id = ids_.find(key); id != ids_.end()) details.id = id->second;
  } else {
    return SystemFailure("Cannot examine the file", path, ENOENT);
  }
  if (auto time = modified.find(key); time != modified.end()) details.modified = time->second;
  return Status::Ok();
}

Status FakeFileSystem::Remove(const std::string& path) {
  const std::string key = Key(path);
  removed.insert(key);
  written.erase(key);
  // Only an added file is entered in its folder. Without the check, operator[] would create a
  // folder for a path that was never there.
  if (files_.erase(key) != 0) folders_[ParentOf(key)].files.erase(FileNamePart(key, '/'));
  return Status::Ok();
}

namespace {

// Keeps its path in the set for as long as it lives. A copy would erase the path on its own death
// while the first lock still lived, hence no copying.
class FakeLock final : public FileLock {
 public:
  FakeLock(std::set<std::string>& locked, std::string path)
      : locked_(locked), path_(std::move(path)) {
    locked_.insert(path_);
  }
  ~FakeLock() override { locked_.erase(path_); }
  FakeLock(const FakeLock&) = delete;
  FakeLock& operator=(const FakeLock&) = delete;

 private:
  std::set<std::string>& locked_;
  std::string path_;
};

}  // namespace

Status FakeFileSystem::TryLock(const std::string& path, std::unique_ptr<FileLock>& lock) {
  if (auto failure = failures_.find(Key(path)); failure != failures_.end()) {
    return SystemFailure("Cannot lock", path, failure->second);
  }
  if (locked.contains(path)) {
    return Status::Failure(StatusKind::kInTheWay, "'" + path + "' is locked.");
  }
  lock = std::make_unique<FakeLock>(locked, path);
  return Status::Ok();
}

Status FakeFileSystem::RemoveStaleTemporaries(
    const std::string& folder, const std::function<bool(std::string_view)>& is_target,
    std::chrono::seconds min_age) {
  const std::string key = Key(folder);
  if (auto failure = failures_.find(key); failure != failures_.end()) {
    return SystemFailure("Cannot read the folder", folder, failure->second);
  }
  auto found = folders_.find(key);
  if (found == folders_.end()) return SystemFailure("Cannot read the folder", folder, ENOENT);
  const std::int64_t newest = now - std::chrono::nanoseconds(min_age).count();
  std::vector<std::string> stale;
  for (const std::string& name : found->second.files) {
    constexpr std::size_t kSuffix = 6;
    // The shortest match has nine characters: a dot, one for the name, a dot and the six of the
    // suffix.
    if (name.size() < kSuffix + 3 || name.front() != '.' ||
        name[name.size() - kSuffix - 1] != '.') {
      continue;
    }
    const std::string_view suffix = std::string_view(name).substr(name.size() - kSuffix);
    const bool letters_and_digits = std::all_of(suffix.begin(), suffix.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    const std::string path = (key == "/" ? key : key + "/") + name;
    const auto time = modified.find(path);
    const std::int64_t written_at = time == modified.end() ? 0 : time->second;
    const std::string_view target = std::string_view(name).substr(1, name.size() - kSuffix - 2);
    // The comparison is strict, so a file exactly min_age old stays. One without a modification
    // time counts as written at 0.
    if (letters_and_digits && is_target(target) && written_at < newest) {
      stale.push_back(path);
    }
  }
  // Remove erases from the very set the loop above walks, which would invalidate its iterator, so
  // removal waits until the walk is over.
  for (const std::string& path : stale) Remove(path);
  return Status::Ok();
}

std::string FakeFileSystem::AbsolutePath(const std::string& path) {
  return !path.empty() && path.front() == '/' ? path : current_folder + "/" + path;
}

namespace {

// Keeps the text until Commit puts it into the file system's written files.
class FakeAtomicFile : public AtomicFile {
 public:
  FakeAtomicFile(std::map<std::string, std::string>& written, std::string path)
      : written_(written), path_(std::move(path)) {}
  Status Append(std::string_view data) override {
    text_.append(data);
    return Status::Ok();
  }
  Status Commit() override {
    // Replaces what an earlier commit left at this path. A file dropped without Commit leaves no
    // trace.
    written_[path_] = text_;
    return Status::Ok();
  }

 private:
  std::map<std::string, std::string>& written_;
  std::string path_;
  std::string text_;
};

}  // namespace

Status FakeFileSystem::CreateFileAtomically(const std::string& path,
                                            std::unique_ptr<AtomicFile>& file) {
  if (auto failure = failures_.find(Key(path)); failure != failures_.end()) {
    return SystemFailure("Cannot write the file", path, failure->second);
  }
  file = std::make_unique<FakeAtomicFile>(written, Key(path));
  return Status::Ok();
}

}  // namespace sylvadex::testing
