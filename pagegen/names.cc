/*
 * Joins paths, orders names and tells file kinds by extension. Case is folded for ASCII letters
 * only, so the results do not depend on the locale.
 */
#include "pagegen/names.h"

#include <algorithm>

#include "pagegen/markup.h"

namespace sylvadex {
namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view other) {
  if (text.size() != other.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (FoldAscii(text[i]) != FoldAscii(other[i])) return false;
  }
  return true;
}

// A name without a dot has an empty extension, which matches no kind; ".url" alone counts as a
// shortcut.
std::string_view ExtensionOf(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : file_name.substr(dot + 1);
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
  std::string full;
  full.reserve(folder.size() + 1 + name.size());
  full = folder;
  if (full.empty() || full.back() != kPathSeparator) full += kPathSeparator;
  full += name;
  return full;
}

// Bytes compare as unsigned, so non-ASCII ones come after ASCII. A name that is the beginning of a
// longer one precedes it. "B.txt" and "b.txt" fold alike, and the plain comparison puts "B.txt"
// first; without it std::sort would treat them as equal and their order could vary.
bool NameLess(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto fa = static_cast<unsigned char>(FoldAscii(a[i]));
    const auto fb = static_cast<unsigned char>(FoldAscii(b[i]));
    if (fa != fb) return fa < fb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool IsShortcutName(std::string_view file_name) {
  return EqualsIgnoringAsciiCase(ExtensionOf(file_name), "url");
}

bool IsImageName(std::string_view file_name) {
  const std::string_view extension = ExtensionOf(file_name);
  for (std::string_view image : {"bmp", "jpg", "jpeg", "gif"}) {
    if (EqualsIgnoringAsciiCase(extension, image)) return true;
  }
  return false;
}

}  // namespace sylvadex
