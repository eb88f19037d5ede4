#pragma once

// Text and paths between the program and the Windows API (Windows only).
//
// Paths inside the program are UTF-8 with backslashes, as the user typed
// them. The API takes UTF-16, and paths longer than MAX_PATH only in their
// absolute "\\?\" form, which is made here and never shown to the user.
//
// File names on Windows are sequences of 16-bit units that need not be valid
// UTF-16: a name may hold a surrogate without its partner. Such a unit is
// kept as the three bytes generalized UTF-8 gives it (ED A0 80 to ED BF BF,
// the encoding known as WTF-8), so that the file can still be read and
// written under the name the program got from the folder. Those bytes are not
// UTF-8: the page escapes them as it does any other name that is not, and a
// message shows them as "\xED...".

#include <windows.h>

#include <string>
#include <string_view>

#include "core/status.h"

namespace sylvadex {

// `text` as UTF-16; false (nothing converted) when it is neither UTF-8 nor
// the generalized UTF-8 of a name with an unpaired surrogate.
bool WideFromUtf8(std::string_view text, std::wstring& wide);

// UTF-16 from the system as UTF-8; unpaired surrogates as described above.
std::string Utf8FromWide(std::wstring_view wide);

// The system's text for `error` without its trailing period and line end,
// or "System error N" when the system has none.
std::string SystemReason(DWORD error);

// "<action> '<subject>': <the system's text for error>."
Status WindowsFailure(const std::string& action, const std::string& subject, DWORD error);

// `path` as the API takes it: absolute (against the current folder), with
// "\\?\" or "\\?\UNC\" in front so that its length is not limited to
// MAX_PATH. A path that is absolute already, with no "." or ".." in it, is
// taken name for name, so that a name the system would otherwise change
// (trailing dots or blanks, "con.txt") reaches the file a folder listed
// under it. Device paths ("\\.\NUL", and a bare reserved name such as "NUL")
// and paths already in that form are kept as they are. Returns 0, or the
// error that tells why `path` cannot be a path.
DWORD LongPath(const std::string& path, std::wstring& api_path);

// `path` made absolute, in the form the user knows (no "\\?\"); empty when it
// cannot be. Separators are backslashes; a path that LongPath takes name for
// name is returned as it is.
std::wstring FullPath(const std::wstring& path);

// Closes a handle when it goes out of scope.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~ScopedHandle() { Close(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // False with the error in GetLastError when closing failed.
  bool Close() {
    if (!valid()) return true;
    const BOOL closed = ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed != FALSE;
  }

 private:
  HANDLE handle_;
};

}  // namespace sylvadex
