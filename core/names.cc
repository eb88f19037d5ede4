/*
 * Works out paths, page order, file kinds and page names from the text of names. Case is folded
 * for ASCII letters alone, in the extension tests as in NameLess. PageNames cuts the output name
 * into stem and extension once, and the same two pieces serve both to write the names of later
 * pages and to recognise them, so a change to FileName's pattern must be matched in
 * PageNumberText.
 */
#include "core/names.h"

#include <algorithm>

#include "core/text.h"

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

// A name without a dot and one ending in a dot both give an empty extension, which matches no
// known kind; ".url" gives "url".
std::string_view ExtensionOf(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : file_name.substr(dot + 1);
}

}  // namespace

std::string Rebased(const std::string& path, const std::string& walked_start,
                    const std::string& resolved_start) {
  if (path.compare(0, walked_start.size(), walked_start) != 0) return path;
  std::string_view rest = std::string_view(path).substr(walked_start.size());
  // The start written with or without a separator at its end ("./", "Photos/").
  const bool start_ends_folder = !walked_start.empty() && walked_start.back() == kPathSeparator;
  // Sharing the first letters is not enough. With the start "Photos", "Photos2/a.jpg" leaves
  // "2/a.jpg" and is returned unchanged, while "Photos/a.jpg" leaves "/a.jpg" and is rebased.
  if (!rest.empty() && rest.front() != kPathSeparator && !start_ends_folder) return path;
  while (!rest.empty() && rest.front() == kPathSeparator) rest.remove_prefix(1);
  if (rest.empty()) return resolved_start;
  std::string rebased = resolved_start;
  if (rebased.empty() || rebased.back() != kPathSeparator) rebased += kPathSeparator;
  rebased += rest;
  return rebased;
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();
  return path;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  std::string full;
  full.reserve(folder.size() + 1 + name.size());
  JoinPathInto(full, folder, name);
  return full;
}

// An empty `folder` is treated like the root, so "a" becomes a path with a separator in front.
// `name` must not be the same string as `full`, which is overwritten before the name is added.
void JoinPathInto(std::string& full, const std::string& folder, const std::string& name) {
  full = folder;
  if (full.empty() || full.back() != kPathSeparator) full += kPathSeparator;
  full += name;
}

bool NameLess(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned bytes, so that bytes above 0x7F sort after the ASCII ones whether or
    // not char is signed.
    const auto fa = static_cast<unsigned char>(FoldAscii(a[i]));
    const auto fb = static_cast<unsigned char>(FoldAscii(b[i]));
    if (fa != fb) return fa < fb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Reached only by names that are equal but for case. Comparing the plain bytes leaves no two
  // different names tied, so a sort gives the same order whatever order they came in.
  return a < b;
}

ShortcutKind ShortcutKindOf(std::string_view file_name) {
  const std::string_view extension = ExtensionOf(file_name);
  if (EqualsIgnoringAsciiCase(extension, "url")) return ShortcutKind::kInternetShortcut;
  if (EqualsIgnoringAsciiCase(extension, "desktop")) return ShortcutKind::kDesktopEntry;
  if (EqualsIgnoringAsciiCase(extension, "webloc") ||
      EqualsIgnoringAsciiCase(extension, "inetloc")) {
    return ShortcutKind::kPropertyList;
  }
  return ShortcutKind::kNone;
}

bool IsShortcutName(std::string_view file_name) {
  return ShortcutKindOf(file_name) != ShortcutKind::kNone;
}

bool IsImageName(std::string_view file_name) {
  const std::string_view extension = ExtensionOf(file_name);
  for (std::string_view image : {"bmp", "jpg", "jpeg", "gif"}) {
    if (EqualsIgnoringAsciiCase(extension, image)) return true;
  }
  return false;
}

PageNames::PageNames(const std::string& out_filename)
    : folder(DirectoryPart(out_filename)), name(FileNamePart(out_filename)) {
  const auto dot = name.rfind('.');
  // A dot in front starts no extension: ".html" is all stem, and its second page is ".html-2".
  stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  extension = name.substr(stem.size());
}

std::string PageNames::FileName(int number) const {
  return number == 1 ? name : stem + "-" + std::to_string(number) + extension;
}

namespace {

// The text between "<stem>-" and the extension when `file_name` has that
// shape, else empty.
std::string_view PageNumberText(const PageNames& names, std::string_view file_name) {
  // For "photos-12.html" the fixed part is 6 + 1 + 5 = 12 of 14 characters, leaving "12".
  // Requiring more than the fixed length turns away "photos-.html" and keeps the indexing below
  // within the name.
  const std::size_t fixed = names.stem.size() + 1 + names.extension.size();
  if (file_name.size() <= fixed || file_name.substr(0, names.stem.size()) != names.stem ||
      file_name[names.stem.size()] != '-' ||
      file_name.substr(file_name.size() - names.extension.size()) != names.extension) {
    return {};
  }
  return file_name.substr(names.stem.size() + 1, file_name.size() - fixed);
}

bool AllDigits(std::string_view text) {
  // True for empty text as well, so IsPage tests for that first.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Looser than PageNumber: "photos-02.html" and "photos-1.html" count as pages here, though
// PageNumber gives 0 for both.
bool PageNames::IsPage(std::string_view file_name) const {
  if (file_name == name) return true;
  const std::string_view digits = PageNumberText(*this, file_name);
  return !digits.empty() && AllDigits(digits);
}

int PageNames::PageNumber(std::string_view file_name) const {
  if (file_name == name) return 1;
  const std::string_view digits = PageNumberText(*this, file_name);
  // Page numbers are written without leading zeros, and a set never has
  // a billion pages.
  int number = 0;
  // Nine digits make at most 999999999, which fits a 32-bit int. The test for empty text has to
  // come before front().
  if (digits.empty() || digits.size() > 9 || digits.front() == '0' ||
      !ParseDigits(digits, number)) {
    return 0;
  }
  // Page 1 goes by the plain output name, so a "-1" name is not one that FileName writes.
  return number >= 2 ? number : 0;
}

std::string BookmarkPlace(std::string_view folders, std::string_view file) {
  std::string place =
      folders.empty() ? " at the top of '" : " in '" + std::string(folders) + "' of '";
  return place.append(file).append("'");
}

}  // namespace sylvadex
