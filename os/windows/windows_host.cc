// The host services of os/host.h on Windows: the program folder, the
// shipped files, the user's folders, the clock, the files publishing's
// password lookup reads, and for the window entering its work folder and
// finding a browser by name. HasDisplay serves the Qt window, which the
// Windows build leaves out, and is not defined here.

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "core/text.h"
#include "os/host.h"
#include "os/windows/windows_file_system.h"
#include "os/windows/windows_text.h"

#ifndef SYLVADEX_DATA_FROM_BIN
#define SYLVADEX_DATA_FROM_BIN "../share/sylvadex"
#endif

namespace sylvadex {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A folder path without its trailing separator, except at a root ("C:\").
std::string FolderOf(const std::string& file_path) {
  const std::size_t slash = file_path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  std::string folder = file_path.substr(0, slash + 1);
  if (folder.size() > 1 && !(folder.size() == 3 && folder[1] == ':')) folder.pop_back();
  return folder;
}

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && !IsSeparator(path.back())) path += '\\';
  path += name;
  return path;
}

// The value of the environment variable `name`; empty when it is not set.
std::string Environment(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length =
        ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      return Utf8FromWide(value);
    }
    value.resize(length);
  }
}

// The path of a folder the shell knows; empty when it has none.
std::string KnownFolder(const KNOWNFOLDERID& id) {
  wchar_t* path = nullptr;
  std::string folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path != nullptr) {
    folder = Utf8FromWide(path);
  }
  ::CoTaskMemFree(path);
  return folder;
}

// `path` with its short (8.3) names written out, as C:\PROGRA~1 started
// from a command line would leave it; the path as it is when that fails.
std::string LongName(const std::string& path) {
  std::wstring wide;
  if (!WideFromUtf8(path, wide)) return path;
  const DWORD size = ::GetLongPathNameW(wide.c_str(), nullptr, 0);
  if (size == 0) return path;
  std::wstring long_path(size, L'\0');
  const DWORD written = ::GetLongPathNameW(wide.c_str(), long_path.data(), size);
  if (written == 0 || written >= size) return path;
  long_path.resize(written);
  return Utf8FromWide(long_path);
}

// Whether a file can be made in `folder`: the only sure answer on Windows,
// where the folder's access list, not a mode, decides.
bool MayWriteIn(const std::string& folder) {
  static std::atomic<unsigned> counter{0};
  std::wstring api_path;
  const std::string probe =
      Join(folder, ".sylvadex-write-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                       std::to_string(counter.fetch_add(1)));
  if (LongPath(probe, api_path) != ERROR_SUCCESS) return false;
  ScopedHandle file(::CreateFileW(api_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return file.valid();
}

// A name for a temporary file beside `path`.
std::string TemporaryBeside(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%lx-%x", ::GetCurrentProcessId(), counter.fetch_add(1));
  return path + suffix;
}

}  // namespace

std::string ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return ".";
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    path = L"\\\\" + path.substr(8);
  } else if (path.rfind(L"\\\\?\\", 0) == 0) {
    path = path.substr(4);
  }
  return FolderOf(Utf8FromWide(path));
}

std::string HomeFolder() {
  if (std::string profile = Environment(L"USERPROFILE"); !profile.empty()) return profile;
  if (std::string profile = KnownFolder(FOLDERID_Profile); !profile.empty()) return profile;
  return "C:\\";
}

std::string ProgramFolder() {
  const std::string executable_folder = ExecutableFolder();
  if (MayWriteIn(executable_folder)) return executable_folder;
  std::string local = Environment(L"LOCALAPPDATA");
  if (local.empty()) local = KnownFolder(FOLDERID_LocalAppData);
  if (local.empty()) local = Join(HomeFolder(), "AppData\\Local");
  const std::string folder = Join(local, "Sylvadex");
  MakeFolders(folder);
  return folder;
}

// A copy run where it was built or unpacked keeps its files in its program
// folder, which is already a per-user folder when the executable's cannot be
// written. An installed copy (in Program Files) uses the user's folders even
// when it could write beside itself, as a copy run as an administrator can:
// the settings would otherwise differ with who starts it and how.
ProgramFolders FindProgramFolders() {
  const std::vector<std::string> program_files = {KnownFolder(FOLDERID_ProgramFiles),
                                                  KnownFolder(FOLDERID_ProgramFilesX86)};
  if (!IsInstalledWindowsCopy(LongName(ExecutableFolder()), program_files)) {
    const std::string folder = ProgramFolder();
    return ProgramFolders{folder, folder, folder};
  }
  WindowsUserFolders user;
  user.roaming_app_data = Environment(L"APPDATA");
  if (user.roaming_app_data.empty()) user.roaming_app_data = KnownFolder(FOLDERID_RoamingAppData);
  if (user.roaming_app_data.empty()) user.roaming_app_data = Join(HomeFolder(), "AppData\\Roaming");
  user.local_app_data = Environment(L"LOCALAPPDATA");
  if (user.local_app_data.empty()) user.local_app_data = KnownFolder(FOLDERID_LocalAppData);
  if (user.local_app_data.empty()) user.local_app_data = Join(HomeFolder(), "AppData\\Local");
  user.documents = KnownFolder(FOLDERID_Documents);
  if (user.documents.empty()) user.documents = Join(HomeFolder(), "Documents");
  return InstalledWindowsCopyFolders(user, FileExists);
}

void WipeString(std::string& text) {
  // The buffer holds capacity() characters and the terminating NUL.
  ::SecureZeroMemory(text.data(), text.capacity() + 1);
  text.clear();
}

std::string ExpandPath(std::string_view typed) {
  const std::string_view path = TrimSpaces(typed);
  if (path.empty() || path.front() != '~' || (path.size() > 1 && !IsSeparator(path[1]))) {
    return std::string(path);
  }
  std::string home = HomeFolder();
  // "~\x" with a home folder that ends in a separator ("C:\") gives one separator.
  if (path.size() > 1 && !home.empty() && IsSeparator(home.back())) home.pop_back();
  return home + std::string(path.substr(1));
}

std::string FindDataFile(std::string_view name) {
  const std::string executable_folder = ExecutableFolder();
  const std::string data_folder =
      ReplaceAll(Join(executable_folder, SYLVADEX_DATA_FROM_BIN), "/", "\\");
  for (const std::string& folder : {executable_folder, ProgramFolder(), data_folder}) {
    std::string path = Join(folder, name);
    if (FileExists(path)) return path;
  }
  return {};
}

Status CopyFileIfAbsent(const std::string& from, const std::string& to) {
  std::wstring from_path, to_path;
  if (const DWORD error = LongPath(from, from_path); error != ERROR_SUCCESS) {
    return WindowsFailure("Cannot read the file", from, error);
  }
  if (const DWORD error = LongPath(to, to_path); error != ERROR_SUCCESS) {
    return WindowsFailure("Cannot write the file", to, error);
  }
  if (::GetFileAttributesW(to_path.c_str()) != INVALID_FILE_ATTRIBUTES) return Status::Ok();
  ScopedHandle in(::CreateFileW(from_path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.valid()) {
    const DWORD error = ::GetLastError();
    // A folder cannot be opened as a file, and says only "access denied".
    const DWORD attributes = ::GetFileAttributesW(from_path.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Status::Failure("Cannot read the file '" + from + "': It is a folder.");
    }
    return WindowsFailure("Cannot read the file", from, error);
  }
  if (::GetFileType(in.get()) != FILE_TYPE_DISK) {
    return Status::Failure("Cannot read the file '" + from + "': It is not a regular file.");
  }

  // The copy is made under a temporary name beside `to` and then put in
  // place without replacing anything, so that `to` is either absent or whole.
  std::wstring temporary;
  if (const DWORD error = LongPath(TemporaryBeside(to), temporary); error != ERROR_SUCCESS) {
    return WindowsFailure("Cannot write the file", to, error);
  }
  ScopedHandle out(::CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) return WindowsFailure("Cannot write the file", to, ::GetLastError());
  const auto fail = [&](const char* action, const std::string& subject, DWORD error) {
    out.Close();
    ::DeleteFileW(temporary.c_str());
    return WindowsFailure(action, subject, error);
  };
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in.get(), buffer, sizeof buffer, &got, nullptr)) {
      return fail("Cannot read the file", from, ::GetLastError());
    }
    if (got == 0) break;
    DWORD put = 0;
    if (!::WriteFile(out.get(), buffer, got, &put, nullptr) || put != got) {
      return fail("Cannot write the file", to, ::GetLastError());
    }
  }
  if (!out.Close()) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temporary.c_str());
    return WindowsFailure("Cannot write the file", to, error);
  }
  // Without MOVEFILE_REPLACE_EXISTING, a file that appeared meanwhile stays.
  if (::MoveFileExW(temporary.c_str(), to_path.c_str(), MOVEFILE_WRITE_THROUGH))
    return Status::Ok();
  const DWORD error = ::GetLastError();
  ::DeleteFileW(temporary.c_str());
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Status::Ok();
  return WindowsFailure("Cannot write the file", to, error);
}

DefaultPlaces HostDefaultPlaces() {
  std::string favorites = KnownFolder(FOLDERID_Favorites);
  if (favorites.empty()) favorites = Join(HomeFolder(), "Favorites");
  // No browser path: the page opens with the program the system has for it.
  return DefaultPlaces{favorites, ""};
}

std::string HostPathForm(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

Status MakeFolders(const std::string& path, unsigned) {
  std::wstring api_path;
  if (const DWORD error = LongPath(path, api_path); error != ERROR_SUCCESS) {
    return WindowsFailure("Cannot make the folder", path, error);
  }
  // Past "\\?\C:\" or "\\?\UNC\server\share\", each separator ends a folder.
  const std::size_t start = api_path.rfind(L"\\\\?\\UNC\\", 0) == 0
                                ? api_path.find(L'\\', api_path.find(L'\\', 8) + 1)
                                : api_path.find(L'\\', 4);
  if (start == std::wstring::npos) return Status::Ok();
  for (std::size_t at = start + 1; at <= api_path.size(); ++at) {
    if (at == api_path.size() || api_path[at] == L'\\') {
      const std::wstring part = api_path.substr(0, at);
      if (!::CreateDirectoryW(part.c_str(), nullptr)) {
        const DWORD error = ::GetLastError();
        // A folder that is there already will do, whatever the refusal said.
        const DWORD attributes = ::GetFileAttributesW(part.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
          return WindowsFailure("Cannot make the folder", path, error);
        }
      }
    }
  }
  return Status::Ok();
}

std::string ResolvedPath(const std::string& path) {
  std::wstring wide;
  if (!WideFromUtf8(path, wide)) return path;
  const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (written == 0 || written >= size) return path;
  full.resize(written);
  return Utf8FromWide(full);
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_s(&local, &now);
  return local;
}

bool FileExists(const std::string& path) {
  std::wstring api_path;
  if (LongPath(path, api_path) != ERROR_SUCCESS) return false;
  // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS.
  ScopedHandle file(::CreateFileW(api_path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  return file.valid();
}

namespace {

// A password file that cannot be read, with the kind a POSIX host gives the
// same failure (so that a missing file is "not found" on both).
Status PasswordFileFailure(const std::string& path, DWORD error) {
  const Status failure = WindowsFailure("Cannot read the file", path, error);
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Status::Failure(StatusKind::kNotFound, failure.message());
    case ERROR_ACCESS_DENIED:
      return Status::Failure(StatusKind::kDenied, failure.message());
    default:
      return failure;
  }
}

}  // namespace

Status ReadPasswordFile(const std::string& path, std::string* password) {
  password->clear();
  std::wstring api_path;
  if (const DWORD error = LongPath(path, api_path); error != ERROR_SUCCESS) {
    return PasswordFileFailure(path, error);
  }
  // Any file but a folder: a named pipe the user named is read until its
  // writer closes it, as on POSIX hosts.
  ScopedHandle file(::CreateFileW(api_path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return PasswordFileFailure(path, ::GetLastError());
  // The file is read straight into one buffer of its greatest size, so that
  // no copy of the password is left in freed memory, and that buffer is
  // wiped before it goes.
  std::string text(kPasswordFileLimit + 1, '\0');
  const WipedOnExit wipe(text);
  std::size_t length = 0;
  while (length < text.size()) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), text.data() + length, static_cast<DWORD>(text.size() - length),
                    &got, nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE) break;  // a pipe's writer has closed it
      return PasswordFileFailure(path, error);
    }
    if (got == 0) break;
    length += got;
  }
  return PasswordFromFileBytes(path, std::string_view(text.data(), length), password);
}

std::optional<std::string> ReadSmallRegularFile(const std::string& path, std::size_t max_bytes) {
  // One byte more than allowed tells a file that is too large.
  std::string text;
  WindowsFileSystem fs;
  FileDetails details;
  if (!fs.Examine(path, details).ok() || details.is_folder || details.is_special ||
      !fs.ReadFile(
             path, [&text](std::string_view chunk) { text.append(chunk); },
             std::uint64_t{max_bytes} + 1)
           .ok() ||
      text.size() > max_bytes) {
    return std::nullopt;
  }
  return text;
}

bool EnterFolder(const std::string& path) {
  std::wstring wide;
  if (!WideFromUtf8(path, wide)) return false;
  // The current folder cannot take the "\\?\" form, so a path too long for
  // it is simply not entered.
  return ::SetCurrentDirectoryW(wide.c_str()) != 0;
}

// A name with neither "\" nor "/" is looked for in the folders of PATH, with
// ".exe" added when it has no extension, as the command prompt finds it.
std::string FindProgram(std::string_view name) {
  if (name.empty() || name.find_first_of("\\/") != std::string_view::npos) return "";
  std::wstring wide;
  if (!WideFromUtf8(name, wide)) return "";
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::SearchPathW(nullptr, wide.c_str(), L".exe",
                                       static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0) return "";
    if (length < found.size()) {
      found.resize(length);
      return Utf8FromWide(found);
    }
    found.resize(length);
  }
}

}  // namespace sylvadex
