#pragma once

#include <string>
#include <string_view>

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

// Case mapping of the ASCII letters only; every other byte is kept.
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);

}  // namespace sylvadex
