#include "tests/core/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace sylvadex::testing {
namespace {

#ifdef _WIN32

// Paths are UTF-8 inside the program, as on the Windows host itself; the
// file functions take them as UTF-16.
std::filesystem::path NativePath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::optional<std::string> Variable(const std::string& name) {
  const wchar_t* value = ::_wgetenv(Wide(name).c_str());
  if (value == nullptr) return std::nullopt;
  return Utf8(std::filesystem::path(value));
}

// Sets the variable for this process; an empty value removes it, as
// Windows has no variable that is set but empty.
void SetVariable(const std::string& name, const std::string& value) {
  ::_wputenv_s(Wide(name).c_str(), Wide(value).c_str());
}

#else

std::filesystem::path NativePath(const std::string& path) { return path; }

// Removes everything inside the open folder `fd`, by relative names, so that
// trees deeper than the path limit go too.
void RemoveContents(int fd) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ::fchmodat(::dirfd(dir), name.c_str(), 0700, 0);
      const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (child >= 0) RemoveContents(child);
      ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
  }
  ::closedir(dir);
}

#endif

}  // namespace

#ifdef _WIN32

// Relative paths are written with "/" by the tests; the folder's paths use
// the host's "\\", as the program's own do.
TempFolder::TempFolder() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        base / ("sylvadex-test-" + std::to_string(random() % 1000000000u));
    if (std::filesystem::create_directory(candidate)) {
      path_ = Utf8(candidate.lexically_normal());
      return;
    }
  }
  throw std::runtime_error("no new folder in " + Utf8(base));
}

TempFolder::~TempFolder() {
  // Read-only files cannot be removed on Windows until they are writable.
  std::error_code error;
  const std::filesystem::path root = NativePath(path_);
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, error);
  }
  std::filesystem::remove_all(root, error);
}

std::string TempFolder::MakeFolder(const std::string& relative) const {
  std::string full = path_;
  std::stringstream parts(relative);
  for (std::string part; std::getline(parts, part, '/');) {
    full += "\\" + part;
    std::error_code error;
    std::filesystem::create_directory(NativePath(full), error);
  }
  return full;
}

std::string TempFolder::Write(const std::string& relative, const std::string& contents) const {
  const auto slash = relative.rfind('/');
  if (slash != std::string::npos) MakeFolder(relative.substr(0, slash));
  std::string full = path_ + "\\" + relative;
  for (char& c : full) {
    if (c == '/') c = '\\';
  }
  std::ofstream(NativePath(full), std::ios::binary) << contents;
  return full;
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), old_value_(Variable(name_)) {
  SetVariable(name_, value.value_or(""));
}

ScopedEnvironment::~ScopedEnvironment() { SetVariable(name_, old_value_.value_or("")); }

#else

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/sylvadex-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) RemoveContents(fd);
  ::rmdir(path_.c_str());
}

std::string TempFolder::MakeFolder(const std::string& relative) const {
  std::string full = path_;
  std::stringstream parts(relative);
  for (std::string part; std::getline(parts, part, '/');) {
    full += "/" + part;
    ::mkdir(full.c_str(), 0755);
  }
  return full;
}

std::string TempFolder::Write(const std::string& relative, const std::string& contents) const {
  const auto slash = relative.rfind('/');
  if (slash != std::string::npos) MakeFolder(relative.substr(0, slash));
  const std::string full = path_ + "/" + relative;
  std::ofstream(full, std::ios::binary) << contents;
  return full;
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_value_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  if (old_value_) {
    ::setenv(name_.c_str(), old_value_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

#endif

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(NativePath(path), std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace sylvadex::testing
