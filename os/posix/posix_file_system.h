#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/file_system.h"

namespace sylvadex {

// The file system of a POSIX host. Symbolic links are followed; special
// files (pipes, sockets, devices) are not listed, so reading a shortcut never
// blocks. Each thread keeps the folder it listed last open, so that the files
// in it are opened relative to it rather than by their whole path.
class PosixFileSystem final : public FileSystem {
 public:
  Status List(const std::string& path, Listing& listing) override;
  Status ReadFile(const std::string& path, const ChunkSink& sink, std::uint64_t max_bytes) override;
  Status Examine(const std::string& path, FileDetails& details) override;
  Status ReadAndExamine(const std::string& path, const ChunkSink& sink, std::uint64_t max_bytes,
                        FileDetails& details, Status& examined) override;
  Status Remove(const std::string& path) override;
  std::string AbsolutePath(const std::string& path) override;
  Status RealPath(const std::string& path, std::string& real) override;
  // Writing through a link replaces the file it names; a link in a sticky
  // world-writable folder owned by neither this user nor the folder's owner
  // is refused, as the kernel refuses to follow it. An existing path that is
  // not a regular file (a pipe, a device) is refused, never replaced. The new
  // file keeps the old one's permission bits (0777 of them) or gets
  // 0666 less the umask.
  Status CreateFileAtomically(const std::string& path, std::unique_ptr<AtomicFile>& file) override;
  // The temporaries are ".<name>.XXXXXX" beside the file, the X's six
  // letters or digits; only regular files of this user's are removed.
  Status RemoveStaleTemporaries(const std::string& folder,
                                const std::function<bool(std::string_view)>& is_target,
                                std::chrono::seconds min_age) override;
  // An flock(2) lock on the file, which is removed when the lock is let go:
  // a lock taken on a file another holder removed meanwhile is taken again
  // on the file now at the path, so that two holders never lock two files.
  // A holder that is killed leaves the file, which the next one takes.
  Status TryLock(const std::string& path, std::unique_ptr<FileLock>& lock) override;
};

// Standard output as the page's file ("-o -"): the page goes out as it is
// built, so a build that fails part-way has written part of it (the exit
// status tells). Commit flushes nothing further; a failed write names
// standard output and the reason.
std::unique_ptr<AtomicFile> StandardOutputFile();

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary file of any page
// being written and end the process with status 128 plus the signal's
// number (130 for Ctrl-C), as a shell reports a program it interrupted.
// With a `cancel` flag, the first signal only sets it, so that a build can
// stop and clean up after itself (CancellingSignal then tells which signal
// it was); a second signal ends the process as above.
void RemoveUnfinishedFilesOnSignal(std::atomic<bool>* cancel = nullptr);
int CancellingSignal();

// While it lives, a signal that ends the process as above removes `path`
// too: a file, or a folder once the files registered in it are gone. For
// private copies that must not outlive the program.
class RemovedOnSignal {
 public:
  explicit RemovedOnSignal(const std::string& path);
  ~RemovedOnSignal();
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

 private:
  int slot_;  // -1 when every slot was taken
};

}  // namespace sylvadex
