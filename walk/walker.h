#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.h"
#include "core/status.h"
#include "walk/walk_events.h"

namespace sylvadex {

struct WalkOptions {
  std::string exclude;  // folder name to leave out, compared without regard to ASCII case
  bool local = false;   // link files by "file://" address instead of by bare name
  // Threads that read folders ahead of the walk: 0 picks one per processor,
  // 1 reads everything on the calling thread. The page is the same either way.
  unsigned threads = 0;
  // A subfolder or shortcut that cannot be read, or a shortcut that holds no
  // address, fails the walk, rather than being left out and reported in
  // WalkCounts::left_out.
  bool strict = false;

  // For layouts beyond the classic page:
  // Which files are pictures; null for the classic page's picture names.
  std::function<bool(std::string_view file_name)> is_picture = nullptr;
  bool details = false;  // items carry their size and modification time, folders their time
  // With details, whether folders carry their time too: one more look at the
  // disk per folder, which a layout that shows no folder's time goes without.
  bool folder_details = true;
  bool absolute_paths = false;  // events carry absolute paths too
  bool shortcuts = true;        // read the shortcuts' addresses
  // Files and folders the build itself writes, which are left out of the
  // listing: called with the identity of the folder and a name in it.
  std::function<bool(const FolderId& folder, std::string_view file_name)> own_file = nullptr;
  // Once set, the walk stops with kCancelledMessage.
  const std::atomic<bool>* cancel = nullptr;
  // A bookmark file told in its own order, for writing it back out: a
  // folder's bookmarks, separators (WalkSink::Separator) and subfolders'
  // sections as they come, so that items may follow a subfolder's end. A
  // folder tree has no order of its own beyond the page's and ignores it.
  bool file_order = false;
};

inline constexpr const char* kCancelledMessage = "The build was cancelled.";

// What a walk put on the page, and what it had to leave out.
struct WalkCounts {
  std::size_t folders = 0;   // folder sections written
  std::size_t links = 0;     // file links and shortcut links
  std::size_t pictures = 0;  // inline pictures
  // One message per folder or shortcut that could not be read, or shortcut
  // that holds no address, naming its path and the reason, in page order.
  std::vector<std::string> left_out;
  std::size_t thumbnails = 0;  // thumbnails made or found so far (table layout)
  std::size_t pages = 0;       // pages written
  // Things that did not stop the build but that the user should know, such
  // as a picture that could not be read and is listed as a plain file.
  std::vector<std::string> warnings;
};

// Called after each folder is listed, with the counts so far.
using WalkProgress = std::function<void(const WalkCounts&)>;

// Walks `path` and every folder below it, depth first, sorted by name (or in
// the order a file system gives its listings, when it has one), and tells
// `sink` what it finds (see walk_events.h). Excluded folders, hidden
// entries, links back into the walk and what cannot be read (see below) are
// left out.
Status Walk(const std::string& path, const WalkOptions& options, FileSystem& fs, WalkSink& sink,
            WalkCounts& counts, const WalkProgress& progress = nullptr);

}  // namespace sylvadex
