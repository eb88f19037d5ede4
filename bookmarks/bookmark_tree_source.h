#pragma once

#include <string>

#include "bookmarks/bookmark_tree.h"
#include "core/status.h"
#include "walk/tree_source.h"

namespace sylvadex {

// A bookmark tree as the walk events of a build, so that both layouts, pages
// of pictures, the bookmark file and the link check take it as they take a
// folder tree, with every title and address exactly as the file has it.
//
// The bookmark file itself is the start folder: its path as given, its file
// name as the folder's name. Within a folder its bookmarks come first, each
// a shortcut whose name and title are the bookmark's title (its address
// when it has none) and whose one address is the bookmark's, then the
// sections of its subfolders; both in the file's order. A folder's name is
// its title, "(untitled)" when it has none. Two of the same title stay as
// they are. Folders named as options.exclude (ASCII case ignored, as the
// walk compares names) are left out with all they hold, every one of them.
// A bookmark's and a folder's time, with options.details, is when it was
// added (0 when the file does not say). An address longer than a shortcut
// file may hold (ShortcutParser::kMaxAddressLength) is left out and noted,
// as the walk notes a shortcut that holds none, the bookmark named by its
// title, the folders it is in and the file, since it has no path of its
// own. What the reader of the file warned of (see BookmarkTree::warnings)
// goes in the counts' warnings, or fails a strict walk. Paths below the
// start folder join titles with the path separator, for messages only: a
// title may hold one itself. Nothing is read from a disk, and a build
// writes nothing inside a bookmark file, so the options' threads, pictures
// and own files have no use here.
//
// Every folder but the start folder and every bookmark also carries what
// the file says of it (BookmarkDetails: the title exactly, empty when it has
// none, the times added and changed, the description and the toolbar mark),
// for a bookmark file written back out. Asked for the file's order
// (WalkOptions::file_order), a folder's bookmarks, separators and
// subfolders' sections come as the file has them; otherwise separators are
// not told.
class BookmarkTreeSource final : public TreeSource {
 public:
  // `path` is the bookmark file's path as the build was given it, and
  // `absolute_path` the same made absolute, for the events' absolute paths.
  BookmarkTreeSource(BookmarkTree tree, std::string path, std::string absolute_path);

  Status Walk(const WalkOptions& options, WalkSink& sink, WalkCounts& counts,
              const WalkProgress& progress = nullptr) const override;

 private:
  const BookmarkTree tree_;
  std::string path_;
  std::string absolute_path_;
};

}  // namespace sylvadex
