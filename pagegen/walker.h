#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "pagegen/file_system.h"
#include "pagegen/status.h"

namespace sylvadex {

struct WalkOptions {
  std::string exclude;  // folder name to leave out, compared without regard to ASCII case
  bool local = false;   // link files by "file://" address instead of by bare name
  // Threads that read folders ahead of the walk: 0 picks one per processor,
  // 1 reads everything on the calling thread. The page is the same either way.
  unsigned threads = 0;
  // A subfolder or shortcut that cannot be read fails the walk, rather than
  // being left out and reported in WalkCounts::left_out.
  bool strict = false;
};

// What a walk put on the page, and what it had to leave out.
struct WalkCounts {
  std::size_t folders = 0;   // folder sections written
  std::size_t links = 0;     // file links and shortcut links
  std::size_t pictures = 0;  // inline pictures
  // One message per folder or shortcut that could not be read, naming its
  // path and the reason, in page order.
  std::vector<std::string> left_out;
  std::size_t thumbnails = 0;  // thumbnails made or found so far (table layout)
  std::size_t pages = 0;       // pages written
  // Things that did not stop the build but that the user should know, such
  // as a picture that could not be read and is listed as a plain file.
  std::vector<std::string> warnings;
};

// Called after each folder is listed, with the counts so far.
using WalkProgress = std::function<void(const WalkCounts&)>;

// Takes the page text written so far away (writes it out and clears it),
// so that the text held in memory stays small whatever the tree.
using PageDrain = std::function<Status(std::string& page_text)>;

// Appends the sections of `path` and every folder below it to `page_text`:
// for each folder a heading and a bulleted list of its files, with the
// sections of its subfolders nested inside the list. A subfolder or shortcut
// that cannot be read is left out and noted in counts.left_out, as `find`
// goes on past a folder it may not enter; with options.strict it fails the
// walk instead. Local file addresses are built from the absolute form of
// `path`. With a `drain`, the text is handed over whenever it passes a
// megabyte. On failure (always when `path` itself cannot be listed) the
// message names the path and the reason, and the page is incomplete.
Status WalkDirectory(const std::string& path, const WalkOptions& options, FileSystem& fs,
                     std::string& page_text, WalkCounts& counts,
                     const WalkProgress& progress = nullptr, const PageDrain& drain = nullptr);

}  // namespace sylvadex
