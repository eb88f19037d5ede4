// Chromium's Bookmarks file: JSON whose "roots" hold the bookmarks bar,
// other bookmarks and mobile bookmarks, each a node; a node is a "folder"
// with "children" or a "url", with its "name", "date_added" and
// "date_modified" (counts of microseconds since 1601, as strings). nlohmann's parser reads it in
// one pass into a handler of ours (JsonBuilder) that keeps only the members the reader looks at,
// refuses nesting deeper than any real file has, so that neither the parse nor what is built from
// it can exhaust the stack, and stops at a bound on what it keeps, so that memory stays bounded
// too.

#include <nlohmann/json.hpp>

#include <algorithm>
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

// A real file keeps five or six values per bookmark or folder (the node,
// its name, type, address, date and list of children); more than this many
// values means more nodes than a tree holds.
constexpr std::size_t kMaxKeptValues = 8 * BookmarkTree::kMaxNodes;

// The parser's message without its "[json.exception.parse_error.101] " label.
std::string Reason(const Json::exception& error) {
  std::string_view text = error.what();
  if (!text.empty() && text.front() == '[') {
    const std::size_t end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

// Builds the JSON value of a file from the parser's events, in time linear
// in the file, keeping only the members ChromiumReader reads (the rest, such
// as sync data and per-bookmark metadata, are passed over as they go by).
// The parse stops, with a message, at nesting deeper than kMaxJsonDepth, at
// more than kMaxKeptValues values kept, or at a syntax error.
class JsonBuilder final : public Json::json_sax_t {
 public:
  JsonBuilder(const std::string& path, Json& root) : path_(path), root_(root) {}

  // Why the parse stopped; Ok when it did not.
  const Status& failure() const { return failure_; }

  bool null() override { return Add(Json(nullptr)); }
  bool boolean(bool value) override { return Add(Json(value)); }
  bool number_integer(number_integer_t value) override { return Add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Add(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return Add(Json(value)); }
  bool string(string_t& value) override { return Add(Json(std::move(value))); }
  bool binary(binary_t& value) override { return Add(Json::binary(std::move(value))); }

  bool start_object(std::size_t) override { return Open(Json::object()); }
  bool start_array(std::size_t) override { return Open(Json::array()); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }

  bool key(string_t& name) override {
    if (skipping_ > 0) return true;
    constexpr std::array<std::string_view, 10> kKept = {
        "roots", "bookmark_bar", "other", "synced",     "children",
        "name",  "type",         "url",   "date_added", "date_modified"};
    skip_next_ = std::find(kKept.begin(), kKept.end(), name) == kKept.end();
    if (!skip_next_) member_ = &(*open_.back())[name];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const Json::exception& error) override {
    return Stop(Unreadable(Reason(error)));
  }

 private:
  Status Unreadable(const std::string& reason) const {
    return Status::Failure("'" + path_ + "' is not a bookmark file Sylvadex can read: " + reason +
                           ".");
  }

  bool Stop(Status status) {
    if (failure_.ok()) failure_ = std::move(status);
    return false;
  }

  // Puts `value` where it belongs: the top, the end of the open array, or
  // the member whose key came last. Null when it is passed over.
  Json* Place(Json&& value) {
    if (skipping_ > 0) return nullptr;
    if (std::exchange(skip_next_, false)) return nullptr;
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    if (open_.back()->is_array()) {
      open_.back()->push_back(std::move(value));
      return &open_.back()->back();
    }
    *member_ = std::move(value);
    return member_;
  }

  bool Add(Json&& value) {
    if (Place(std::move(value)) != nullptr && ++kept_ > kMaxKeptValues) return TooMany();
    return true;
  }

  bool Open(Json&& container) {
    if (depth_ > static_cast<std::size_t>(kMaxJsonDepth)) {
      return Stop(
          Unreadable("it nests more than " + std::to_string(kMaxJsonDepth) + " levels deep"));
    }
    ++depth_;
    if (skipping_ > 0 || skip_next_) {
      skip_next_ = false;
      ++skipping_;
      return true;
    }
    open_.push_back(Place(std::move(container)));
    if (++kept_ > kMaxKeptValues) return TooMany();
    return true;
  }

  bool Close() {
    --depth_;
    if (skipping_ > 0) {
      --skipping_;
    } else {
      open_.pop_back();
    }
    return true;
  }

  bool TooMany() { return Stop(TooManyBookmarks(path_)); }

  const std::string& path_;
  Json& root_;
  // The arrays and objects kept that are open, outermost first. A pointer
  // into an array stays good: nothing is added to an array while one of its
  // elements is open.
  std::vector<Json*> open_;
  Json* member_ = nullptr;    // where the value of the key that came last goes
  bool skip_next_ = false;    // the next value is a member passed over
  std::size_t skipping_ = 0;  // the levels open inside a value passed over
  std::size_t depth_ = 0;     // the levels open in all
  std::size_t kept_ = 0;
  Status failure_ = Status::Ok();
};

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
      pending_.push_back(Pending{&*root, BookmarkTree::kRoot, default_name,
                                 std::string_view(key) == "bookmark_bar"});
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
    bool toolbar = false;      // the bookmarks bar's root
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

  // The time a node keeps under `key`, 0 when it keeps none.
  static std::int64_t Time(const Json& node, const char* key) {
    const auto value = node.find(key);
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
        if (tree_.full()) return TooManyBookmarks(path_);
        if (tree_.AddBookmark(next.parent, Text(node, "name"), url->get_ref<const std::string&>(),
                              Time(node, "date_added"))) {
          tree_.SetModified(tree_.size() - 1, Time(node, "date_modified"));
        }
        continue;
      }
      if (type != "folder" && next.default_name == nullptr) {
        return Wrong("a bookmark's type is neither \"url\" nor \"folder\"");
      }
      std::string_view title = Text(node, "name");
      if (title.empty() && next.default_name != nullptr) title = next.default_name;
      if (tree_.full()) return TooManyBookmarks(path_);
      std::size_t folder = 0;
      if (!tree_.AddFolder(next.parent, title, Time(node, "date_added"), folder)) {
        return Wrong("its folders nest more than " + std::to_string(BookmarkTree::kMaxDepth) +
                     " deep");
      }
      tree_.SetModified(folder, Time(node, "date_modified"));
      if (next.toolbar) tree_.MarkToolbar(folder);
      const auto children = node.find("children");
      if (children == node.end()) continue;
      if (!children->is_array()) return Wrong("a folder's \"children\" is not a list");
      // Last first, so that the first is taken next.
      for (auto child = children->rbegin(); child != children->rend(); ++child) {
        pending_.push_back(Pending{&*child, folder, nullptr, false});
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
  JsonBuilder builder(path, file);
  bool parsed = false;
  try {
    parsed = Json::sax_parse(text, &builder);
  } catch (const Json::exception& error) {
    return Status::Failure("'" + path +
                           "' is not a bookmark file Sylvadex can read: " + Reason(error) + ".");
  }
  if (!parsed) {
    return builder.failure().ok()
               ? Status::Failure("'" + path + "' is not a bookmark file Sylvadex can read.")
               : builder.failure();
  }
  text = std::string();
  return ChromiumReader(path, tree).Read(file);
}

}  // namespace sylvadex
