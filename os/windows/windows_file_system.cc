#include "os/windows/windows_file_system.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "os/windows/windows_text.h"

namespace sylvadex {
namespace {

#ifndef IO_REPARSE_TAG_AF_UNIX
constexpr DWORD IO_REPARSE_TAG_AF_UNIX = 0x80000023;
#endif

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Windows has no error code whose text says this.
Status IsAFolder(const std::string& action, const std::string& path) {
  return Status::Failure(action + " '" + path + "': It is a folder.");
}

Status NotARegularFile(const std::string& action, const std::string& path) {
  return Status::Failure(action + " '" + path + "': It is not a regular file.");
}

FolderId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FolderId{info.dwVolumeSerialNumber,
                  (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// A FILETIME (100 ns units since 1601) as nanoseconds since 1970.
std::int64_t NanosecondsSince1970(const FILETIME& time) {
  constexpr std::int64_t k1601To1970 = 116444736000000000;  // in 100 ns units
  const auto ticks =
      static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
  return (ticks - k1601To1970) * 100;
}

// Files go to `listing.files`, folders (and junctions and links to folders,
// which are followed) to `listing.subfolders`; what is hidden or not a file
// a page can link to is left out.
void AddEntry(const WIN32_FIND_DATAW& entry, Listing& listing) {
  const DWORD attributes = entry.dwFileAttributes;
  // Hidden entries, "." and "..": a leading dot as on every other host, and
  // the hidden and system marks of Windows.
  if (entry.cFileName[0] == L'.') return;
  if ((attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    listing.subfolders.push_back(Utf8FromWide(entry.cFileName));
  } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
             entry.dwReserved0 != IO_REPARSE_TAG_AF_UNIX) {  // a socket is not
    listing.files.push_back(Utf8FromWide(entry.cFileName));
  }
}

// Opens `api_path` to look at it, links followed; folders open too.
HANDLE OpenToExamine(const std::wstring& api_path) {
  return ::CreateFileW(api_path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The temporary files of pages being written, so that the console handler
// can remove them. It runs on a thread of its own, so a lock will do.
std::mutex pending_mutex;
std::map<int, std::wstring> pending_files;
int next_pending = 0;

int RegisterPending(const std::wstring& path) {
  const std::lock_guard<std::mutex> lock(pending_mutex);
  pending_files.emplace(next_pending, path);
  return next_pending++;
}

void Unregister(int slot) {
  const std::lock_guard<std::mutex> lock(pending_mutex);
  pending_files.erase(slot);
}

// The build's cancel flag, when the program gave one, and the signal that set it.
std::atomic<std::atomic<bool>*> signal_cancels{nullptr};
std::atomic<int> cancelling_signal{0};

constexpr int kSigHup = 1;
constexpr int kSigInt = 2;
constexpr int kSigTerm = 15;

BOOL WINAPI RemovePendingAndExit(DWORD event) {
  int signal_number = 0;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      signal_number = kSigInt;
      break;
    case CTRL_CLOSE_EVENT:
      signal_number = kSigHup;
      break;
    case CTRL_SHUTDOWN_EVENT:
      signal_number = kSigTerm;
      break;
    default:
      return FALSE;
  }
  // The first Ctrl-C asks the build to stop, which then cleans up after
  // itself; a build that does not stop is ended by the next one. A closed
  // window or a shutdown gives no time for that.
  if (std::atomic<bool>* cancel = signal_cancels.load();
      cancel != nullptr && signal_number == kSigInt &&
      cancelling_signal.exchange(signal_number) == 0) {
    cancel->store(true);
    return TRUE;
  }
  {
    // The files are open in this process with FILE_SHARE_DELETE: they go
    // when the process ends and its handles close.
    const std::lock_guard<std::mutex> lock(pending_mutex);
    for (const auto& [slot, path] : pending_files) ::DeleteFileW(path.c_str());
  }
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(128 + signal_number));
  return TRUE;
}

// Returns 0, or the error of the write that failed.
DWORD WriteAll(HANDLE handle, std::string_view data) {
  while (!data.empty()) {
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, data.data(), wanted, &written, nullptr)) return ::GetLastError();
    data.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

// The final path of the file open as `handle`, in the "\\?\" form; empty
// when the system cannot tell.
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
}

// Puts the finished file `temp` in the place of `target`. Returns 0 or the error.
DWORD ReplaceTarget(const std::wstring& temp, const std::wstring& target) {
  if (::MoveFileExW(temp.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return ERROR_SUCCESS;
  }
  const DWORD error = ::GetLastError();
  if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return error;
  // A rename over a file that someone holds open is refused even when they
  // let others delete it, as a browser showing the old page does. ReplaceFileW
  // moves the old file aside first (to `backup`, which is then removed; the
  // reader keeps what it opened) and the new one into its place.
  const std::wstring backup = temp + L".old";
  if (::ReplaceFileW(target.c_str(), temp.c_str(), backup.c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr)) {
    ::DeleteFileW(backup.c_str());
    return ERROR_SUCCESS;
  }
  const DWORD replace_error = ::GetLastError();
  // The old file was moved aside but the new one could not take its place:
  // the old one goes back.
  if (replace_error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    ::MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
  }
  // The first refusal says more when ReplaceFileW gives no reason of its own.
  if (replace_error == ERROR_SUCCESS || replace_error == ERROR_FILE_NOT_FOUND) return error;
  return replace_error;
}

// The temporary file `temp_` that becomes `target_` on Commit.
class WindowsAtomicFile final : public AtomicFile {
 public:
  WindowsAtomicFile(std::string path, std::wstring target, std::wstring temp, HANDLE handle)
      : path_(std::move(path)),
        target_(std::move(target)),
        temp_(std::move(temp)),
        handle_(handle),
        pending_slot_(RegisterPending(temp_)) {}
  ~WindowsAtomicFile() override {
    handle_.Close();
    if (!committed_) ::DeleteFileW(temp_.c_str());
    Unregister(pending_slot_);
  }

  Status Append(std::string_view data) override {
    if (!handle_.valid()) return Failed(ERROR_INVALID_HANDLE);
    if (const DWORD error = WriteAll(handle_.get(), data); error != ERROR_SUCCESS) {
      return Failed(error);
    }
    return Status::Ok();
  }

  Status Finish() override {
    if (finished_) return Status::Ok();
    if (!handle_.valid()) return Failed(ERROR_INVALID_HANDLE);
    DWORD error = ERROR_SUCCESS;
    if (!::FlushFileBuffers(handle_.get())) error = ::GetLastError();
    if (!handle_.Close() && error == ERROR_SUCCESS) error = ::GetLastError();
    if (error != ERROR_SUCCESS) return Failed(error);
    finished_ = true;
    return Status::Ok();
  }

  Status Commit() override {
    if (Status status = Finish(); !status.ok()) return status;
    if (const DWORD error = ReplaceTarget(temp_, target_); error != ERROR_SUCCESS) {
      return Failed(error);
    }
    committed_ = true;
    return Status::Ok();
  }

 private:
  Status Failed(DWORD error) {
    handle_.Close();
    return WindowsFailure("Cannot write the file", path_, error);
  }

  std::string path_;     // as the caller named it, for messages
  std::wstring target_;  // the file replaced: the path, or the file a link there names
  std::wstring temp_;
  ScopedHandle handle_;
  int pending_slot_;  // where the console handler finds temp_
  bool finished_ = false;
  bool committed_ = false;
};

// The hexadecimal digits of TemporarySuffix, and what ReplaceTarget adds to
// a temporary's name for the old file it moves aside.
constexpr std::size_t kTemporarySuffixDigits = 8;
constexpr std::wstring_view kBackupSuffix = L".old";

// The name of the file that CreateFileAtomically made the temporary `name`
// for (".page.html.0badf00d", or with kBackupSuffix, for "page.html"), or
// empty when `name` does not have that form.
std::wstring_view TemporaryTarget(std::wstring_view name) {
  if (name.size() > kBackupSuffix.size() &&
      name.substr(name.size() - kBackupSuffix.size()) == kBackupSuffix) {
    name.remove_suffix(kBackupSuffix.size());
  }
  if (name.size() < kTemporarySuffixDigits + 3 || name.front() != L'.' ||
      name[name.size() - kTemporarySuffixDigits - 1] != L'.') {
    return {};
  }
  for (wchar_t c : name.substr(name.size() - kTemporarySuffixDigits)) {
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return {};
  }
  return name.substr(1, name.size() - kTemporarySuffixDigits - 2);
}

// A name for a temporary file that no other writer picks at the same
// moment: kTemporarySuffixDigits lower-case hexadecimal digits.
std::wstring TemporarySuffix() {
  static std::atomic<unsigned> counter{0};
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  const unsigned value = static_cast<unsigned>(now.QuadPart) * 2654435761u ^
                         ::GetCurrentProcessId() * 40503u ^ counter.fetch_add(1) * 97u;
  wchar_t text[16];
  std::swprintf(text, 16, L"%08x", value);
  return text;
}

}  // namespace

Status WindowsFileSystem::List(const std::string& path, Listing& listing) {
  constexpr const char* kAction = "Cannot read the folder";
  std::wstring api_path;
  if (const DWORD error = LongPath(path, api_path); error != ERROR_SUCCESS) {
    return WindowsFailure(kAction, path, error);
  }
  // The folder itself, links followed, for its identity.
  ScopedHandle folder(OpenToExamine(api_path));
  if (!folder.valid()) return WindowsFailure(kAction, path, ::GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(folder.get(), &info)) {
    return WindowsFailure(kAction, path, ::GetLastError());
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return WindowsFailure(kAction, path, ERROR_DIRECTORY);
  }
  listing.id = IdOf(info);
  listing.files.clear();
  listing.subfolders.clear();

  const std::wstring pattern = api_path + (api_path.back() == L'\\' ? L"*" : L"\\*");
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // The root of an empty volume has not even "." and "..".
    if (error == ERROR_FILE_NOT_FOUND) return Status::Ok();
    return WindowsFailure(kAction, path, error);
  }
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    AddEntry(entry, listing);
    if (!::FindNextFileW(search, &entry)) {
      error = ::GetLastError();
      break;
    }
  }
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return WindowsFailure(kAction, path, error);
  return Status::Ok();
}

Status WindowsFileSystem::ReadFile(const std::string& path, const ChunkSink& sink,
                                   std::uint64_t max_bytes) {
  constexpr const char* kAction = "Cannot read the file";
  std::wstring api_path;
  if (const DWORD error = LongPath(path, api_path); error != ERROR_SUCCESS) {
    return WindowsFailure(kAction, path, error);
  }
  ScopedHandle file(::CreateFileW(api_path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) {
    const DWORD error = ::GetLastError();
    // A folder cannot be opened as a file, and says only "access denied".
    const DWORD attributes = ::GetFileAttributesW(api_path.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return IsAFolder(kAction, path);
    }
    return WindowsFailure(kAction, path, error);
  }
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return NotARegularFile(kAction, path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file.get(), &info)) {
    return WindowsFailure(kAction, path, ::GetLastError());
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return IsAFolder(kAction, path);
  // Read up to the size the file had when opened, and no more than the
  // caller's limit.
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  std::uint64_t total = 0;
  char buffer[64 * 1024];
  while (total < size && total < max_bytes) {
    const auto wanted = static_cast<DWORD>(
        std::min<std::uint64_t>(sizeof buffer, std::min(size, max_bytes) - total));
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, wanted, &got, nullptr)) {
      return WindowsFailure(kAction, path, ::GetLastError());
    }
    if (got == 0) break;
    total += got;
    sink(std::string_view(buffer, got));
  }
  return Status::Ok();
}

Status WindowsFileSystem::Examine(const std::string& path, FileDetails& details) {
  constexpr const char* kAction = "Cannot examine the file";
  std::wstring api_path;
  if (const DWORD error = LongPath(path, api_path); error != ERROR_SUCCESS) {
    return WindowsFailure(kAction, path, error);
  }
  ScopedHandle file(OpenToExamine(api_path));
  if (!file.valid()) return WindowsFailure(kAction, path, ::GetLastError());
  const DWORD type = ::GetFileType(file.get());
  if (type != FILE_TYPE_DISK) {
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
      return WindowsFailure(kAction, path, ::GetLastError());
    }
    details = FileDetails{};
    details.is_special = true;  // a device or a pipe
    return Status::Ok();
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file.get(), &info)) {
    return WindowsFailure(kAction, path, ::GetLastError());
  }
  details.is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  details.is_special = false;
  details.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  details.modified = NanosecondsSince1970(info.ftLastWriteTime);
  details.id = IdOf(info);
  return Status::Ok();
}

Status WindowsFileSystem::Remove(const std::string& path) {
  std::wstring api_path;
  if (const DWORD error = LongPath(path, api_path); error != ERROR_SUCCESS) {
    return WindowsFailure("Cannot remove the file", path, error);
  }
  if (!::DeleteFileW(api_path.c_str())) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      return WindowsFailure("Cannot remove the file", path, error);
    }
  }
  return Status::Ok();
}

std::string WindowsFileSystem::AbsolutePath(const std::string& path) {
  std::wstring wide;
  if (path.empty() || !WideFromUtf8(path, wide) || wide.rfind(L"\\\\?\\", 0) == 0) return path;
  const std::wstring full = FullPath(wide);
  return full.empty() ? path : Utf8FromWide(full);
}

Status WindowsFileSystem::CreateFileAtomically(const std::string& path,
                                               std::unique_ptr<AtomicFile>& file) {
  constexpr const char* kAction = "Cannot write the file";
  std::wstring target;
  if (const DWORD error = LongPath(path, target); error != ERROR_SUCCESS) {
    return WindowsFailure(kAction, path, error);
  }
  // What is there now, links followed: a folder, a device or a pipe is
  // refused; through a link, the file it names is the one replaced.
  if (ScopedHandle existing(OpenToExamine(target)); existing.valid()) {
    if (::GetFileType(existing.get()) != FILE_TYPE_DISK) return NotARegularFile(kAction, path);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(existing.get(), &info)) {
      return WindowsFailure(kAction, path, ::GetLastError());
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return IsAFolder(kAction, path);
    const DWORD own_attributes = ::GetFileAttributesW(target.c_str());
    if (own_attributes != INVALID_FILE_ATTRIBUTES &&
        (own_attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      if (std::wstring final_path = FinalPath(existing.get()); !final_path.empty()) {
        target = std::move(final_path);
      }
    }
  }

  const std::size_t slash = target.rfind(L'\\');
  const std::wstring folder = target.substr(0, slash + 1);
  const std::wstring name = target.substr(slash + 1);
  for (int attempt = 0;; ++attempt) {
    std::wstring temp = folder + L"." + name + L"." + TemporarySuffix();
    // Shared for deleting, so that the console handler can remove it.
    HANDLE handle = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file = std::make_unique<WindowsAtomicFile>(path, std::move(target), std::move(temp), handle);
      return Status::Ok();
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS || attempt == 100) return WindowsFailure(kAction, path, error);
  }
}

namespace {

// Closing the handle lets go of the lock.
class WindowsFileLock final : public FileLock {
 public:
  explicit WindowsFileLock(HANDLE handle) : handle_(handle) {}

 private:
  ScopedHandle handle_;
};

}  // namespace

Status WindowsFileSystem::TryLock(const std::string& path, std::unique_ptr<FileLock>& lock) {
  constexpr const char* kAction = "Cannot lock";
  std::wstring api_path;
  if (const DWORD error = LongPath(path, api_path); error != ERROR_SUCCESS) {
    return WindowsFailure(kAction, path, error);
  }
  const HANDLE file = ::CreateFileW(api_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return WindowsFailure(kAction, path, ::GetLastError());
  auto held = std::make_unique<WindowsFileLock>(file);  // closes the file on any failure
  OVERLAPPED whole{};
  if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
      return Status::Failure(StatusKind::kInTheWay, "'" + path + "' is locked.");
    }
    return WindowsFailure(kAction, path, error);
  }
  lock = std::move(held);
  return Status::Ok();
}

Status WindowsFileSystem::RemoveStaleTemporaries(
    const std::string& folder, const std::function<bool(std::string_view)>& is_target,
    std::chrono::seconds min_age) {
  constexpr const char* kAction = "Cannot read the folder";
  std::wstring api_path;
  if (const DWORD error = LongPath(folder, api_path); error != ERROR_SUCCESS) {
    return WindowsFailure(kAction, folder, error);
  }
  const std::wstring prefix = api_path + (api_path.back() == L'\\' ? L"" : L"\\");
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  const std::int64_t newest = NanosecondsSince1970(now) - std::chrono::nanoseconds(min_age).count();

  // The names are gathered first, so that no removal disturbs the search.
  std::vector<std::wstring> stale;
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileExW((prefix + L"*").c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return Status::Ok();
    return WindowsFailure(kAction, folder, error);
  }
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    // Only a plain file, as the writer makes, and only once no build still
    // running can be writing it.
    const std::wstring_view target = TemporaryTarget(entry.cFileName);
    const bool plain_file =
        (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (!target.empty() && plain_file && NanosecondsSince1970(entry.ftLastWriteTime) < newest &&
        is_target(Utf8FromWide(target))) {
      stale.emplace_back(entry.cFileName);
    }
    if (!::FindNextFileW(search, &entry)) {
      error = ::GetLastError();
      break;
    }
  }
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return WindowsFailure(kAction, folder, error);
  for (const std::wstring& name : stale) {
    if (!::DeleteFileW((prefix + name).c_str())) {
      const DWORD delete_error = ::GetLastError();
      if (delete_error != ERROR_FILE_NOT_FOUND) {
        const std::string separator =
            !folder.empty() && (folder.back() == '\\' || folder.back() == '/') ? "" : "\\";
        return WindowsFailure("Cannot remove the file", folder + separator + Utf8FromWide(name),
                              delete_error);
      }
    }
  }
  return Status::Ok();
}

namespace {

class StandardOutput final : public AtomicFile {
 public:
  Status Append(std::string_view data) override {
    const DWORD error = WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), data);
    if (error != ERROR_SUCCESS) {
      return Status::Failure("Cannot write the page to standard output: " + SystemReason(error) +
                             ".");
    }
    return Status::Ok();
  }
  Status Commit() override { return Status::Ok(); }
};

}  // namespace

std::unique_ptr<AtomicFile> StandardOutputFile() { return std::make_unique<StandardOutput>(); }

int CancellingSignal() { return cancelling_signal.load(); }

void RemoveUnfinishedFilesOnSignal(std::atomic<bool>* cancel) {
  signal_cancels.store(cancel);
  static std::once_flag installed;
  std::call_once(installed, [] { ::SetConsoleCtrlHandler(RemovePendingAndExit, TRUE); });
}

}  // namespace sylvadex
