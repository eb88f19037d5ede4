#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sylvadex {

// The folders and bookmarks of a bookmark file, in the file's own order,
// whatever kind of file it came from. Nodes live in one list and refer to
// each other by index, so that neither building nor dropping a tree
// recurses, however deep its folders go.
class BookmarkTree {
 public:
  // Folders nest at most this deep below the root; readers refuse a file
  // that goes deeper rather than build paths of unbounded length.
  static constexpr std::size_t kMaxDepth = 100;
  // A tree holds at most this many folders and bookmarks, the root aside:
  // many times what a real collection holds (a few tens of thousands), and
  // few enough that the tree, the pages made of it and what a reader keeps
  // along the way stay within memory. Readers refuse a file that holds more
  // (see full()).
  static constexpr std::size_t kMaxNodes = 250'000;
  static constexpr std::size_t kRoot = 0;

  struct Node {
    bool is_folder = false;
    bool is_separator = false;  // the line a browser draws between entries; no title or address
    std::string title;
    std::string url;            // a bookmark's address
    std::int64_t added = 0;     // when it was added, nanoseconds since 1970 UTC; 0 when unknown
    std::int64_t modified = 0;  // when it last changed, the same way
    std::string description;    // the note a browser keeps beside a bookmark or folder
    bool toolbar = false;       // the folder a browser shows as its bookmarks bar
    std::size_t parent = kRoot;
    std::size_t depth = 0;              // 0 for the root
    std::vector<std::size_t> children;  // a folder's, in order
  };

  BookmarkTree();

  // Titles are kept as a browser shows them (see CollapsedSpaces), cut to
  // at most kMaxTitleSize bytes.
  static constexpr std::size_t kMaxTitleSize = 1000;
  // Descriptions are kept with their line breaks, cut to at most this many bytes.
  static constexpr std::size_t kMaxDescriptionSize = 3000;

  // Adds a folder at the end of `parent`; false, adding nothing, when it
  // would be more than kMaxDepth deep.
  bool AddFolder(std::size_t parent, std::string_view title, std::int64_t added,
                 std::size_t& folder);
  // Adds a bookmark at the end of `parent`. Tabs and line breaks in the
  // address are dropped, as browsers drop them. A bookmark with no address,
  // or with a Firefox query ("place:..."), which works only inside Firefox,
  // is not added: false then.
  bool AddBookmark(std::size_t parent, std::string_view title, std::string_view url,
                   std::int64_t added);
  // Adds a separator at the end of `parent`.
  void AddSeparator(std::size_t parent);

  // What a file says of a folder or bookmark besides its title, address and
  // the time it was added. The last node added is size() - 1.
  void SetModified(std::size_t node, std::int64_t modified) { nodes_[node].modified = modified; }
  // Blanks and line breaks at either end are dropped, those inside kept.
  void SetDescription(std::size_t node, std::string_view description);
  void MarkToolbar(std::size_t folder) { nodes_[folder].toolbar = true; }

  const Node& node(std::size_t index) const { return nodes_[index]; }
  std::size_t size() const { return nodes_.size(); }
  // Whether the tree holds kMaxNodes folders and bookmarks: a reader adds
  // none after that, and refuses the file if it holds more.
  bool full() const { return nodes_.size() > kMaxNodes; }

  // Leaves out the root's folders that hold nothing: the places a browser
  // always has (a mobile folder, say) that the user never filled.
  void DropEmptyRootFolders();

  // The titles of the folders from the root's child down to `folder`, joined
  // by "/", an untitled one as "(untitled)"; empty for the root. For
  // messages, which name a bookmark by the folders a browser shows it in.
  std::string FolderPath(std::size_t folder) const;

  // What a reader noticed that did not stop it but that the user should
  // know, such as a file that ends inside an open folder: a build warns of
  // each, and a strict build fails.
  void AddWarning(std::string warning) { warnings_.push_back(std::move(warning)); }
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  std::vector<Node> nodes_;
  std::vector<std::string> warnings_;
};

// The dates the kinds of bookmark file keep, as nanoseconds since 1970 UTC;
// 0 for what is not a plain count of the unit or is out of range.
std::int64_t FromUnixSeconds(std::string_view text);
std::int64_t FromUnixMicroseconds(std::int64_t microseconds);
std::int64_t FromWindowsMicroseconds(std::string_view text);  // since 1601-01-01

// A title or address as read: runs of blanks and line breaks made one
// space, and none at either end, as a browser shows them.
std::string CollapsedSpaces(std::string_view text);

}  // namespace sylvadex
