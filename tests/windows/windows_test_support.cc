#include "tests/windows/windows_test_support.h"

#include <algorithm>
#include <atomic>

#include <gtest/gtest.h>

namespace sylvadex::testing {
namespace {

// Empties the folder depth first, since RemoveDirectoryW takes only an empty one. Callers pass a
// prefixed path, and children inherit the prefix.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // Following these two would revisit this folder or climb to its parent. In a do-while loop,
      // continue still runs the condition, so the next entry is fetched.
      if (name == L"." || name == L"..") continue;
      // Resetting the attributes lets read-only files be deleted. The checks below use the
      // attributes found by the search, which this does not change.
      const std::wstring path = folder + L"\\" + name;
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      // Must come before the directory check: a junction carries both flags, and recursing would
      // empty the folder it points to.
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A junction or link goes without what it leads to.
        if (!::RemoveDirectoryW(path.c_str())) ::DeleteFileW(path.c_str());
      } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(path);
      } else {
        ::DeleteFileW(path.c_str());
      }
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(folder.c_str());
}

// `text` quoted for a command line as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& text) {
  std::wstring out = L"\"";
  // Backslashes are held back until the next character is known, because they are special only
  // before a quote. For a\"b one is pending at the quote, so three are written and then the quote.
  std::size_t backslashes = 0;
  for (const wchar_t c : text) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');  // before the closing quote
  return out + L"\"";
}

}  // namespace

// Wine's ntdll exports this function and that of Windows does not. GetModuleHandleW adds no
// reference, so there is nothing to release.
bool RunningUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The first call measures and the second fills. Passing the size leaves out the terminating null
// and keeps embedded ones; empty input gives length 0 and an empty result.
std::wstring Wide(const std::string& utf8) {
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
  return utf8;
}

// The prefix turns off path normalization, so the path is first made absolute with backslashes.
// With C:\w as the current folder, a/b.txt becomes \\?\C:\w\a\b.txt. A prefixed path comes back
// unchanged, so calling this twice does no harm.
std::wstring Long(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  wchar_t full[32768];
  const DWORD length = ::GetFullPathNameW(path.c_str(), 32768, full, nullptr);
  return L"\\\\?\\" + std::wstring(full, length);
}

WindowsTempFolder::WindowsTempFolder() {
  // Shared by all objects in the process; with the process id it keeps folder names apart, also
  // between test programs running at once.
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  std::wstring base(temp, length);
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  for (;;) {
    wide_path_ = base + L"\\sylvadex-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(counter++);
    if (::CreateDirectoryW(wide_path_.c_str(), nullptr)) break;
    // A name that is taken just moves on to the next number. Another error would repeat forever,
    // so it fails the test and ends the loop.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      ADD_FAILURE() << "cannot make a temporary folder: error " << ::GetLastError();
      break;
    }
  }
  path_ = Utf8(wide_path_);
}

WindowsTempFolder::~WindowsTempFolder() { RemoveTree(Long(wide_path_)); }

std::string WindowsTempFolder::MakeFolder(const std::wstring& relative) const {
  const std::wstring full = Long(wide_path_ + L"\\" + relative);
  // Creates one level at each backslash and at the end. For a\b it tries the base, base\a and
  // base\a\b; levels that exist merely fail, and that result is ignored.
  for (std::size_t at = Long(wide_path_).size(); at <= full.size(); ++at) {
    if (at == full.size() || full[at] == L'\\')
      ::CreateDirectoryW(full.substr(0, at).c_str(), nullptr);
  }
  // Returned without the prefix, so the code under test gets an ordinary path.
  return Utf8(wide_path_ + L"\\" + relative);
}

std::string WindowsTempFolder::Write(const std::wstring& relative,
                                     const std::string& contents) const {
  const std::size_t slash = relative.rfind(L'\\');
  if (slash != std::wstring::npos) MakeFolder(relative.substr(0, slash));
  const std::wstring full = Long(wide_path_ + L"\\" + relative);
  // CREATE_ALWAYS empties an existing file, so writing a name again replaces its contents.
  HANDLE file = ::CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << "error " << ::GetLastError();
  DWORD written = 0;
  ::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
  ::CloseHandle(file);
  return Utf8(wide_path_ + L"\\" + relative);
}

std::string ReadWhole(const std::string& path) {
  // Sharing everything allows reading a file that another handle still has open for writing or
  // deletion.
  HANDLE file = ::CreateFileW(Long(Wide(path)).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  // The marker tells a file that cannot be opened from an empty one.
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    text.append(buffer, got);
  ::CloseHandle(file);
  return text;
}

std::vector<std::string> AllEntries(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileW((Long(Wide(folder)) + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8(name));
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  // The file system promises no order; sorting by bytes lets tests compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReasonText(DWORD error) {
  wchar_t buffer[1024];
  // No arguments are passed, so placeholders such as %1 must be left alone.
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, buffer, 1024, nullptr);
  std::wstring text(buffer, length);
  // System messages usually end in a period and a line break; callers add their own period.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.' ||
                           text.back() == L' ')) {
    text.pop_back();
  }
  EXPECT_FALSE(text.empty()) << "the system has no text for error " << error;
  return Utf8(text);
}

// Replaces the output with the child's standard output and error, mixed in one pipe, and returns
// its exit code. The result is -1 if the pipe or process cannot be made or the wait runs out.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               DWORD creation_flags, std::string* output) {
  std::wstring command_line = Quoted(Wide(program));
  for (const std::string& argument : arguments) command_line += L" " + Quoted(Wide(argument));
  // Both pipe ends start out inheritable; the read end is then withdrawn, so the child gets only
  // the end it writes to.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return -1;
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  // CreateProcessW may modify the command line, so it gets a writable buffer.
  const BOOL started =
      ::CreateProcessW(Wide(program).c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       creation_flags, nullptr, nullptr, &startup, &process);
  ::CloseHandle(write_end);
  if (!started) {
    ADD_FAILURE() << program << ": error " << ::GetLastError();
    ::CloseHandle(read_end);
    return -1;
  }
  output->clear();
  char buffer[4096];
  DWORD got = 0;
  // Reading comes before waiting, since a child blocks once the pipe is full. The loop ends when
  // the last write end closes, which is why the parent closed its own above.
  while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
    output->append(buffer, got);
  ::CloseHandle(read_end);
  DWORD status = static_cast<DWORD>(-1);
  // The 20 seconds begin after the pipe has closed. On a timeout the status keeps its initial
  // value, which returns as -1.
  if (::WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 1);
  } else {
    ::GetExitCodeProcess(process.hProcess, &status);
  }
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return static_cast<int>(status);
}

std::string TestProgramFolder() {
  wchar_t path[32768];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, 32768);
  const std::wstring file(path, length);
  return Utf8(file.substr(0, file.rfind(L'\\')));
}

}  // namespace sylvadex::testing
