#include "bookmarks/bookmark_tree.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/text.h"

namespace sylvadex {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// At most `size` bytes of `text`, not cutting a UTF-8 sequence in two.
std::string_view CutAt(std::string_view text, std::size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

// A count of at most 18 digits, blanks around it allowed; false for anything else.
bool ParseCount(std::string_view text, std::int64_t& value) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text.size() <= 18 && ParseDigits(text, value);
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

}  // namespace

BookmarkTree::BookmarkTree() {
  Node root;
  root.is_folder = true;
  nodes_.push_back(std::move(root));
}

bool BookmarkTree::AddFolder(std::size_t parent, std::string_view title, std::int64_t added,
                             std::size_t& folder) {
  const std::size_t depth = nodes_[parent].depth + 1;
  if (depth > kMaxDepth) return false;
  folder = nodes_.size();
  Node node;
  node.is_folder = true;
  node.title = std::string(CutAt(CollapsedSpaces(title), kMaxTitleSize));
  node.added = added;
  node.parent = parent;
  node.depth = depth;
  nodes_.push_back(std::move(node));
  nodes_[parent].children.push_back(folder);
  return true;
}

bool BookmarkTree::AddBookmark(std::size_t parent, std::string_view title, std::string_view url,
                               std::int64_t added) {
  std::string address;
  address.reserve(url.size());
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r' && c != '\0') address += c;
  }
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  const auto first = std::find_if_not(address.begin(), address.end(), blank);
  address.erase(address.begin(), first);
  while (!address.empty() && blank(address.back())) address.pop_back();
  if (address.empty() || AsciiLower(address.substr(0, 6)) == "place:") return false;
  Node node;
  node.title = std::string(CutAt(CollapsedSpaces(title), kMaxTitleSize));
  node.url = std::move(address);
  node.added = added;
  node.parent = parent;
  node.depth = nodes_[parent].depth + 1;
  nodes_[parent].children.push_back(nodes_.size());
  nodes_.push_back(std::move(node));
  return true;
}

void BookmarkTree::AddSeparator(std::size_t parent) {
  Node node;
  node.is_separator = true;
  node.parent = parent;
  node.depth = nodes_[parent].depth + 1;
  nodes_[parent].children.push_back(nodes_.size());
  nodes_.push_back(std::move(node));
}

void BookmarkTree::SetDescription(std::size_t node, std::string_view description) {
  while (!description.empty() && IsSpace(description.front())) description.remove_prefix(1);
  while (!description.empty() && IsSpace(description.back())) description.remove_suffix(1);
  nodes_[node].description = std::string(CutAt(description, kMaxDescriptionSize));
}

void BookmarkTree::DropEmptyRootFolders() {
  std::vector<std::size_t>& top = nodes_[kRoot].children;
  top.erase(std::remove_if(top.begin(), top.end(),
                           [&](std::size_t child) {
                             return nodes_[child].is_folder && nodes_[child].children.empty();
                           }),
            top.end());
}

std::string BookmarkTree::FolderPath(std::size_t folder) const {
  std::vector<std::size_t> chain;
  for (std::size_t node = folder; node != kRoot; node = nodes_[node].parent) chain.push_back(node);
  std::string path;
  for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
    if (!path.empty()) path += '/';
    const std::string& title = nodes_[*node].title;
    path += title.empty() ? "(untitled)" : title;
  }
  return path;
}

std::int64_t FromUnixSeconds(std::string_view text) {
  std::int64_t seconds = 0;
  if (!ParseCount(text, seconds) || seconds > kMax / 1000000000) return 0;
  return seconds * 1000000000;
}

std::int64_t FromUnixMicroseconds(std::int64_t microseconds) {
  if (microseconds <= 0 || microseconds > kMax / 1000) return 0;
  return microseconds * 1000;
}

std::int64_t FromWindowsMicroseconds(std::string_view text) {
  // Microseconds from 1601-01-01 to 1970-01-01.
  constexpr std::int64_t kUnixEpoch = 11644473600LL * 1000000;
  std::int64_t microseconds = 0;
  if (!ParseCount(text, microseconds) || microseconds <= kUnixEpoch) return 0;
  return FromUnixMicroseconds(microseconds - kUnixEpoch);
}

std::string CollapsedSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool space = false;
  for (char c : text) {
    if (IsSpace(c)) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

}  // namespace sylvadex
