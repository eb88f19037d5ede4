#include "bookmarks/bookmark_file_system.h"

#include <algorithm>
#include <utility>

#include "core/text.h"
#include "core/names.h"

namespace sylvadex {
namespace {

// The device of every folder of a bookmark tree: none that a real folder is on.
constexpr std::uint64_t kBookmarkDevice = ~std::uint64_t{0};

constexpr char kDivisionSlash[] = "\xE2\x88\x95";  // U+2215
constexpr char kWordJoiner[] = "\xE2\x81\xA0";     // U+2060

// A title as a name: no "/" and no control characters.
std::string NameOf(std::string_view title) {
  std::string name;
  name.reserve(title.size());
  for (char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == kPathSeparator) {
      name += kDivisionSlash;
    } else if (byte < 0x20 || byte == 0x7F) {
      name += ' ';
    } else {
      name += c;
    }
  }
  return name;
}

// The text before a shortcut name's first ".url" is what the page shows: a
// ".url" inside the title gets a word joiner after its dot so that it is
// not taken for that one.
std::string WithoutShortcutEnding(std::string name) {
  const std::string lower = AsciiLower(name);
  std::string out;
  out.reserve(name.size());
  std::size_t from = 0;
  for (std::size_t at = lower.find(".url"); at != std::string::npos;
       at = lower.find(".url", at + 1)) {
    out.append(name, from, at + 1 - from).append(kWordJoiner);
    from = at + 1;
  }
  out.append(name, from);
  return out;
}

}  // namespace

BookmarkFileSystem::BookmarkFileSystem(FileSystem& base, std::string root, BookmarkTree tree,
                                       std::string exclude)
    : base_(base), root_(std::move(root)), tree_(std::move(tree)) {
  // The walk takes its start folder without trailing separators.
  while (root_.size() > 1 && root_.back() == kPathSeparator) root_.pop_back();
  const std::string excluded = AsciiLower(exclude);
  names_.resize(tree_.size());
  children_.resize(tree_.size());
  listed_.resize(tree_.size());
  for (std::size_t folder = 0; folder < tree_.size(); ++folder) {
    const BookmarkTree::Node& node = tree_.node(folder);
    if (!node.is_folder) continue;
    auto& by_name = children_[folder];
    // The next number to try for a repeated name, by the name first tried.
    std::unordered_map<std::string, std::size_t> next_number;
    for (std::size_t child : node.children) {
      const BookmarkTree::Node& entry = tree_.node(child);
      if (entry.is_folder && !excluded.empty() && AsciiLower(entry.title) == excluded) continue;
      std::string name;
      if (entry.is_folder) {
        const std::string base_name = entry.title.empty() ? "(untitled)" : NameOf(entry.title);
        name = base_name;
        if (by_name.count(name) != 0) {
          std::size_t& number = next_number.try_emplace(base_name, 2).first->second;
          do {
            name = base_name + " (" + std::to_string(number++) + ")";
          } while (by_name.count(name) != 0);
        }
      } else {
        const std::string base_name =
            WithoutShortcutEnding(NameOf(entry.title.empty() ? entry.url : entry.title)) + ".url";
        name = base_name;
        if (by_name.count(name) != 0) {
          std::size_t& number = next_number.try_emplace(base_name, 2).first->second;
          do {
            name = base_name + " (" + std::to_string(number++) + ").url";
          } while (by_name.count(name) != 0);
        }
      }
      by_name.emplace(name, child);
      names_[child] = std::move(name);
      listed_[folder].push_back(child);
    }
  }
}

std::string BookmarkFileSystem::ShortcutText(std::string_view url) {
  std::string text = "[InternetShortcut]\r\nURL=";
  text.append(url).append("\r\n");
  return text;
}

bool BookmarkFileSystem::InTree(const std::string& path, bool& found, std::size_t& node) const {
  found = false;
  if (path.size() < root_.size() || path.compare(0, root_.size(), root_) != 0) return false;
  if (path.size() == root_.size()) {
    found = true;
    node = BookmarkTree::kRoot;
    return true;
  }
  if (path[root_.size()] != kPathSeparator) return false;
  std::size_t current = BookmarkTree::kRoot;
  std::size_t start = root_.size() + 1;
  for (;;) {
    const std::size_t end = std::min(path.find(kPathSeparator, start), path.size());
    const auto& by_name = children_[current];
    const auto child = by_name.find(path.substr(start, end - start));
    if (child == by_name.end()) return true;
    current = child->second;
    if (end == path.size()) break;
    if (!tree_.node(current).is_folder) return true;
    start = end + 1;
  }
  found = true;
  node = current;
  return true;
}

Status BookmarkFileSystem::Missing(const std::string& path) const {
  return Status::Failure("'" + path + "' could not be read: the bookmark file '" + root_ +
                         "' holds no such folder or bookmark.");
}

Status BookmarkFileSystem::List(const std::string& path, Listing& listing) {
  bool found = false;
  std::size_t index = 0;
  if (!InTree(path, found, index)) return base_.List(path, listing);
  if (!found) return Missing(path);
  if (!tree_.node(index).is_folder) {
    return Status::Failure("'" + path + "' could not be listed: it is a bookmark, not a folder.");
  }
  listing = Listing{};
  listing.id = FolderId{kBookmarkDevice, index};
  listing.in_order = true;
  for (std::size_t child : listed_[index]) {
    (tree_.node(child).is_folder ? listing.subfolders : listing.files).push_back(names_[child]);
  }
  return Status::Ok();
}

Status BookmarkFileSystem::ReadFile(const std::string& path, const ChunkSink& sink,
                                    std::uint64_t max_bytes) {
  bool found = false;
  std::size_t index = 0;
  if (!InTree(path, found, index)) return base_.ReadFile(path, sink, max_bytes);
  if (!found) return Missing(path);
  if (tree_.node(index).is_folder) {
    return Status::Failure("'" + path + "' could not be read: it is a bookmark folder.");
  }
  const std::string text = ShortcutText(tree_.node(index).url);
  const std::string_view view(text);
  if (max_bytes > 0)
    sink(view.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(max_bytes, view.size()))));
  return Status::Ok();
}

Status BookmarkFileSystem::Examine(const std::string& path, FileDetails& details) {
  bool found = false;
  std::size_t index = 0;
  if (!InTree(path, found, index)) return base_.Examine(path, details);
  if (!found) return Missing(path);
  const BookmarkTree::Node& node = tree_.node(index);
  details = FileDetails{};
  details.is_folder = node.is_folder;
  details.size = node.is_folder ? 0 : ShortcutText(node.url).size();
  details.modified = node.added;
  details.id = FolderId{kBookmarkDevice, index};
  return Status::Ok();
}

Status BookmarkFileSystem::Remove(const std::string& path) {
  bool found = false;
  std::size_t index = 0;
  if (!InTree(path, found, index)) return base_.Remove(path);
  return Status::Failure("'" + path + "' could not be removed: it is inside a bookmark file.");
}

std::string BookmarkFileSystem::AbsolutePath(const std::string& path) {
  return base_.AbsolutePath(path);
}

Status BookmarkFileSystem::CreateFileAtomically(const std::string& path,
                                                std::unique_ptr<AtomicFile>& file) {
  bool found = false;
  std::size_t index = 0;
  if (!InTree(path, found, index)) return base_.CreateFileAtomically(path, file);
  return Status::Failure("'" + path + "' could not be written: it is inside a bookmark file.");
}

// The page is written beside the bookmark file, on the base file system,
// which made any temporaries a killed build left there.
Status BookmarkFileSystem::RemoveStaleTemporaries(
    const std::string& folder, const std::function<bool(std::string_view)>& is_target,
    std::chrono::seconds min_age) {
  bool found = false;
  std::size_t index = 0;
  if (InTree(folder, found, index)) return Status::Ok();
  return base_.RemoveStaleTemporaries(folder, is_target, min_age);
}

}  // namespace sylvadex
