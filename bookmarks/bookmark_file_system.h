#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bookmarks/bookmark_tree.h"
#include "core/file_system.h"

namespace sylvadex {

// A bookmark tree seen as a read-only folder tree, so that the walk, both
// layouts and pages of pictures take it as they take a folder on disk. The
// bookmark file's own path is the start folder; bookmark folders are
// folders and each bookmark is an Internet shortcut (".url") holding its
// address. Listings keep the file's order. Every other path is the `base`
// file system's, where the page itself is written. Safe for concurrent
// use, as the walk's readers need: nothing changes after construction.
//
// Names: within a folder each entry needs a name of its own with no "/",
// and the name is what the page shows (a folder's heading, a shortcut's
// link text: its name up to the first ".url"). So a name is the title with
// "/" written as U+2215 (a division slash, which looks the same) and
// control characters as spaces; a bookmark's is that and ".url". A second
// folder of the same title is named "Title (2)", and so on. A second
// bookmark of the same title is named "Title.url (2).url": what follows the
// first ".url" is not shown, so the link text is the title still; for the
// same reason a ".url" inside a title gets an invisible word joiner (U+2060)
// after its dot. A folder with no title is "(untitled)"; a bookmark with no
// title shows its address.
class BookmarkFileSystem final : public FileSystem {
 public:
  // Folders titled `exclude` (ASCII case ignored, as the walk compares
  // names) are not listed at all, so that a renamed second one cannot
  // bring back what the user meant to leave out.
  BookmarkFileSystem(FileSystem& base, std::string root, BookmarkTree tree,
                     std::string exclude = "");

  Status List(const std::string& path, Listing& listing) override;
  Status ReadFile(const std::string& path, const ChunkSink& sink, std::uint64_t max_bytes) override;
  Status Examine(const std::string& path, FileDetails& details) override;
  Status Remove(const std::string& path) override;
  std::string AbsolutePath(const std::string& path) override;
  Status CreateFileAtomically(const std::string& path, std::unique_ptr<AtomicFile>& file) override;
  Status RemoveStaleTemporaries(const std::string& folder,
                                const std::function<bool(std::string_view)>& is_target,
                                std::chrono::seconds min_age) override;

  // The text of the shortcut for `url`.
  static std::string ShortcutText(std::string_view url);

 private:
  // The node at `path`: true with `found` set when the path is the tree's,
  // false when it belongs to the base file system.
  bool InTree(const std::string& path, bool& found, std::size_t& node) const;
  Status Missing(const std::string& path) const;

  FileSystem& base_;
  std::string root_;
  const BookmarkTree tree_;
  std::vector<std::string> names_;  // by node
  // Each folder's listed children by name.
  std::vector<std::unordered_map<std::string, std::size_t>> children_;
  std::vector<std::vector<std::size_t>> listed_;  // each folder's listed children, in order
};

}  // namespace sylvadex
