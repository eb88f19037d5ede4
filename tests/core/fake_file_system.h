#pragma once

#include <map>
#include <set>
#include <string>

#include "core/file_system.h"

namespace sylvadex::testing {

// An in-memory file system. Folders and files are added by full path; any
// path can be made to fail with a given errno. Paths use "/"; on Windows a
// "\\" in a path the program gives counts as "/" too, as it does there, and
// `written` and `removed` are keyed with "/". Committed files can be read
// back, but are not listed.
class FakeFileSystem : public FileSystem {
 public:
  // Adds a folder (and its parents) and returns *this for chaining.
  FakeFileSystem& AddFolder(const std::string& path);
  // Adds a file with contents (and its folder).
  FakeFileSystem& AddFile(const std::string& path, const std::string& contents = "");
  // Adds a subfolder entry `name` in `folder` that resolves to `target`.
  FakeFileSystem& AddLink(const std::string& folder, const std::string& name,
                          const std::string& target);
  FakeFileSystem& Fail(const std::string& path, int error_number);
  // Gives the folder `path` this identity (by default each folder has its
  // own inode on device 0).
  FakeFileSystem& SetFolderId(const std::string& path, FolderId id);

  Status List(const std::string& path, Listing& listing) override;
  Status ReadFile(const std::string& path, const ChunkSink& sink, std::uint64_t max_bytes) override;
  Status Examine(const std::string& path, FileDetails& details) override;
  Status Remove(const std::string& path) override;
  std::string AbsolutePath(const std::string& path) override;
  Status CreateFileAtomically(const std::string& path, std::unique_ptr<AtomicFile>& file) override;
  // Takes the temporary names of PosixFileSystem (".<name>.XXXXXX", six
  // letters or digits), aged by `modified` against `now`.
  Status RemoveStaleTemporaries(const std::string& folder,
                                const std::function<bool(std::string_view)>& is_target,
                                std::chrono::seconds min_age) override;
  // Fails with kInTheWay for a path in `locked` (or as Fail says), and
  // keeps the path there while the lock it gives lives.
  Status TryLock(const std::string& path, std::unique_ptr<FileLock>& lock) override;

  std::set<std::string> locked;                  // lock files held, by path as given
  std::map<std::string, std::string> written;    // files written and committed, by path
  std::string current_folder = "/cwd";           // relative paths are taken against it
  std::map<std::string, std::int64_t> modified;  // modification times by path (default 0)
  std::set<std::string> removed;                 // paths given to Remove, or removed as stale
  std::int64_t now = 0;                          // the clock, in nanoseconds since 1970

 private:
  struct Folder {
    std::set<std::string> files;
    std::set<std::string> subfolders;
  };
  std::map<std::string, Folder> folders_;
  std::map<std::string, std::string> files_;
  std::map<std::string, int> failures_;
  std::map<std::string, std::string> links_;  // link path -> folder it names
  std::map<std::string, FolderId> ids_;
};

// A file kept in memory, for a page written to a file the build is given
// (as standard output is): what was appended, and whether it was committed.
class StringFile final : public AtomicFile {
 public:
  Status Append(std::string_view data) override {
    text.append(data);
    return Status::Ok();
  }
  Status Commit() override {
    committed = true;
    return Status::Ok();
  }

  std::string text;
  bool committed = false;
};

}  // namespace sylvadex::testing
