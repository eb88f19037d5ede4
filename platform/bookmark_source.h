#pragma once

#include <memory>
#include <string>

#include "bookmarks/bookmark_tree.h"
#include "pagegen/file_system.h"
#include "pagegen/status.h"

namespace sylvadex {

// Whether the start path names a file rather than a folder: such a start
// path is a bookmark file to convert. False when it cannot be examined (the
// build then reports why).
bool NamesBookmarkFile(FileSystem& fs, const std::string& path);

// Reads the bookmark file `path`, of whichever kind its content shows, into
// `tree`. Firefox keeps its live database locked and part of it in a
// write-ahead log beside it, so a places.sqlite is read from a private copy
// of the database and its "-wal" file, made in a folder of its own under
// the temporary folder and removed afterwards.
Status ReadBookmarkFile(FileSystem& fs, const std::string& path, BookmarkTree& tree);

// Reads the bookmark file `path` and gives the file system that a build
// with `path` as its start folder walks (see bookmarks/bookmark_file_system.h);
// paths outside it, the page's among them, are `fs`'s. `exclude` is the
// build's folder name to leave out.
Status OpenBookmarkFile(FileSystem& fs, const std::string& path, const std::string& exclude,
                        std::unique_ptr<FileSystem>& bookmarks);

}  // namespace sylvadex
