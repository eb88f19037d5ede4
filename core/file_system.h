#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace sylvadex {

// Identifies a folder on its device, so that a walk can notice a link that
// leads back into a folder it is already inside.
struct FolderId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FolderId&) const = default;
};

// One folder's entries as a lister reports them. Hidden entries (names that
// start with ".") are left out. Order is not guaranteed, and the walker
// sorts, unless `in_order` says the entries are in the order to show them.
struct Listing {
  FolderId id;
  std::vector<std::string> files;       // names of files, no folder part
  std::vector<std::string> subfolders;  // names of subfolders (links to folders included)
  bool in_order = false;  // set by a file system whose folders have an order of their own
};

// What a file's entry says about it.
struct FileDetails {
  bool is_folder = false;
  bool is_special = false;  // neither a regular file nor a folder: a pipe, socket or device
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since 1970, UTC
  FolderId id;                // device and inode
};

// A read limit that any file is within.
inline constexpr std::uint64_t kWholeFile = ~std::uint64_t{0};

// Receives a file's bytes a piece at a time.
using ChunkSink = std::function<void(std::string_view chunk)>;

// A file being written in place of another. Nothing changes at its path
// until Commit succeeds; dropped without Commit, it leaves no trace.
class AtomicFile {
 public:
  virtual ~AtomicFile() = default;
  virtual Status Append(std::string_view data) = 0;
  // Writes the data out and lets go of the file, which stays under its
  // temporary name until Commit; for sets of files committed together.
  virtual Status Finish() { return Status::Ok(); }
  virtual Status Commit() = 0;
};

// An advisory lock held on a file; dropping it lets go.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// Everything the core needs from the file system. The real implementation is
// in platform/; tests use fakes. List and ReadFile may be called from several
// threads at once (the walk reads folders ahead on worker threads).
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Lists the folder `path`.
  virtual Status List(const std::string& path, Listing& listing) = 0;

  // Streams the file `path` to `sink` in pieces of bounded size, stopping
  // once `max_bytes` bytes have gone to it. Callers that must tell a file of
  // exactly their limit from a longer one ask for one byte more.
  virtual Status ReadFile(const std::string& path, const ChunkSink& sink,
                          std::uint64_t max_bytes) = 0;

  // Examines `path`, following links.
  virtual Status Examine(const std::string& path, FileDetails& details) = 0;

  // ReadFile and Examine of the same file in one go, for a caller that needs
  // both: a file system that opens the file to read it can tell its size and
  // time from the open file and spare a second look-up. Returns ReadFile's
  // status; `examined` gets Examine's. By default it calls the two.
  virtual Status ReadAndExamine(const std::string& path, const ChunkSink& sink,
                                std::uint64_t max_bytes, FileDetails& details, Status& examined);

  // Removes the file `path`; a file that is not there is not a failure.
  virtual Status Remove(const std::string& path) = 0;

  // `path` made absolute against the current folder, without resolving links.
  virtual std::string AbsolutePath(const std::string& path) = 0;

  // Where `path` really is: absolute, with every link along it (the last
  // name included) followed and "." and ".." resolved. Fails with the
  // system's reason when a name along it is missing or a link is broken or
  // loops. A file system that has no links (this default) only makes the
  // path absolute and resolves "." and ".." by their names.
  virtual Status RealPath(const std::string& path, std::string& real);

  // Starts replacing the file `path`: the data goes to a temporary file
  // beside it that Commit renames over it.
  virtual Status CreateFileAtomically(const std::string& path,
                                      std::unique_ptr<AtomicFile>& file) = 0;

  // Removes what CreateFileAtomically leaves behind when the program is
  // killed before it can clean up: the temporary files in `folder` made for
  // the files whose names `is_target` accepts, matched by the exact form of
  // the temporary names this file system makes, and only those last written
  // more than `min_age` ago, since a younger one may belong to a build that
  // is still running. A file system that makes no temporaries has none to
  // remove. A failure names the path and the reason; what was removed
  // before it stays removed.
  virtual Status RemoveStaleTemporaries(const std::string& /*folder*/,
                                        const std::function<bool(std::string_view)>& /*is_target*/,
                                        std::chrono::seconds /*min_age*/) {
    return Status::Ok();
  }

  // Takes the advisory lock on the lock file `path`, made when missing,
  // without waiting: a failure of kind kInTheWay when another holder has it
  // (another process, or another lock taken in this one). The lock lasts
  // until `lock` is dropped or the process ends, however it ends. A file
  // system that has no locks (this default) gives one that shuts nobody out.
  virtual Status TryLock(const std::string& path, std::unique_ptr<FileLock>& lock);

  // Replaces the file `path` with `contents`, or leaves it untouched on any failure.
  Status WriteFileAtomically(const std::string& path, std::string_view contents);
};

}  // namespace sylvadex
