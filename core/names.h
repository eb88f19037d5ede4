#pragma once

#include <string>
#include <string_view>

namespace sylvadex {

// `path` with its trailing separators removed; a root keeps one separator.
std::string WithoutTrailingSeparators(std::string path);

// The path of `name` inside `folder`, without doubling the separator at a root.
std::string JoinPath(const std::string& folder, const std::string& name);
// The same into `full`, whose buffer is reused (a walk makes one per file).
void JoinPathInto(std::string& full, const std::string& folder, const std::string& name);

// `path`, which the walk reached from the start folder `walked_start`, with
// that start replaced by `resolved_start` (the same folder, found by another
// spelling): "./a.jpg" from "." becomes "/home/ann/Photos/a.jpg". A path that
// does not begin with `walked_start` is returned as it is.
std::string Rebased(const std::string& path, const std::string& walked_start,
                    const std::string& resolved_start);

// Page order of names: byte by byte with the ASCII letters folded to lower
// case; names that differ only in case are ordered by their plain bytes.
bool NameLess(const std::string& a, const std::string& b);

// The shortcut files, by extension (the text after the last "."), in any case.
enum class ShortcutKind {
  kNone,              // not read as a shortcut
  kInternetShortcut,  // "URL"
  kDesktopEntry,      // "DESKTOP": a shortcut only when its text says Type=Link
  kPropertyList,      // "WEBLOC", "INETLOC"
};
ShortcutKind ShortcutKindOf(std::string_view file_name);

// File kinds by extension, in any case.
bool IsShortcutName(std::string_view file_name);  // a shortcut file of any kind
bool IsImageName(std::string_view file_name);     // "BMP", "JPG", "JPEG", "GIF"

// The pages of a set: page 1 keeps the output name, page k is
// "<stem>-k<extension>" beside it.
struct PageNames {
  explicit PageNames(const std::string& out_filename);
  std::string FileName(int number) const;
  std::string Path(int number) const { return folder + FileName(number); }
  // Whether `file_name` is one of the set's pages, of any number.
  bool IsPage(std::string_view file_name) const;
  // The number of the page `file_name` names exactly as FileName writes it,
  // or 0 when it names none ("photos-02.html" is not page 2).
  int PageNumber(std::string_view file_name) const;

  std::string folder;  // with its trailing separator, or empty
  std::string name;
  std::string stem;
  std::string extension;  // with its dot, or empty
};

// Where a message says a bookmark is, as a browser shows it: " at the top
// of 'FILE'", or " in 'Work/Docs' of 'FILE'" for the folders `folders`
// (separated by '/') of the bookmark file `file`.
std::string BookmarkPlace(std::string_view folders, std::string_view file);

}  // namespace sylvadex
