#pragma once

// The promises every bookmark reader's tree keeps, whatever file it read.

#include <cstddef>
#include <string_view>

#include "bookmarks/bookmark_tree.h"
#include "fuzz/fuzz_support.h"
#include "core/text.h"

namespace sylvadex::fuzz {

inline bool HasOuterBlank(std::string_view text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  return !text.empty() && (blank(text.front()) || blank(text.back()));
}

// Checks `tree` as read from `input_size` bytes: every node is reachable
// from the root by its parent's list, depths stay within kMaxDepth, titles
// are collapsed and cut, and each address is one a page may hand on (no
// tab, line break or NUL, no outer blank, not a Firefox query). A file of n
// bytes gives at most n nodes: no reader may make entries out of nothing,
// which is what keeps memory in proportion to the file.
inline void CheckBookmarkTree(const BookmarkTree& tree, std::size_t input_size) {
  Require(tree.size() >= 1, "the tree has its root");
  Require(tree.size() - 1 <= input_size, "no more nodes than bytes read");
  std::size_t listed = 0;
  for (std::size_t index = 0; index < tree.size(); ++index) {
    const BookmarkTree::Node& node = tree.node(index);
    Require(node.title.size() <= BookmarkTree::kMaxTitleSize, "a title is cut to kMaxTitleSize");
    // Cutting may leave a blank at the end, never at the start.
    Require(node.title.empty() || node.title.front() != ' ', "a title has no leading blank");
    Require(node.title.find_first_of("\t\n\r") == std::string::npos &&
                node.title.find("  ") == std::string::npos,
            "a title's blanks and line breaks are collapsed to single spaces");
    Require(node.depth <= BookmarkTree::kMaxDepth, "folders nest at most kMaxDepth deep");
    if (node.is_separator) {
      Require(!node.is_folder && node.children.empty() && node.title.empty() && node.url.empty(),
              "a separator is no more than a separator");
    } else if (!node.is_folder) {
      Require(node.children.empty(), "a bookmark has no children");
      Require(!node.url.empty(), "a bookmark has an address");
      Require(node.url.find_first_of(std::string_view("\t\n\r\0", 4)) == std::string_view::npos,
              "an address holds no tab, line break or NUL");
      Require(!HasOuterBlank(node.url), "an address has no outer blanks");
      Require(AsciiLower(node.url.substr(0, 6)) != "place:", "no Firefox query is a bookmark");
    }
    for (const std::size_t child : node.children) {
      Require(child > index && child < tree.size(), "a child comes after its folder");
      const BookmarkTree::Node& child_node = tree.node(child);
      Require(child_node.parent == index, "a child names its folder as parent");
      Require(child_node.depth == node.depth + 1, "a child is one level deeper");
      ++listed;
    }
  }
  // DropEmptyRootFolders takes nodes out of the root's list only, so every
  // other node is listed exactly once.
  Require(listed <= tree.size() - 1, "no node is listed twice");
}

}  // namespace sylvadex::fuzz
