#pragma once

#include <string>
#include <utility>

#include "core/file_system.h"
#include "core/status.h"
#include "walk/walk_events.h"
#include "walk/walker.h"

namespace sylvadex {

// Where a build's walk events come from: a folder tree on a file system, or
// a tree read from elsewhere (a bookmark file) that is no file system and
// need not pretend to be one. A build may walk its source more than once
// (pages of pictures count the pictures first), each time with the options
// it needs; a source tells the same tree each time.
class TreeSource {
 public:
  virtual ~TreeSource() = default;

  // Tells `sink` the tree's events in page order, as Walk does (see
  // walker.h): the options' folder to leave out, cancel, strictness, details
  // and absolute paths apply, `counts` gets what went on the page and what
  // was left out, and `progress` is called after each folder.
  virtual Status Walk(const WalkOptions& options, WalkSink& sink, WalkCounts& counts,
                      const WalkProgress& progress = nullptr) const = 0;
};

// The folder `path` on `fs` and every folder below it, walked by Walk.
class FolderSource final : public TreeSource {
 public:
  FolderSource(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}

  Status Walk(const WalkOptions& options, WalkSink& sink, WalkCounts& counts,
              const WalkProgress& progress = nullptr) const override {
    return ::sylvadex::Walk(path_, options, fs_, sink, counts, progress);
  }

 private:
  FileSystem& fs_;
  const std::string path_;
};

}  // namespace sylvadex
