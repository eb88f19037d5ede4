#include "bookmarks/bookmark_files.h"

#include <string_view>

#include "core/text.h"

namespace sylvadex {
namespace {

// How much of a file is looked at to tell its kind.
constexpr std::uint64_t kHeadSize = 4096;

}  // namespace

Status TooLargeBookmarkFile(const std::string& path, std::uint64_t max_size) {
  const std::string limit = max_size >= (1 << 20) ? std::to_string(max_size >> 20) + " MB"
                                                  : std::to_string(max_size) + " bytes";
  return Status::Failure("'" + path + "' is too large for a bookmark file: it is over " + limit +
                         ".");
}

Status TooManyBookmarks(const std::string& path) {
  return Status::Failure("'" + path + "' holds more than " +
                         std::to_string(BookmarkTree::kMaxNodes) +
                         " bookmarks and folders, more than Sylvadex reads from one file.");
}

Status UnreadBookmarkFormat(const std::string& path, BookmarkFormat format) {
  std::string what;
  switch (format) {
    case BookmarkFormat::kNetscape:
      what = "a bookmark file exported as HTML";
      break;
    case BookmarkFormat::kPlaces:
      what = "Firefox's bookmarks database (places.sqlite)";
      break;
    case BookmarkFormat::kChromium:
      what = "Chromium's Bookmarks file";
      break;
  }
  return Status::Failure("The Windows build reads Chromium and Edge 'Bookmarks' files only; '" +
                         path + "' is " + what + ", which the Linux program reads.");
}

Status DetectBookmarkFormat(FileSystem& fs, const std::string& path, BookmarkFormat& format) {
  std::string head;
  if (Status status = fs.ReadFile(
          path, [&](std::string_view chunk) { head.append(chunk); }, kHeadSize);
      !status.ok()) {
    return status;
  }
  if (head.compare(0, 16, std::string_view("SQLite format 3\0", 16)) == 0) {
    format = BookmarkFormat::kPlaces;
    return Status::Ok();
  }
  std::string_view text(head);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                           text.front() == '\n')) {
    text.remove_prefix(1);
  }
  if (!text.empty() && text.front() == '{') {
    format = BookmarkFormat::kChromium;
    return Status::Ok();
  }
  // The doctype normally comes first, but may follow a comment.
  if (!text.empty() && text.front() == '<' &&
      AsciiLower(text).find("<!doctype netscape-bookmark-file-1>") != std::string::npos) {
    format = BookmarkFormat::kNetscape;
    return Status::Ok();
  }
#if SYLVADEX_HAS_HTML_AND_PLACES_BOOKMARKS
  return Status::Failure("'" + path +
                         "' is not a bookmark file: Sylvadex reads bookmark files exported "
                         "as HTML (<!DOCTYPE NETSCAPE-Bookmark-file-1>), Chromium's Bookmarks "
                         "file and Firefox's places.sqlite.");
#else
  return Status::Failure("'" + path +
                         "' is not a bookmark file: the Windows build reads Chromium and Edge "
                         "'Bookmarks' files only.");
#endif
}

}  // namespace sylvadex
