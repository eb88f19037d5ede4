#pragma once

#include <atomic>
#include <memory>

#include "core/file_system.h"

namespace sylvadex {

// The file system of a Windows host, with the contracts and messages of
// PosixFileSystem; only the reasons are the system's own texts. Paths are
// UTF-8 with backslashes (forward slashes are taken too), relative or
// absolute, on a drive ("C:\Users\ann") or a share ("\\server\share\x"), and
// of any length: the "\\?\" form the API needs past MAX_PATH is made inside.
//
// Listing leaves out "." and "..", names that start with "." (hidden, as on
// every other host) and entries marked hidden or system (Windows' own
// hidden). Junctions and symbolic links to folders are followed as folders;
// a folder's identity is its volume's serial number and its file index, the
// same by whichever link it is reached, so that a walk sees a link back into
// itself. Pipes, devices and sockets are not listed.
class WindowsFileSystem final : public FileSystem {
 public:
  Status List(const std::string& path, Listing& listing) override;
  Status ReadFile(const std::string& path, const ChunkSink& sink, std::uint64_t max_bytes) override;
  Status Examine(const std::string& path, FileDetails& details) override;
  Status Remove(const std::string& path) override;
  std::string AbsolutePath(const std::string& path) override;
  // The data goes to a temporary file beside the target (named after it,
  // starting with "."), which Commit flushes to the disk and renames over
  // the target. Writing through a symbolic link replaces the file it names.
  // An existing path that is a folder or not a regular file is refused,
  // never replaced. A page that a browser holds open with FILE_SHARE_DELETE
  // (as readers that let others replace the file do) is replaced all the
  // same; one held open without it cannot be, and Commit fails with the old
  // page left as it was. The new file gets the permissions of its folder.
  Status CreateFileAtomically(const std::string& path, std::unique_ptr<AtomicFile>& file) override;
  // The temporaries are ".<name>." and eight hexadecimal digits beside the
  // file, and the same with ".old" for an old file moved aside on replacing
  // it; folders and links are never removed.
  Status RemoveStaleTemporaries(const std::string& folder,
                                const std::function<bool(std::string_view)>& is_target,
                                std::chrono::seconds min_age) override;
  // A LockFileEx lock on the file's first byte. The file, made hidden, is
  // left in place: the lock is on the file's handle, never on its name.
  Status TryLock(const std::string& path, std::unique_ptr<FileLock>& lock) override;
};

// Standard output as the page's file ("-o -"), written as bytes; see
// posix_file_system.h.
std::unique_ptr<AtomicFile> StandardOutputFile();

// Makes Ctrl-C, Ctrl-Break, closing the console window and shutting Windows
// down remove the temporary file of any page being written and end the
// process, with status 130 for Ctrl-C and Ctrl-Break (128 plus SIGINT, as a
// shell reports an interrupted program), 129 for a closed window (128 plus
// SIGHUP, the hang-up of a terminal) and 143 for a shutdown (128 plus
// SIGTERM). With a `cancel` flag, the first Ctrl-C or Ctrl-Break only sets
// it, so that a build can stop and clean up after itself (CancellingSignal
// then returns 2, SIGINT's number); a second one ends the process as above.
// A closed window or a shutdown ends it at once, as Windows allows a program
// only a few seconds after either.
void RemoveUnfinishedFilesOnSignal(std::atomic<bool>* cancel = nullptr);
int CancellingSignal();

}  // namespace sylvadex
