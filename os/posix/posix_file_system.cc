#include "os/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>
#include <vector>

#include "core/text.h"

namespace sylvadex {
namespace {

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The folder this thread listed last, kept open for the files in it.
struct OpenFolder {
  ~OpenFolder() { Forget(); }
  void Forget() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    path.clear();
  }
  std::string path;
  int fd = -1;
};
thread_local OpenFolder open_folder;

// The name of `path` within the folder this thread listed last, when it is
// directly in it; otherwise null.
const char* NameInOpenFolder(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string& folder = open_folder.path;
  const bool in_folder =
      open_folder.fd >= 0 && slash != std::string::npos &&
      (folder == "/" ? slash == 0 : slash == folder.size() && path.compare(0, slash, folder) == 0);
  return in_folder ? path.c_str() + slash + 1 : nullptr;
}

// The permissions a new file gets from this process's umask.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// The temporary files of pages being written, so that a signal that ends
// the program can remove them. Fixed slots of fixed size: the handler may
// neither allocate nor take a lock.
struct PendingFile {
  std::atomic<int> state{0};  // kFree, kClaimed (path being copied) or kPending
  char path[PATH_MAX];
};
constexpr int kFree = 0, kClaimed = 1, kPending = 2;
PendingFile pending_files[64];

// Registers `path`; returns its slot, or -1 when every slot is taken (the
// file is then left behind by a signal, as before, and nothing else changes).
int RegisterPending(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(pending_files)); ++i) {
    int expected = kFree;
    if (pending_files[i].state.compare_exchange_strong(expected, kClaimed)) {
      std::memcpy(pending_files[i].path, path.c_str(), path.size() + 1);
      pending_files[i].state.store(kPending);
      return i;
    }
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) pending_files[slot].state.store(kFree);
}

// The build's cancel flag, when the program gave one, and the signal that set it.
std::atomic<std::atomic<bool>*> signal_cancels{nullptr};
std::atomic<int> cancelling_signal{0};

void RemovePendingAndExit(int signal_number) {
  // The first signal asks the build to stop, which then cleans up after
  // itself; a build that does not stop (a read that hangs) is ended by the
  // next one.
  if (std::atomic<bool>* cancel = signal_cancels.load();
      cancel != nullptr && cancelling_signal.exchange(signal_number) == 0) {
    cancel->store(true);
    return;
  }
  for (PendingFile& file : pending_files) {
    if (file.state.load() == kPending) ::unlink(file.path);
  }
  // Folders last, once the files in them are gone.
  for (PendingFile& file : pending_files) {
    if (file.state.load() == kPending) ::rmdir(file.path);
  }
  ::_exit(128 + signal_number);
}

// Whether the kernel's rule for links in shared folders lets this process
// follow `link`, which sits in `folder`: in a sticky world-writable folder
// (such as /tmp) only links owned by this user or by the folder's owner are
// followed, so that another user cannot point our output at a file of ours.
bool MayFollowLink(const struct stat& link, const struct stat& folder) {
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// The file that writing to `path` replaces: `path` itself, or the file the
// chain of links at `path` ends at (which may not exist yet). Links are
// followed here, one at a time, so that the shared-folder rule is applied
// to each of them.
Status ResolveOutput(const std::string& path, std::string& target) {
  target = path;
  for (int hops = 0;; ++hops) {
    struct stat link_stat;
    if (::lstat(target.c_str(), &link_stat) != 0 || !S_ISLNK(link_stat.st_mode)) {
      return Status::Ok();
    }
    if (hops == 40) return SystemFailure("Cannot write the file", path, ELOOP);
    std::string folder = DirectoryPart(target);
    if (folder.empty()) folder = ".";
    struct stat folder_stat;
    if (::stat(folder.c_str(), &folder_stat) != 0) {
      return SystemFailure("Cannot write the file", path, errno);
    }
    if (!MayFollowLink(link_stat, folder_stat)) {
      return Status::Failure("Cannot write the file '" + path +
                             "': It is a link in the shared folder '" + folder +
                             "' owned by another user, which is not followed.");
    }
    std::string link_text(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t length = ::readlink(target.c_str(), link_text.data(), link_text.size());
    if (length < 0) return SystemFailure("Cannot write the file", path, errno);
    if (static_cast<std::size_t>(length) >= link_text.size()) {
      return SystemFailure("Cannot write the file", path, ENAMETOOLONG);
    }
    link_text.resize(static_cast<std::size_t>(length));
    target = !link_text.empty() && link_text.front() == '/' ? link_text
                                                            : DirectoryPart(target) + link_text;
  }
}

// Returns 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Calls `visit` for each entry of the open folder `fd`, "." and ".." too;
// 0, or the errno of a read that failed.
template <typename Visit>
int ForEachEntry(int fd, Visit visit) {
  alignas(dirent64) char buffer[32 * 1024];
  for (;;) {
    const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      visit(entry);
    }
  }
}

// The length of the "XXXXXX" that mkostemp replaces with letters and digits.
constexpr std::size_t kTemporarySuffixLength = 6;

// The name of the file that CreateFileAtomically made the temporary `name`
// for (".page.html.Ab3xZ9" for "page.html"), or empty when `name` does not
// have that form.
std::string_view TemporaryTarget(std::string_view name) {
  if (name.size() < kTemporarySuffixLength + 3 || name.front() != '.' ||
      name[name.size() - kTemporarySuffixLength - 1] != '.') {
    return {};
  }
  for (char c : name.substr(name.size() - kTemporarySuffixLength)) {
    const bool letter_or_digit =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter_or_digit) return {};
  }
  return name.substr(1, name.size() - kTemporarySuffixLength - 2);
}

// What a file's status says of it.
FileDetails DetailsOf(const struct stat& st) {
  FileDetails details;
  details.is_folder = S_ISDIR(st.st_mode);
  details.is_special = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
  details.size = static_cast<std::uint64_t>(st.st_size);
  details.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  details.id =
      FolderId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return details;
}

// Opens and reads `path`; `opened` says whether `file_stat` holds what the
// open file says of itself.
Status ReadOpened(const std::string& path, const ChunkSink& sink, std::uint64_t max_bytes,
                  struct stat& file_stat, bool& opened) {
  // A file in the folder listed last is opened relative to it.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;  // a pipe must not block
  const char* const name = NameInOpenFolder(path);
  FileDescriptor fd(name != nullptr ? ::openat(open_folder.fd, name, flags)
                                    : ::open(path.c_str(), flags));
  if (fd.get() < 0) return SystemFailure("Cannot read the file", path, errno);
  if (::fstat(fd.get(), &file_stat) != 0) return SystemFailure("Cannot read the file", path, errno);
  opened = true;
  if (S_ISDIR(file_stat.st_mode)) return SystemFailure("Cannot read the file", path, EISDIR);
  if (!S_ISREG(file_stat.st_mode)) {
    return Status::Failure("Cannot read the file '" + path + "': It is not a regular file.");
  }
  // Read up to the size the file had when opened; files that report no size
  // (as some virtual files do) are read until the end. Either way no more
  // than the caller's limit.
  const auto size = static_cast<std::uint64_t>(file_stat.st_size);
  std::uint64_t total = 0;
  char buffer[64 * 1024];
  while ((size == 0 || total < size) && total < max_bytes) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, max_bytes - total));
    const ssize_t got = ::read(fd.get(), buffer, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      return SystemFailure("Cannot read the file", path, errno);
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    sink(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  return Status::Ok();
}

}  // namespace

Status PosixFileSystem::List(const std::string& path, Listing& listing) {
  open_folder.Forget();
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return SystemFailure("Cannot read the folder", path, errno);
  struct stat folder_stat;
  if (::fstat(fd.get(), &folder_stat) != 0) {
    return SystemFailure("Cannot read the folder", path, errno);
  }
  listing.id = FolderId{static_cast<std::uint64_t>(folder_stat.st_dev),
                        static_cast<std::uint64_t>(folder_stat.st_ino)};
  listing.files.clear();
  listing.subfolders.clear();

  const int read_error = ForEachEntry(fd.get(), [&](const dirent64* entry) {
    if (entry->d_name[0] == '.') return;  // hidden entries, "." and ".."
    unsigned char type = entry->d_type;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      // Follow links; a link that leads nowhere is still listed as a file.
      struct stat target;
      if (::fstatat(fd.get(), entry->d_name, &target, 0) != 0) {
        type = DT_REG;
      } else if (S_ISDIR(target.st_mode)) {
        type = DT_DIR;
      } else if (S_ISREG(target.st_mode)) {
        type = DT_REG;
      } else {
        type = DT_UNKNOWN;
      }
    }
    if (type == DT_DIR) {
      listing.subfolders.emplace_back(entry->d_name);
    } else if (type == DT_REG) {
      listing.files.emplace_back(entry->d_name);
    }
    // Pipes, sockets and devices are not files a page can link to.
  });
  if (read_error != 0) return SystemFailure("Cannot read the folder", path, read_error);
  open_folder.fd = fd.release();
  open_folder.path = path;
  return Status::Ok();
}

Status PosixFileSystem::ReadFile(const std::string& path, const ChunkSink& sink,
                                 std::uint64_t max_bytes) {
  struct stat file_stat;
  bool opened = false;
  return ReadOpened(path, sink, max_bytes, file_stat, opened);
}

Status PosixFileSystem::ReadAndExamine(const std::string& path, const ChunkSink& sink,
                                       std::uint64_t max_bytes, FileDetails& details,
                                       Status& examined) {
  struct stat file_stat;
  bool opened = false;
  Status read = ReadOpened(path, sink, max_bytes, file_stat, opened);
  if (opened) {
    details = DetailsOf(file_stat);
    examined = Status::Ok();
  } else {
    // A file that cannot be opened (one without read permission) may still
    // be examined.
    examined = Examine(path, details);
  }
  return read;
}

Status PosixFileSystem::Examine(const std::string& path, FileDetails& details) {
  struct stat st;
  int result = 0;
  if (path == open_folder.path && open_folder.fd >= 0) {
    // The folder listed last is open: its own details need no look-up.
    result = ::fstat(open_folder.fd, &st);
  } else if (const char* const name = NameInOpenFolder(path); name != nullptr) {
    // A file in the folder listed last is examined relative to it.
    result = ::fstatat(open_folder.fd, name, &st, 0);
  } else {
    result = ::stat(path.c_str(), &st);
  }
  if (result != 0) return SystemFailure("Cannot examine the file", path, errno);
  details = DetailsOf(st);
  return Status::Ok();
}

Status PosixFileSystem::Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return SystemFailure("Cannot remove the file", path, errno);
  }
  return Status::Ok();
}

Status PosixFileSystem::RealPath(const std::string& path, std::string& real) {
  char* const resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return SystemFailure("Cannot resolve the path", path, errno);
  real.assign(resolved);
  std::free(resolved);
  return Status::Ok();
}

std::string PosixFileSystem::AbsolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  char* current = ::getcwd(nullptr, 0);
  if (current == nullptr) return path;
  std::string absolute(current);
  std::free(current);
  std::string_view rest(path);
  while (rest.substr(0, 2) == "./") {
    rest.remove_prefix(2);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  }
  if (rest == ".") rest = {};
  if (!rest.empty()) {
    if (absolute.back() != '/') absolute += '/';
    absolute += rest;
  }
  return absolute;
}

namespace {

// The temporary file `temp_` that becomes `target_` on Commit.
class PosixAtomicFile final : public AtomicFile {
 public:
  PosixAtomicFile(std::string path, std::string target, std::string temp, int fd)
      : path_(std::move(path)),
        target_(std::move(target)),
        temp_(std::move(temp)),
        fd_(fd),
        pending_slot_(RegisterPending(temp_)) {}
  ~PosixAtomicFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
    Unregister(pending_slot_);
    // The page is done: let go of the folder the walk kept open, so that it
    // does not hold a removable disk busy afterwards.
    open_folder.Forget();
  }

  Status Append(std::string_view data) override {
    if (fd_ < 0) return Failed(EBADF);
    if (const int error = WriteAll(fd_, data); error != 0) return Failed(error);
    return Status::Ok();
  }

  Status Finish() override {
    if (finished_) return Status::Ok();
    if (fd_ < 0) return Failed(EBADF);
    int error = 0;
    if (::fsync(fd_) != 0) error = errno;
    if (::close(std::exchange(fd_, -1)) != 0 && error == 0) error = errno;
    if (error != 0) return Failed(error);
    finished_ = true;
    return Status::Ok();
  }

  Status Commit() override {
    if (Status status = Finish(); !status.ok()) return status;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return Failed(errno);
    committed_ = true;
    return Status::Ok();
  }

 private:
  Status Failed(int error) {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    return SystemFailure("Cannot write the file", path_, error);
  }

  std::string path_;    // as the caller named it, for messages
  std::string target_;  // the file replaced: the path, or the file a link there names
  std::string temp_;
  int fd_;
  int pending_slot_;  // where a signal finds temp_, or -1
  bool finished_ = false;
  bool committed_ = false;
};

}  // namespace

Status PosixFileSystem::CreateFileAtomically(const std::string& path,
                                             std::unique_ptr<AtomicFile>& file) {
  // Write through a link to the file it names, rather than replacing the link.
  std::string target;
  if (Status status = ResolveOutput(path, target); !status.ok()) return status;
  struct stat old_stat;
  const bool exists = ::stat(target.c_str(), &old_stat) == 0;
  if (exists && S_ISDIR(old_stat.st_mode))
    return SystemFailure("Cannot write the file", path, EISDIR);
  // Renaming over a pipe, socket or device would put a plain file in its place.
  if (exists && !S_ISREG(old_stat.st_mode)) {
    return Status::Failure("Cannot write the file '" + path + "': It is not a regular file.");
  }

  // RemoveStaleTemporaries knows the temporaries by this form.
  std::string temp = DirectoryPart(target) + "." + FileNamePart(target) + "." +
                     std::string(kTemporarySuffixLength, 'X');
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return SystemFailure("Cannot write the file", path, errno);
  file = std::make_unique<PosixAtomicFile>(path, target, temp, fd);
  // Keep the permissions of the file being replaced, but not its set-user,
  // set-group or sticky bits; a new file gets the usual ones.
  if (::fchmod(fd, exists ? (old_stat.st_mode & 0777) : NewFileMode()) != 0) {
    const int error = errno;
    file.reset();
    return SystemFailure("Cannot write the file", path, error);
  }
  return Status::Ok();
}

Status PosixFileSystem::RemoveStaleTemporaries(
    const std::string& folder, const std::function<bool(std::string_view)>& is_target,
    std::chrono::seconds min_age) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return SystemFailure("Cannot read the folder", folder, errno);
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";

  // The names are gathered first, so that no removal disturbs the listing.
  std::vector<std::string> stale;
  const int read_error = ForEachEntry(fd.get(), [&](const dirent64* entry) {
    const std::string_view target = TemporaryTarget(entry->d_name);
    if (target.empty() || !is_target(target)) return;
    // Only a plain file of this user's, as the writer makes, and only once
    // no build still running can be writing it.
    struct stat st;
    if (::fstatat(fd.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
    if (now.tv_sec - st.st_mtim.tv_sec <= min_age.count()) return;
    stale.emplace_back(entry->d_name);
  });
  if (read_error != 0) return SystemFailure("Cannot read the folder", folder, read_error);
  for (const std::string& name : stale) {
    if (::unlinkat(fd.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
      return SystemFailure("Cannot remove the file", prefix + name, errno);
    }
  }
  return Status::Ok();
}

namespace {

// Removes its file while it still holds the lock on it, so that a build
// waiting for the lock finds the file gone and makes a new one.
class PosixFileLock final : public FileLock {
 public:
  PosixFileLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PosixFileLock() override {
    ::unlink(path_.c_str());
    ::close(fd_);
  }
  PosixFileLock(const PosixFileLock&) = delete;
  PosixFileLock& operator=(const PosixFileLock&) = delete;

 private:
  std::string path_;
  int fd_;
};

}  // namespace

Status PosixFileSystem::TryLock(const std::string& path, std::unique_ptr<FileLock>& lock) {
  constexpr const char* kAction = "Cannot lock";
  for (int attempt = 0; attempt < 100; ++attempt) {
    FileDescriptor fd(
        ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, NewFileMode()));
    if (fd.get() < 0) return SystemFailure(kAction, path, errno);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        return Status::Failure(StatusKind::kInTheWay, "'" + path + "' is locked.");
      }
      return SystemFailure(kAction, path, errno);
    }
    // The holder before may have removed the file between the open and the
    // lock: only the file still at the path counts.
    struct stat held, named;
    if (::fstat(fd.get(), &held) != 0) return SystemFailure(kAction, path, errno);
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      lock = std::make_unique<PosixFileLock>(path, fd.release());
      return Status::Ok();
    }
  }
  // Each time the file was replaced before it could be held: other builds
  // are taking and dropping it, so it is theirs for now.
  return Status::Failure(StatusKind::kInTheWay, "'" + path + "' is locked.");
}

namespace {

class StandardOutput final : public AtomicFile {
 public:
  Status Append(std::string_view data) override {
    if (const int error = WriteAll(STDOUT_FILENO, data); error != 0) {
      return Status::Failure(std::string("Cannot write the page to standard output: ") +
                             SystemReason(error) + ".");
    }
    return Status::Ok();
  }
  Status Commit() override { return Status::Ok(); }
};

}  // namespace

std::unique_ptr<AtomicFile> StandardOutputFile() { return std::make_unique<StandardOutput>(); }

int CancellingSignal() { return cancelling_signal.load(); }

RemovedOnSignal::RemovedOnSignal(const std::string& path) : slot_(RegisterPending(path)) {}

RemovedOnSignal::~RemovedOnSignal() { Unregister(slot_); }

void RemoveUnfinishedFilesOnSignal(std::atomic<bool>* cancel) {
  signal_cancels.store(cancel);
  struct sigaction action {};
  action.sa_handler = RemovePendingAndExit;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

}  // namespace sylvadex
