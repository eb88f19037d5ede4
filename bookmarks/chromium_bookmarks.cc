// Chromium's Bookmarks file: JSON whose "roots" hold the bookmarks bar,
// other bookmarks and mobile bookmarks, each a node; a node is a "folder"
// with "children" or a "url", with its "name" and "date_added" (a count of
// microseconds since 1601, as a string). nlohmann's parser reads it; a
// callback refuses nesting deeper than any real file has, so that neither
// the parse nor what is built from it can exhaust the stack.

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "bookmarks/bookmark_files.h"

namespace sylvadex {
namespace {

using Json = nlohmann::json;

// A folder is an object holding an array of children: two levels of JSON
// per level of folders, and two more for the file's object and "roots".
constexpr int kMaxJsonDepth = 2 * static_cast<int>(BookmarkTree::kMaxDepth) + 4;

struct TooDeep {};

// The parser's message without its "[json.exception.parse_error.101] " label.
std::string Reason(const Json::exception& error) {
  std::string_view text = error.what();
  if (!text.empty() && text.front() == '[') {
    const std::size_t end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

class ChromiumReader {
 public:
  ChromiumReader(const std::string& path, BookmarkTree& tree) : path_(path), tree_(tree) {}

  Status Read(const Json& file) {
    if (!file.is_object()) return Wrong("it holds no bookmarks (no \"roots\" object)");
    const auto roots = file.find("roots");
    if (roots == file.end() || !roots->is_object()) {
      return Wrong("it holds no bookmarks (no \"roots\" object)");
    }
    // The roots in the order Chromium shows them.
    constexpr std::array<std::pair<const char*, const char*>, 3> kRoots = {{
        {"bookmark_bar", "Bookmarks bar"},
        {"other", "Other bookmarks"},
        {"synced", "Mobile bookmarks"},
    }};
    for (const auto& [key, default_name] : kRoots) {
      const auto root = roots->find(key);
      if (root == roots->end()) continue;
      if (!root->is_object()) return Wrong(std::string("\"") + key + "\" is not a folder");
      pending_.push_back(Pending{&*root, BookmarkTree::kRoot, default_name});
      if (Status status = AddPending(); !status.ok()) return status;
    }
    tree_.DropEmptyRootFolders();
    return Status::Ok();
  }

 private:
  struct Pending {
    const Json* node;
    std::size_t parent;
    const char* default_name;  // a root's name, when it has none of its own
  };

  Status Wrong(const std::string& reason) const {
    return Status::Failure("'" + path_ + "' is not a bookmark file Sylvadex can read: " + reason +
                           ".");
  }

  static std::string_view Text(const Json& node, const char* key) {
    const auto value = node.find(key);
    if (value == node.end() || !value->is_string()) return {};
    return value->get_ref<const std::string&>();
  }

  static std::int64_t Added(const Json& node) {
    const auto value = node.find("date_added");
    if (value == node.end() || !value->is_string()) return 0;
    return FromWindowsMicroseconds(value->get_ref<const std::string&>());
  }

  // Adds the nodes waiting, a folder's children after it, without recursion.
  Status AddPending() {
    while (!pending_.empty()) {
      const Pending next = pending_.back();
      pending_.pop_back();
      const Json& node = *next.node;
      if (!node.is_object()) return Wrong("a bookmark is not an object");
      const auto name = node.find("name");
      if (name != node.end() && !name->is_string()) return Wrong("a bookmark's name is not text");
      const std::string_view type = Text(node, "type");
      if (type == "url") {
        const auto url = node.find("url");
        if (url == node.end() || !url->is_string()) {
          return Wrong("a bookmark's address is missing or not text");
        }
        tree_.AddBookmark(next.parent, Text(node, "name"), url->get_ref<const std::string&>(),
                          Added(node));
        continue;
      }
      if (type != "folder" && next.default_name == nullptr) {
        return Wrong("a bookmark's type is neither \"url\" nor \"folder\"");
      }
      std::string_view title = Text(node, "name");
      if (title.empty() && next.default_name != nullptr) title = next.default_name;
      std::size_t folder = 0;
      if (!tree_.AddFolder(next.parent, title, Added(node), folder)) {
        return Wrong("its folders nest more than " + std::to_string(BookmarkTree::kMaxDepth) +
                     " deep");
      }
      const auto children = node.find("children");
      if (children == node.end()) continue;
      if (!children->is_array()) return Wrong("a folder's \"children\" is not a list");
      // Last first, so that the first is taken next.
      for (auto child = children->rbegin(); child != children->rend(); ++child) {
        pending_.push_back(Pending{&*child, folder, nullptr});
      }
    }
    return Status::Ok();
  }

  const std::string& path_;
  BookmarkTree& tree_;
  std::vector<Pending> pending_;
};

}  // namespace

Status ReadChromiumBookmarks(FileSystem& fs, const std::string& path, BookmarkTree& tree,
                             std::uint64_t max_size) {
  tree = BookmarkTree();
  std::string text;
  if (Status status = fs.ReadFile(
          path,
          [&](std::string_view chunk) {
            if (text.size() <= max_size) text.append(chunk);
          },
          max_size + 1);
      !status.ok()) {
    return status;
  }
  if (text.size() > max_size) return TooLargeBookmarkFile(path, max_size);

  Json file;
  try {
    file = Json::parse(
        text,
        [](int depth, Json::parse_event_t, Json&) {
          if (depth > kMaxJsonDepth) throw TooDeep{};
          return true;
        });
  } catch (const TooDeep&) {
    return Status::Failure("'" + path + "' is not a bookmark file Sylvadex can read: it nests " +
                           "more than " + std::to_string(kMaxJsonDepth) + " levels deep.");
  } catch (const Json::exception& error) {
    return Status::Failure("'" + path + "' is not a bookmark file Sylvadex can read: " +
                           Reason(error) + ".");
  }
  text = std::string();
  return ChromiumReader(path, tree).Read(file);
}

}  // namespace sylvadex
