#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "bookmarks/bookmark_tree.h"
#include "core/file_system.h"
#include "core/status.h"

namespace sylvadex {

// The kinds of bookmark file read, told apart by their content.
enum class BookmarkFormat {
  kNetscape,  // the HTML file browsers export (<!DOCTYPE NETSCAPE-Bookmark-file-1>)
  kChromium,  // Chromium's "Bookmarks" (JSON)
  kPlaces,    // Firefox's "places.sqlite" (an SQLite database)
};

// The largest bookmark files read. Real ones are a few megabytes, and tens
// with the exported icons; the limits keep a stray huge file from filling
// memory. A JSON file is held whole, with the part of its parsed form the
// reader needs beside it.
inline constexpr std::uint64_t kMaxBookmarkFileSize = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMaxChromiumFileSize = std::uint64_t{128} << 20;

// The message for a file over `max_size` bytes.
Status TooLargeBookmarkFile(const std::string& path, std::uint64_t max_size);

// The message for a file of more than BookmarkTree::kMaxNodes folders and
// bookmarks.
Status TooManyBookmarks(const std::string& path);

// The message of a build without libxml2 and SQLite (the Windows build),
// which reads Chromium's JSON alone, for the file `path` of another `format`:
// it names the file, what it is, and the kind that is read.
Status UnreadBookmarkFormat(const std::string& path, BookmarkFormat format);

// Which kind of bookmark file `path` is, from its first bytes; a file of no
// known kind gets a message that names it and the kinds there are.
Status DetectBookmarkFormat(FileSystem& fs, const std::string& path, BookmarkFormat& format);

// Reads a Netscape bookmark file, streaming, into `tree`: each <H3> heading
// a folder whose <DL> list follows it, each <A HREF> a bookmark, with their
// ADD_DATE, LAST_MODIFIED and description (<DD>); each <HR> a separator; the
// folder marked PERSONAL_TOOLBAR_FOLDER the toolbar. Icons are passed over. A file
// that ends inside a folder's list still open (one cut short, say) is read
// as far as it goes, with a warning in the tree naming the folder.
Status ReadNetscapeBookmarks(FileSystem& fs, const std::string& path, BookmarkTree& tree,
                             std::uint64_t max_size = kMaxBookmarkFileSize);

// Reads Chromium's Bookmarks file into `tree`: the bookmarks bar (the
// toolbar), other bookmarks and mobile bookmarks, each a folder, those left
// empty left out, with the times added and changed.
Status ReadChromiumBookmarks(FileSystem& fs, const std::string& path, BookmarkTree& tree,
                             std::uint64_t max_size = kMaxChromiumFileSize);

// Reads Firefox's bookmarks from the SQLite database `database`, opened
// read-only: the bookmarks menu, toolbar, other bookmarks and mobile
// bookmarks, each a folder, those left empty left out, with the separators
// and the times added and changed; the tags are not
// bookmarks of their own and are not read. Messages name `shown_path`, the
// file the user gave (`database` is normally a private copy of it). The
// read stops, with a message, once `cancel` (when given) is set.
Status ReadPlacesDatabase(const std::string& database, const std::string& shown_path,
                          BookmarkTree& tree, const std::atomic<bool>* cancel = nullptr);

// Reads Firefox's places.sqlite `path` from a private copy of it and its
// log (see ReadBookmarkFile in bookmarks/bookmark_source.h).
Status ReadPlacesCopy(FileSystem& fs, const std::string& path, BookmarkTree& tree,
                      const std::atomic<bool>* cancel);

}  // namespace sylvadex
