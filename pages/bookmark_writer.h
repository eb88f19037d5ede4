#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages/classic_layout.h"
#include "core/fields.h"
#include "core/file_system.h"
#include "pages/page_builder.h"
#include "core/status.h"
#include "walk/walk_events.h"
#include "walk/walker.h"

namespace sylvadex {

// The tree's shortcuts as a bookmark file in the format browsers import and
// export ("NETSCAPE-Bookmark-file-1"): a UTF-8 HTML file whose nested
// definition lists are the folders. Each folder of the tree below the start
// folder is a bookmark folder (<H3> with the folder's modification time as
// ADD_DATE and LAST_MODIFIED), nested like the tree; the start folder's own
// contents are the top level. Each address of a shortcut is one bookmark
// (<A> with the shortcut's modification time as ADD_DATE), named as the
// pages name the shortcut. Ordinary files and pictures have no address and
// are left out, and so are addresses that would run script (javascript:,
// vbscript:, data:), which a browser would otherwise run from the bookmarks
// bar. A time that could not be read is left out of its tag.
//
// Written from a bookmark file (events that carry BookmarkDetails), it keeps
// what browsers keep, so that bookmarks move between browsers unchanged:
// entries in the file's order with its separators (<HR>), titles exactly
// (an empty one stays empty, two alike stay alike), descriptions (<DD>),
// ADD_DATE and LAST_MODIFIED where the file gave them and only then, the
// toolbar folder marked PERSONAL_TOOLBAR_FOLDER, and javascript:
// bookmarklets, which the browser that imports them runs only when clicked.
// Such a file written again from itself is the same, byte for byte.

// What a bookmark file holds and what it leaves out.
struct BookmarkCounts {
  std::size_t folders = 0;           // bookmark folders (the start folder is none)
  std::size_t links = 0;             // bookmarks
  std::size_t not_shortcuts = 0;     // ordinary files and pictures
  std::size_t script_addresses = 0;  // addresses that would run script
};

// Whether `out_filename` asks for a bookmark file rather than a page: its
// name ends in ".bookmarks.html", in any case.
bool IsBookmarkFileName(std::string_view out_filename);

// Everything before the first bookmark, with `title` (escaped; "Bookmarks"
// when empty) as the document's title and heading.
std::string BookmarkFileHead(std::string_view title);

// The end of the top-level list, to the end of the file.
std::string BookmarkFileTail();

// Writes a walk's events as the bookmark file's folders and bookmarks,
// appending to `out`. Counts what it writes and leaves out in `counts`, and
// adds to `warnings` one warning for each address left out for running
// script, naming its shortcut. With a `drain`, the text is handed over
// whenever it passes a megabyte.
class BookmarkWriter final : public WalkSink {
 public:
  BookmarkWriter(std::string& out, BookmarkCounts& counts, std::vector<std::string>& warnings,
                 PageDrain drain = nullptr)
      : out_(out), counts_(counts), warnings_(warnings), drain_(std::move(drain)) {}

  Status BeginFolder(const FolderEvent& folder) override;
  Status Item(const ItemEvent& item) override;
  Status EndFolder() override;
  Status Separator() override;

  // The events come from a bookmark file, whose bookmarks have no path of
  // their own: warnings name a bookmark by its title, the folders it is in
  // and the file.
  void NameItemsAsBookmarks() { as_bookmarks_ = true; }

 private:
  void Indent();
  void AppendDescription(std::string_view description);
  Status DrainIfLarge();
  // How a warning names `item`.
  std::string Named(const ItemEvent& item) const;

  std::string& out_;
  BookmarkCounts& counts_;
  std::vector<std::string>& warnings_;
  const PageDrain drain_;
  std::size_t open_ = 0;  // folders begun and not ended, the start folder among them
  bool as_bookmarks_ = false;
  std::string start_;                 // the start folder's path
  std::vector<std::string> folders_;  // the names of the open folders below it
};

// Writes the bookmark file of the tree at fields.start_path, or of
// control.source when given (leaving out the folders named fields.exclude),
// to `file`, and commits it once complete.
// Of the fields, only the title, start folder and folder to leave out
// count: the table layout and pages of pictures do not apply. The walk
// reports to `counts` (folders read, what could not be read, warnings) and
// is run as `control` says; the thumbnailer is not used. `bookmarks`, when
// given, receives what the file holds.
Status WriteBookmarks(const Fields& fields, FileSystem& fs, AtomicFile& file, WalkCounts& counts,
                      const BuildControl& control, BookmarkCounts* bookmarks = nullptr);

// As WriteBookmarks, to fields.out_filename (relative names are taken
// against the current directory) through a temporary file that replaces the
// old file only once all of it is written: a failed or cancelled build
// leaves the old file as it was. The file itself, written inside the tree,
// is not counted among the files left out.
Status BuildBookmarks(const Fields& fields, FileSystem& fs, WalkCounts& counts,
                      const BuildControl& control, BookmarkCounts* bookmarks = nullptr);

}  // namespace sylvadex
