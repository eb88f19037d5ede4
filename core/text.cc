/*
 * Cuts, trims and rewrites short texts: path parts, fields between separators, ASCII case and the
 * path of a file address. No function keeps state between calls. TrimSpaces returns a view into
 * the caller's characters, while the other text results are new strings. FileExtension is built on
 * FileNamePart and the field helpers, and FileAddressPath on ReplaceAll.
 */
#include "core/text.h"

namespace sylvadex {

std::string FileNamePart(std::string_view path, char separator) {
  const auto last = path.rfind(separator);
  return std::string(last == std::string_view::npos ? path : path.substr(last + 1));
}

std::string DirectoryPart(std::string_view path, char separator) {
  const auto last = path.rfind(separator);
  // The separator stays on the folder part, so "a/b.txt" splits into "a/" and "b.txt", which
  // joined give the path again.
  return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

std::string FileExtension(std::string_view path, char separator) {
  const std::string name = FileNamePart(path, separator);
  // A name without a dot counts as one field and would otherwise come back as its own extension.
  // With dots the last field is taken: "a.tar.gz" has three and gives "gz".
  if (name.find('.') == std::string::npos) return {};
  return GetField(name, FieldCount(name, '.'), '.');
}

std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Bytes of multi-byte UTF-8 characters lie outside this range, so they pass unchanged,
    // whatever the locale.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Capitalize(std::string_view text) {
  std::string out = AsciiLower(text);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// One pass from left to right: text that a replacement puts in is never
// searched again, so a replacement may contain the search text.
std::string ReplaceAll(std::string_view text, std::string_view search,
                       std::string_view replacement) {
  // An empty search text would be found at `from` again and again without moving it on, and the
  // loop would not end.
  if (text.empty() || search.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (auto at = text.find(search); at != std::string_view::npos; at = text.find(search, from)) {
    out.append(text.substr(from, at - from)).append(replacement);
    from = at + search.size();
  }
  out.append(text.substr(from));
  return out;
}

int FieldCount(std::string_view text, char separator) {
  // Empty text has no fields, but empty fields between separators count: "a,,b" has three.
  if (text.find(separator) == std::string_view::npos) return text.empty() ? 0 : 1;
  int count = 1;
  for (char c : text) {
    if (c == separator) ++count;
  }
  return count;
}

std::string GetField(std::string_view text, int n, char separator) {
  if (n <= 0) return {};
  const auto first = text.find(separator);
  if (n == 1) {
    if (first == std::string_view::npos || first == 0) return std::string(text);
    return std::string(text.substr(0, first));
  }
  std::string_view rest = text;
  // Each round drops one field and its separator: for n = 3, "a,b,c" becomes "b,c", then "c".
  for (int i = 1; i < n; ++i) {
    const auto at = rest.find(separator);
    if (at == std::string_view::npos) return {};  // fewer fields than asked for
    rest.remove_prefix(at + 1);
  }
  return std::string(rest.substr(0, rest.find(separator)));
}

std::string FileAddressPath(std::string_view absolute_path, char separator) {
  if (separator == '/') return std::string(absolute_path);
  std::string path = ReplaceAll(absolute_path, std::string(1, separator), "/");
  if (path.starts_with("//")) return path.substr(2);
  // Only a letter before the colon makes a drive; other paths get no "/" put in front.
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive ? "/" + path : path;
}

}  // namespace sylvadex
