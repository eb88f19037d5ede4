#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

namespace sylvadex {

// Line-break strings of the page.
inline constexpr std::string_view CrLf = "\r\n";
inline constexpr std::string_view CrLf2 = "\r\n\r\n";
inline constexpr std::string_view TabChar = "\t";
inline constexpr std::string_view ItemBreak = CrLf;

// The host's path separator. The path helpers take it as an argument so that
// they work on either kind of path.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif
// The characters a path of this host is cut at: "/", and on Windows "\\".
inline constexpr std::string_view kPathSeparators =
    kPathSeparator == '/' ? std::string_view("/") : std::string_view("/\\");

// Path and name helpers.
std::string FileNamePart(std::string_view path, char separator = kPathSeparator);
std::string DirectoryPart(std::string_view path, char separator = kPathSeparator);
std::string FileExtension(std::string_view path, char separator = kPathSeparator);
std::string Capitalize(std::string_view text);
// An absolute path as it follows "file://" in an address, before percent-
// encoding: the path itself on POSIX; with "\\" separators, "/" instead and
// a drive path after a "/" ("C:\a\b.txt" gives "/C:/a/b.txt") or a share
// path without its leading pair ("\\srv\share\a" gives "srv/share/a", the
// server taking the host's place).
std::string FileAddressPath(std::string_view absolute_path, char separator = kPathSeparator);
std::string ReplaceAll(std::string_view text, std::string_view search,
                       std::string_view replacement);

// Field helpers: the pieces of a text between one-character separators.
int FieldCount(std::string_view text, char separator);
std::string GetField(std::string_view text, int n, char separator);

// The text without its leading and trailing blanks (the space character
// only; tabs stay).
std::string_view TrimSpaces(std::string_view text);

// A space or a tab, the blanks that key files put around keys and values.
constexpr bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// A whole number written in decimal digits alone that fits in `value`'s
// type: no sign, no blank, nothing after the digits. False for anything else
// (`value` then unspecified). Leading zeros are taken; callers that count the
// digits (a field of at most N of them) say so themselves.
template <typename Number>
bool ParseDigits(std::string_view text, Number& value) {
  // std::from_chars takes a "-" before a signed type's digits.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end;
}

// Case mapping of the ASCII letters only; every other byte is kept.
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);

}  // namespace sylvadex
