#include "os/host.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/text.h"
#include "os/posix/posix_file_system.h"

namespace sylvadex {
namespace {

// A folder path without its trailing separator, except at the root.
std::string FolderOf(const std::string& file_path) {
  std::string folder = DirectoryPart(file_path);
  if (folder.size() > 1) folder.pop_back();
  return folder;
}

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

Status MakeFolders(const std::string& path, unsigned mode) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      const std::string part = path.substr(0, at);
      if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
        return SystemFailure("Cannot make the folder", part, errno);
      }
    }
  }
  return Status::Ok();
}

std::string ExecutableFolder() {
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return ".";
  buffer.resize(static_cast<std::size_t>(length));
  return FolderOf(buffer);
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return true;
  }
  return false;
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
    return entry->pw_dir;
  }
  return "/";
}

std::string ProgramFolder() {
  const std::string executable_folder = ExecutableFolder();
  if (::access(executable_folder.c_str(), W_OK) == 0) return executable_folder;
  std::string home = HomeFolder();
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  const std::string folder = (home == "/" ? "" : home) + "/.local/share/Sylvadex";
  // A folder that cannot be made shows up when the settings are written.
  MakeFolders(folder);
  return folder;
}

ProgramFolders FindProgramFolders() {
  if (!IsInstalledCopy(ExecutableFolder(), SYLVADEX_DATA_FROM_BIN, FileExists)) {
    const std::string folder = ProgramFolder();
    return ProgramFolders{folder, folder, folder};
  }
  UserEnvironment user;
  user.home = HomeFolder();
  for (auto [name, value] : {std::pair{"XDG_CONFIG_HOME", &user.xdg_config_home},
                             std::pair{"XDG_DOCUMENTS_DIR", &user.xdg_documents_dir}}) {
    if (const char* set = std::getenv(name)) *value = set;
  }
  constexpr std::size_t kUserDirsLimit = 64 * 1024;
  const std::string user_dirs =
      ReadSmallRegularFile(ConfigFolder(user) + "/user-dirs.dirs", kUserDirsLimit).value_or("");
  return InstalledCopyFolders(user, user_dirs, FileExists);
}

void WipeString(std::string& text) {
  // The buffer holds capacity() characters and the terminating NUL.
  ::explicit_bzero(text.data(), text.capacity() + 1);
  text.clear();
}

std::string ExpandPath(std::string_view typed) {
  const std::string_view path = TrimSpaces(typed);
  if (path.empty() || path.front() != '~' || (path.size() > 1 && path[1] != '/')) {
    return std::string(path);
  }
  std::string home = HomeFolder();
  // "~/x" with the home folder "/" (or "/home/ann/") gives one separator.
  if (path.size() > 1 && !home.empty() && home.back() == '/') home.pop_back();
  return home + std::string(path.substr(1));
}

std::string FindProgram(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return "";
  const char* variable = std::getenv("PATH");
  const std::string_view folders =
      variable != nullptr ? std::string_view(variable) : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string_view::npos) end = folders.size();
    // An empty entry is the current folder.
    std::string folder(folders.substr(start, end - start));
    if (folder.empty()) folder = ".";
    std::string candidate = folder + (folder.back() == '/' ? "" : "/") + std::string(name);
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

std::string FindDataFile(std::string_view name) {
  const std::string executable_folder = ExecutableFolder();
  const std::string places[] = {executable_folder, FindProgramFolders().work,
                                executable_folder + "/" + SYLVADEX_DATA_FROM_BIN};
  for (const std::string& folder : places) {
    std::string path = folder + "/";
    path += name;
    if (FileExists(path)) return path;
  }
  return {};
}

Status CopyFileIfAbsent(const std::string& from, const std::string& to) {
  if (::access(to.c_str(), F_OK) == 0) return Status::Ok();
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (in < 0) return SystemFailure("Cannot read the file", from, errno);
  FdCloser in_closer(in);
  struct stat info {};
  if (::fstat(in, &info) != 0) return SystemFailure("Cannot read the file", from, errno);
  if (!S_ISREG(info.st_mode)) return SystemFailure("Cannot read the file", from, EINVAL);

  // The copy is made under a temporary name beside `to` and then put in
  // place without replacing anything, so that `to` is either absent or whole.
  std::string temporary = to + ".XXXXXX";
  const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (out < 0) return SystemFailure("Cannot write the file", to, errno);
  const auto fail = [&](const char* action, const std::string& subject, int error) {
    ::close(out);
    ::unlink(temporary.c_str());
    return SystemFailure(action, subject, error);
  };
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("Cannot read the file", from, errno);
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return fail("Cannot write the file", to, errno);
      done += put;
    }
  }
  // A page's pictures are read by whoever reads the page.
  if (::fchmod(out, 0644) != 0) return fail("Cannot write the file", to, errno);
  if (::close(out) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return SystemFailure("Cannot write the file", to, error);
  }
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Status::Ok();
  }
  int error = errno;
  // A file system without that kind of rename: a hard link refuses to replace too.
  if (error == EINVAL || error == ENOSYS) {
    error = ::link(temporary.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  ::unlink(temporary.c_str());
  if (error != 0 && error != EEXIST) return SystemFailure("Cannot write the file", to, error);
  return Status::Ok();
}

DefaultPlaces HostDefaultPlaces() {
  std::string home = HomeFolder();
  if (!home.empty() && home.back() == '/') home.pop_back();
  return DefaultPlaces{home + "/Favorites", "/usr/bin/xdg-open"};
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local;
}

bool EnterFolder(const std::string& path) { return ::chdir(path.c_str()) == 0; }

bool FileExists(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat file_stat;
  const bool is_file = ::fstat(fd, &file_stat) == 0 && !S_ISDIR(file_stat.st_mode);
  ::close(fd);
  return is_file;
}

Status ReadPasswordFile(const std::string& path, std::string* password) {
  password->clear();
  // Blocking: a FIFO or a pipe the user named is waited for.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return SystemFailure("Cannot read the file", path, errno);
  FdCloser closer(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return SystemFailure("Cannot read the file", path, errno);
  if (S_ISDIR(info.st_mode)) return SystemFailure("Cannot read the file", path, EISDIR);
  // The file is read straight into one buffer of its greatest size, so that
  // no copy of the password is left in freed memory, and that buffer is
  // wiped before it goes.
  std::string text(kPasswordFileLimit + 1, '\0');
  const WipedOnExit wipe(text);
  std::size_t length = 0;
  while (length < text.size()) {
    const ssize_t got = ::read(fd, text.data() + length, text.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SystemFailure("Cannot read the file", path, errno);
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  return PasswordFromFileBytes(path, std::string_view(text.data(), length), password);
}

std::optional<std::string> ReadSmallRegularFile(const std::string& path, std::size_t max_bytes) {
  // The file system's reader opens without waiting and refuses anything but
  // a regular file; one byte more than allowed tells a file that is too large.
  std::string text;
  PosixFileSystem fs;
  if (!fs.ReadFile(
             path, [&text](std::string_view chunk) { text.append(chunk); },
             std::uint64_t{max_bytes} + 1)
           .ok() ||
      text.size() > max_bytes) {
    return std::nullopt;
  }
  return text;
}

std::string HostPathForm(std::string path) { return path; }

std::string ResolvedPath(const std::string& path) {
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    std::string result(resolved);
    std::free(resolved);
    return result;
  }
  return path;
}

}  // namespace sylvadex
