#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "bookmarks/bookmark_tree.h"
#include "core/file_system.h"
#include "core/status.h"
#include "walk/tree_source.h"

namespace sylvadex {

// Whether the start path names a file rather than a folder: such a start
// path is a bookmark file to convert. False when it cannot be examined (the
// build then reports why).
bool NamesBookmarkFile(FileSystem& fs, const std::string& path);

// Reads the bookmark file `path`, of whichever kind its content shows, into
// `tree`. Firefox keeps its live database locked and part of it in a
// write-ahead log beside it, so a places.sqlite is read from a private copy
// of the database and its "-wal" file, made in a folder of its own under
// the temporary folder and removed afterwards, a signal that ends the program
// included. A database (or log) over kMaxPlacesCopySize is refused uncopied.
// Reading a database stops, with a message, once `cancel` (when given) is set.
Status ReadBookmarkFile(FileSystem& fs, const std::string& path, BookmarkTree& tree,
                        const std::atomic<bool>* cancel = nullptr);

// The largest places.sqlite (and, apart, its log) copied to be read. A
// profile's database holds its history as well as its bookmarks; Firefox
// keeps it to some tens of megabytes.
inline constexpr std::uint64_t kMaxPlacesCopySize = std::uint64_t{512} << 20;

// Reads the bookmark file `path` and gives the tree a build with `path` as
// its start folder walks (see bookmarks/bookmark_tree_source.h): the build
// takes it as BuildControl::source, and writes its page on `fs` as ever.
Status OpenBookmarkFile(FileSystem& fs, const std::string& path,
                        std::unique_ptr<TreeSource>& bookmarks,
                        const std::atomic<bool>* cancel = nullptr);

}  // namespace sylvadex
