#include "os/windows/windows_text.h"

#include <climits>

#include "core/utf8.h"

namespace sylvadex {
namespace {

// Decodes generalized UTF-8: UTF-8 in which a surrogate may stand alone as a
// three-byte sequence. Overlong forms, code points past U+10FFFF and cut-off
// sequences are refused.
bool DecodeGeneralizedUtf8(std::string_view text, std::wstring& wide) {
  std::wstring out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t code_point = 0;
    const std::size_t length = DecodeWtf8(text, code_point);
    if (length == 0) return false;
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (code_point >> 10));
      out += static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF));
    } else {
      out += static_cast<wchar_t>(code_point);
    }
    text.remove_prefix(length);
  }
  wide = std::move(out);
  return true;
}

// Encodes UTF-16 that may hold unpaired surrogates as generalized UTF-8.
std::string EncodeGeneralizedUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size() * 3);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = static_cast<char16_t>(wide[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size()) {
      const char32_t low = static_cast<char16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    AppendUtf8(out, c);
  }
  return out;
}

bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Whether `path` is absolute already, on a drive ("C:\...") or a share
// ("\\server\share\..."), with backslashes only and no empty, "." or ".."
// part: nothing GetFullPathNameW would change but what it must not. It
// drops trailing dots and blanks from names and turns a name such as
// "con.txt" into a device, and a file of such a name that a folder lists
// (made by another system, or through "\\?\") must still be reached by it.
bool IsPlainAbsolute(std::wstring_view path) {
  std::size_t start = 0;
  std::size_t least_parts = 0;
  const bool letter = !path.empty() && ((path[0] >= L'A' && path[0] <= L'Z') ||
                                        (path[0] >= L'a' && path[0] <= L'z'));
  if (letter && path.size() >= 3 && path[1] == L':' && path[2] == L'\\') {
    start = 3;
  } else if (StartsWith(path, L"\\\\") && path.size() > 2 && path[2] != L'?' && path[2] != L'.') {
    start = 2;
    least_parts = 2;  // the server and the share
  } else {
    return false;
  }
  if (path.find(L'/') != std::wstring_view::npos) return false;
  std::size_t parts = 0;
  while (start < path.size()) {
    std::size_t end = path.find(L'\\', start);
    if (end == std::wstring_view::npos) end = path.size();
    const std::wstring_view part = path.substr(start, end - start);
    if (part.empty() || part == L"." || part == L"..") return false;
    ++parts;
    start = end + 1;
  }
  return parts >= least_parts;
}

}  // namespace

bool WideFromUtf8(std::string_view text, std::wstring& wide) {
  if (text.empty()) {
    wide.clear();
    return true;
  }
  if (text.size() > INT_MAX) return false;
  const int length = static_cast<int>(text.size());
  const int needed =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (needed <= 0) {
    // Not UTF-8: perhaps a name with an unpaired surrogate, as Utf8FromWide gives it.
    return DecodeGeneralizedUtf8(text, wide);
  }
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, out.data(), needed);
  wide = std::move(out);
  return true;
}

std::string Utf8FromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  if (wide.size() > INT_MAX / 4) return EncodeGeneralizedUtf8(wide);
  const int length = static_cast<int>(wide.size());
  const int needed = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length,
                                           nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return EncodeGeneralizedUtf8(wide);  // unpaired surrogates
  std::string out(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, out.data(), needed,
                        nullptr, nullptr);
  return out;
}

std::string SystemReason(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
  if (buffer != nullptr) ::LocalFree(buffer);
  // The system's texts end with a period and a line end; the message adds its own period.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "System error " + std::to_string(error);
  return Utf8FromWide(text);
}

Status WindowsFailure(const std::string& action, const std::string& subject, DWORD error) {
  return Status::Failure(action + " '" + subject + "': " + SystemReason(error) + ".");
}

std::wstring FullPath(const std::wstring& path) {
  if (IsPlainAbsolute(path)) return path;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) return {};
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);  // the size needed, the terminating zero included
  }
}

DWORD LongPath(const std::string& path, std::wstring& api_path) {
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  std::wstring wide;
  if (!WideFromUtf8(path, wide)) return ERROR_NO_UNICODE_TRANSLATION;
  if (wide.find(L'\0') != std::wstring::npos) return ERROR_INVALID_NAME;
  // Already in the form the API takes as it is.
  if (StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\") || StartsWith(wide, L"\\??\\")) {
    api_path = std::move(wide);
    return ERROR_SUCCESS;
  }
  if (IsPlainAbsolute(wide)) {
    api_path = StartsWith(wide, L"\\\\") ? L"\\\\?\\UNC\\" + wide.substr(2) : L"\\\\?\\" + wide;
    return ERROR_SUCCESS;
  }
  std::wstring full = FullPath(wide);
  if (full.empty())
    return ::GetLastError() != ERROR_SUCCESS ? ::GetLastError() : ERROR_INVALID_NAME;
  if (StartsWith(full, L"\\\\.\\")) {
    api_path = std::move(full);  // a device, such as "NUL" made full
  } else if (StartsWith(full, L"\\\\")) {
    api_path = L"\\\\?\\UNC\\" + full.substr(2);
  } else if (full.size() >= 2 && full[1] == L':') {
    api_path = L"\\\\?\\" + full;
  } else {
    api_path = std::move(full);
  }
  return ERROR_SUCCESS;
}

}  // namespace sylvadex
