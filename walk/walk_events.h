#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/status.h"
#include "core/thumbnailer.h"

namespace sylvadex {

// What a walk finds, in page order, for a layout to render: a folder's
// section begins, its items follow, the sections of its subfolders nest
// inside it, and it ends. Layouts never touch the disk themselves.

// What a bookmark file says of one of its folders or bookmarks beyond what a
// page shows, for a bookmark file written back out from it: only a walk of
// a bookmark file sets it.
struct BookmarkDetails {
  std::string title;          // exactly as the file has it, empty when it has none
  std::int64_t added = 0;     // nanoseconds since 1970 UTC; 0 when the file does not say
  std::int64_t modified = 0;  // when it last changed, the same way
  std::string description;
  bool toolbar = false;  // a folder the browser shows as its bookmarks bar
};

// A folder whose section begins.
struct FolderEvent {
  std::string path;           // as walked: the start folder as given, then joined names
  std::string absolute_path;  // the same, made absolute (when the walk was asked for it)
  std::string name;           // the folder's own name, as on disk (a bookmark folder's title)
  std::size_t depth = 0;      // 0 for the start folder
  // What its listing holds (subfolders before any is excluded or left out).
  std::size_t files = 0;       // ordinary files
  std::size_t pictures = 0;    // pictures
  std::size_t shortcuts = 0;   // Internet shortcuts
  std::size_t subfolders = 0;  // subfolders
  // The folder's modification time, when the walk was asked for details and
  // the folder could be examined.
  bool has_details = false;
  std::int64_t modified = 0;  // nanoseconds since 1970, UTC
  // Set when a page break split the folder's items and this section carries
  // on from the previous page.
  bool continued = false;
  std::optional<BookmarkDetails> bookmark;  // a bookmark folder's
};

enum class ItemKind { kFile, kPicture, kShortcut };

// One file of the folder whose section is open.
struct ItemEvent {
  ItemKind kind = ItemKind::kFile;
  std::string name;                    // file name, as on disk (a bookmark's title)
  std::string path;                    // folder path and name, as walked
  std::string absolute_path;           // the same, made absolute (when asked for)
  std::vector<std::string> addresses;  // a shortcut's addresses, in file order
  std::string title;                   // a shortcut's own link text, when it names one
  // Size and modification time, when the walk was asked for them and the
  // file could be examined.
  bool has_details = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since 1970, UTC
  // A picture's thumbnail, once made.
  std::optional<Thumbnail> thumbnail;
  std::optional<BookmarkDetails> bookmark;  // a bookmark's
};

// Receives a walk's events. A failure returned from any of them ends the
// walk with that failure.
class WalkSink {
 public:
  virtual ~WalkSink() = default;
  virtual Status BeginFolder(const FolderEvent& folder) = 0;
  virtual Status Item(const ItemEvent& item) = 0;
  virtual Status EndFolder() = 0;
  // A separator between a bookmark file's entries, told only by a walk in
  // the file's own order (WalkOptions::file_order); nothing on a page.
  virtual Status Separator() { return Status::Ok(); }
};

}  // namespace sylvadex
