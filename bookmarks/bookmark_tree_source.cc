#include "bookmarks/bookmark_tree_source.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "core/names.h"
#include "core/text.h"
#include "shortcuts/shortcut.h"

namespace sylvadex {
namespace {

// One walk of the tree, without recursion, so that no depth of folders can
// exhaust the stack: a folder's section opens with its bookmarks, and ends
// once the sections of its subfolders are done.
class BookmarkWalk {
 public:
  BookmarkWalk(const BookmarkTree& tree, const std::string& start,
               const std::string& absolute_start, const WalkOptions& options, WalkSink& sink,
               WalkCounts& counts, const WalkProgress& progress)
      : tree_(tree),
        start_(start),
        absolute_start_(options.local || options.absolute_paths ? absolute_start : ""),
        options_(options),
        exclude_(AsciiLower(options.exclude)),
        sink_(sink),
        counts_(counts),
        progress_(progress) {}

  Status Run() {
    if (Status status = Enter(BookmarkTree::kRoot, start_, FileNamePart(start_)); !status.ok()) {
      return status;
    }
    while (!open_.empty()) {
      Frame& frame = open_.back();
      if (frame.next < frame.entries.size()) {
        const std::size_t child = frame.entries[frame.next++];
        const BookmarkTree::Node& entry = tree_.node(child);
        Status status = Status::Ok();
        if (entry.is_folder) {
          std::string name = FolderName(child);
          std::string path = JoinPath(frame.path, name);
          status = Enter(child, path, name);
        } else if (entry.is_separator) {
          status = sink_.Separator();
        } else {
          const std::string path = frame.path;
          status = Bookmark(frame.node, path, child);
        }
        if (!status.ok()) return status;
      } else {
        open_.pop_back();
        if (Status status = sink_.EndFolder(); !status.ok()) return status;
      }
    }
    return Status::Ok();
  }

 private:
  struct Frame {
    std::size_t node = BookmarkTree::kRoot;
    std::string path;
    // What is yet to be told of the folder, in order: the subfolders not
    // left out, or in the file's order its bookmarks and separators too.
    std::vector<std::size_t> entries;
    std::size_t next = 0;
  };

  // What the file says of `node`, for a bookmark file written from the walk.
  static BookmarkDetails Details(const BookmarkTree::Node& node) {
    BookmarkDetails details;
    details.title = node.title;
    details.added = node.added;
    details.modified = node.modified;
    details.description = node.description;
    details.toolbar = node.toolbar;
    return details;
  }

  // A heading needs some text: a folder with no title has this one.
  std::string FolderName(std::size_t node) const {
    const std::string& title = tree_.node(node).title;
    return title.empty() ? "(untitled)" : title;
  }

  bool Excluded(const std::string& name) const {
    return !exclude_.empty() && AsciiLower(name) == exclude_;
  }

  // A bookmark of `folder` as a message names it: by its title, the folders
  // a browser shows it in and the file, as it has no path of its own.
  std::string Described(std::size_t folder, const BookmarkTree::Node& bookmark) const {
    const std::string described =
        bookmark.title.empty() ? "An untitled bookmark" : "The bookmark '" + bookmark.title + "'";
    return described + BookmarkPlace(tree_.FolderPath(folder), start_);
  }

  bool Cancelled() const { return options_.cancel != nullptr && options_.cancel->load(); }

  // `path` made absolute: the absolute start and the rest of the path.
  std::string Absolute(const std::string& path) const {
    std::string absolute = absolute_start_;
    std::string_view rest = std::string_view(path).substr(start_.size());
    if (!absolute.empty() && absolute.back() == kPathSeparator && !rest.empty() &&
        rest.front() == kPathSeparator) {
      rest.remove_prefix(1);  // the start is a root
    }
    absolute += rest;
    return absolute;
  }

  // Tells the sink of the folder `node` and opens its section: its bookmarks
  // come at once, or in the file's order as the section goes on.
  Status Enter(std::size_t node, const std::string& path, const std::string& name) {
    if (Cancelled()) return Status::Cancelled(kCancelledMessage);
    if (Excluded(name)) return Status::Ok();
    const BookmarkTree::Node& entry = tree_.node(node);

    FolderEvent folder;
    folder.path = path;
    if (!absolute_start_.empty()) folder.absolute_path = Absolute(path);
    folder.name = name;
    folder.depth = open_.size();
    folder.has_details = options_.details;
    folder.modified = options_.details ? entry.added : 0;
    if (node != BookmarkTree::kRoot) folder.bookmark = Details(entry);
    std::vector<std::size_t> entries;
    for (const std::size_t child : entry.children) {
      const BookmarkTree::Node& inside = tree_.node(child);
      if (inside.is_separator) {
        if (options_.file_order) entries.push_back(child);
      } else if (!inside.is_folder) {
        ++folder.shortcuts;
        if (options_.file_order) entries.push_back(child);
      } else if (!Excluded(FolderName(child))) {
        ++folder.subfolders;
        entries.push_back(child);
      }
    }
    if (Status status = sink_.BeginFolder(folder); !status.ok()) return status;

    if (!options_.file_order) {
      for (const std::size_t child : entry.children) {
        const BookmarkTree::Node& inside = tree_.node(child);
        if (inside.is_folder || inside.is_separator) continue;
        if (Status status = Bookmark(node, path, child); !status.ok()) return status;
      }
    }

    open_.push_back(Frame{node, path, std::move(entries), 0});
    ++counts_.folders;
    if (progress_) progress_(counts_);
    return Status::Ok();
  }

  // Tells the sink of the bookmark `child` of the folder `node` at `path`.
  Status Bookmark(std::size_t node, const std::string& path, std::size_t child) {
    const BookmarkTree::Node& bookmark = tree_.node(child);
    const std::string& title = bookmark.title.empty() ? bookmark.url : bookmark.title;
    ItemEvent item;
    item.kind = ItemKind::kShortcut;
    item.path = JoinPath(path, title);
    // As a shortcut file holding an address this long is read as holding
    // none, such a bookmark would make a page no browser should be given.
    if (bookmark.url.size() > ShortcutParser::kMaxAddressLength) {
      Status too_long =
          Status::Failure(Described(node, bookmark) + " was left out: its address is longer than " +
                          std::to_string(ShortcutParser::kMaxAddressLength) + " bytes.");
      if (options_.strict) return too_long;
      counts_.left_out.push_back(too_long.message());
      return Status::Ok();
    }
    item.name = title;
    item.title = title;
    if (!absolute_start_.empty()) item.absolute_path = Absolute(item.path);
    item.addresses.assign(1, bookmark.url);
    item.has_details = options_.details;
    item.modified = options_.details ? bookmark.added : 0;
    item.bookmark = Details(bookmark);
    ++counts_.links;
    return sink_.Item(item);
  }

  const BookmarkTree& tree_;
  const std::string& start_;
  const std::string absolute_start_;  // when asked for absolute paths or for local addresses
  const WalkOptions& options_;
  const std::string exclude_;
  WalkSink& sink_;
  WalkCounts& counts_;
  const WalkProgress& progress_;
  std::vector<Frame> open_;  // the folders whose sections are open, outermost first
};

}  // namespace

BookmarkTreeSource::BookmarkTreeSource(BookmarkTree tree, std::string path,
                                       std::string absolute_path)
    : tree_(std::move(tree)),
      path_(WithoutTrailingSeparators(std::move(path))),
      absolute_path_(WithoutTrailingSeparators(std::move(absolute_path))) {}

Status BookmarkTreeSource::Walk(const WalkOptions& options, WalkSink& sink, WalkCounts& counts,
                                const WalkProgress& progress) const {
  // What the reader noticed (a file cut short, say) comes before anything
  // else, so that a strict build fails before it writes a thing.
  for (const std::string& warning : tree_.warnings()) {
    if (options.strict) return Status::Failure(warning);
    counts.warnings.push_back(warning);
  }
  return BookmarkWalk(tree_, path_, absolute_path_, options, sink, counts, progress).Run();
}

}  // namespace sylvadex
