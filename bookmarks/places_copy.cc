#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "bookmarks/bookmark_files.h"
#include "bookmarks/bookmark_source.h"
#include "os/posix/posix_file_system.h"

namespace sylvadex {
namespace {

// A folder only this user can enter, under the temporary folder, removed
// with what it holds when the object goes, or by a signal that ends the
// program (see RemoveUnfinishedFilesOnSignal): the copy of a profile's
// database holds its whole history.
class PrivateFolder {
 public:
  PrivateFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
    pattern += "/sylvadex-bookmarks-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
      on_signal_.push_back(std::make_unique<RemovedOnSignal>(path_));
    } else {
      error_ = errno;
    }
  }
  ~PrivateFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::string& path() const { return path_; }
  int error() const { return error_; }

  // The path of `name` in the folder, which a signal removes from now on
  // (before the folder), whether or not it ever comes to be.
  std::string File(const std::string& name) {
    const std::string file = path_ + "/" + name;
    on_signal_.push_back(std::make_unique<RemovedOnSignal>(file));
    return file;
  }

 private:
  std::string path_;
  int error_ = 0;
  std::vector<std::unique_ptr<RemovedOnSignal>> on_signal_;
};

// Copies `from` to the new file `to`, through `fs`, refusing a file over
// kMaxPlacesCopySize (by its size before anything is copied, and by what is
// read should it grow); a missing `from` is no failure when `optional`.
Status CopyFile(FileSystem& fs, const std::string& from, const std::string& to, bool optional) {
  FileDetails details;
  if (Status examined = fs.Examine(from, details); !examined.ok()) {
    if (optional && ::access(from.c_str(), F_OK) != 0 && errno == ENOENT) return Status::Ok();
    return examined;
  }
  const auto too_large = [&](std::uint64_t size) {
    return Status::Failure("'" + from + "' is too large to be read as a Firefox bookmarks " +
                           "database: it is " + std::to_string(size >> 20) + " MB, over " +
                           std::to_string(kMaxPlacesCopySize >> 20) + " MB.");
  };
  if (details.is_folder || details.is_special) {
    return Status::Failure("'" + from + "' could not be copied to be read: it is not a file.");
  }
  if (details.size > kMaxPlacesCopySize) return too_large(details.size);

  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return SystemFailure("Cannot make the private copy", to, errno);
  std::uint64_t copied = 0;
  int write_error = 0;
  Status read = fs.ReadFile(
      from,
      [&](std::string_view chunk) {
        copied += chunk.size();
        while (write_error == 0 && !chunk.empty() && copied <= kMaxPlacesCopySize) {
          const ssize_t written = ::write(fd, chunk.data(), chunk.size());
          if (written < 0 && errno == EINTR) continue;
          if (written <= 0) {
            write_error = written < 0 ? errno : EIO;
            break;
          }
          chunk.remove_prefix(static_cast<std::size_t>(written));
        }
      },
      kMaxPlacesCopySize + 1);
  if (::close(fd) != 0 && write_error == 0) write_error = errno;
  if (!read.ok()) return read;
  if (copied > kMaxPlacesCopySize) return too_large(copied);
  if (write_error != 0) return SystemFailure("Cannot make the private copy", to, write_error);
  return Status::Ok();
}

}  // namespace

Status ReadPlacesCopy(FileSystem& fs, const std::string& path, BookmarkTree& tree,
                      const std::atomic<bool>* cancel) {
  PrivateFolder folder;
  if (folder.path().empty()) {
    return Status::Failure("'" + path + "' could not be copied to be read: no private " +
                           "temporary folder could be made (" + SystemReason(folder.error()) +
                           ").");
  }
  // SQLite may make the shared-memory file of the log beside the copy.
  const std::string copy = folder.File("places.sqlite");
  const std::string copy_log = folder.File("places.sqlite-wal");
  folder.File("places.sqlite-shm");
  // The log first. Should Firefox move the log into the database between the
  // two copies, the database copied second already holds what the copied log
  // says; copied the other way round, an older database would be read with a
  // log begun afresh after the move, and the pages moved would be missed.
  if (Status status = CopyFile(fs, path + "-wal", copy_log, /*optional=*/true); !status.ok()) {
    return status;
  }
  if (Status status = CopyFile(fs, path, copy, /*optional=*/false); !status.ok()) return status;
  return ReadPlacesDatabase(copy, path, tree, cancel);
}

}  // namespace sylvadex
