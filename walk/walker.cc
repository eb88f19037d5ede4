#include "walk/walker.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "walk/folder_prefetcher.h"
#include "core/text.h"
#include "core/names.h"

namespace sylvadex {
namespace {

class Walker {
 public:
  Walker(const WalkOptions& options, FileSystem& fs, WalkSink& sink, WalkCounts& counts,
         const WalkProgress& progress)
      : options_(options),
        exclude_(AsciiLower(options.exclude)),
        fs_(fs),
        sink_(sink),
        counts_(counts),
        progress_(progress),
        prefetcher_(fs, WorkerCount(options.threads),
                    LoadOptions{options.shortcuts, options.details, options.folder_details,
                                options.cancel}) {}

  // Walks without recursion, so that no depth of folders can exhaust the stack.
  Status Run(const std::string& start) {
    start_ = start;
    if (options_.local || options_.absolute_paths) {
      // "file://Docs/a.txt" would name a host "Docs": addresses need the whole path.
      absolute_start_ = WithoutTrailingSeparators(fs_.AbsolutePath(start));
    }
    if (Status status = Enter(start, /*is_start=*/true); !status.ok()) return status;
    while (!open_.empty()) {
      Frame& frame = open_.back();
      if (frame.next < frame.subfolders.size()) {
        const std::string child = JoinPath(frame.path, frame.subfolders[frame.next++]);
        if (Status status = Enter(child, /*is_start=*/false); !status.ok()) return status;
      } else {
        open_.pop_back();
        if (Status status = sink_.EndFolder(); !status.ok()) return status;
      }
    }
    return Status::Ok();
  }

 private:
  // Worker threads besides the walking thread, which reads folders too.
  static unsigned WorkerCount(unsigned threads) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    return std::min(threads, 8u) - 1;
  }

  bool Excluded(const std::string& name) const {
    return !exclude_.empty() && AsciiLower(name) == exclude_;
  }

  bool IsPicture(std::string_view name) const {
    return options_.is_picture ? options_.is_picture(name) : IsImageName(name);
  }

  // `path` made absolute: the absolute start folder and the rest of the path.
  std::string Absolute(const std::string& path) const {
    std::string absolute;
    AbsoluteInto(absolute, path);
    return absolute;
  }

  // The same into `absolute`, whose buffer is reused (one per file).
  void AbsoluteInto(std::string& absolute, const std::string& path) const {
    absolute = absolute_start_;
    std::string_view rest = std::string_view(path).substr(start_.size());
    if (!absolute.empty() && absolute.back() == kPathSeparator && !rest.empty() &&
        rest.front() == kPathSeparator) {
      rest.remove_prefix(1);  // the start folder is a root
    }
    absolute += rest;
  }

  // Notes what could not be read; false when that must end the walk.
  bool LeaveOut(const Status& reason) {
    if (options_.strict) return false;
    counts_.left_out.push_back(reason.message());
    return true;
  }

  struct Frame {
    std::string path;
    FolderId id;
    std::vector<std::string> subfolders;
    std::size_t next = 0;
  };

  // Tells the sink of the folder `path` and its files and opens its section;
  // the section ends once all its subfolders are done. A subfolder that
  // cannot be listed gets no section at all.
  Status Enter(const std::string& path, bool is_start) {
    if (options_.cancel != nullptr && options_.cancel->load()) {
      return Status::Cancelled(kCancelledMessage);
    }
    const std::string name = FileNamePart(path);
    if (Excluded(name)) return Status::Ok();

    FolderContents contents = prefetcher_.Take(path);
    if (options_.cancel != nullptr && options_.cancel->load()) {
      return Status::Cancelled(kCancelledMessage);
    }
    if (!contents.status.ok()) {
      if (is_start || !LeaveOut(contents.status)) return contents.status;
      return Status::Ok();
    }
    Listing& listing = contents.listing;
    // A link back to a folder being walked would repeat forever: leave it out.
    for (const Frame& open : open_) {
      if (open.id == listing.id) return Status::Ok();
    }

    FolderEvent folder;
    folder.path = path;
    if (!absolute_start_.empty()) folder.absolute_path = Absolute(path);
    folder.name = name;
    folder.depth = open_.size();
    folder.has_details = contents.folder_details.examined;
    folder.modified = folder.has_details ? contents.folder_details.details.modified : 0;
    // The counts leave out the build's own pages and thumbnail folder, as
    // the items do, so that a rebuild of an unchanged tree is the same page.
    const auto own = [&](const std::string& entry) {
      return options_.own_file && options_.own_file(listing.id, entry);
    };
    folder.subfolders = static_cast<std::size_t>(
        std::count_if(listing.subfolders.begin(), listing.subfolders.end(),
                      [&](const std::string& subfolder) { return !own(subfolder); }));
    // A shortcut file's kind is known by its name, except that a desktop
    // entry is a shortcut only when what was read of it says it is a link.
    std::vector<ItemKind> kinds;
    std::vector<FolderContents::Shortcut*> reads;  // what was read of each shortcut file
    kinds.reserve(listing.files.size());
    reads.reserve(listing.files.size());
    auto shortcut = contents.shortcuts.begin();
    for (const std::string& file : listing.files) {
      const ShortcutKind shortcut_kind = ShortcutKindOf(file);
      FolderContents::Shortcut* read = nullptr;
      if (options_.shortcuts && shortcut_kind != ShortcutKind::kNone) read = &*shortcut++;
      ItemKind kind = ItemKind::kFile;
      if (shortcut_kind == ShortcutKind::kNone) {
        if (IsPicture(file)) kind = ItemKind::kPicture;
      } else if (shortcut_kind != ShortcutKind::kDesktopEntry ||
                 (read != nullptr && (!read->status.ok() || read->contents.is_link))) {
        kind = ItemKind::kShortcut;
      }
      kinds.push_back(kind);
      reads.push_back(read);
      if (own(file)) continue;
      ++(kind == ItemKind::kShortcut  ? folder.shortcuts
         : kind == ItemKind::kPicture ? folder.pictures
                                      : folder.files);
    }
    if (Status status = sink_.BeginFolder(folder); !status.ok()) return status;

    ItemEvent item;
    for (std::size_t i = 0; i < listing.files.size(); ++i) {
      const std::string& file = listing.files[i];
      const bool is_shortcut = kinds[i] == ItemKind::kShortcut;
      FolderContents::Shortcut* read = is_shortcut ? reads[i] : nullptr;
      if (own(file)) continue;
      JoinPathInto(item.path, path, file);
      if (read != nullptr) {
        // A shortcut that cannot be read, or that holds no address, would
        // leave no trace on the page: it is reported instead.
        if (!read->status.ok()) {
          if (!LeaveOut(read->status)) return read->status;
          continue;
        }
        if (read->contents.addresses.empty()) {
          const Status empty =
              Status::Failure("The shortcut '" + item.path + "' holds no address.");
          if (!LeaveOut(empty)) return empty;
          continue;
        }
      }
      item.kind = kinds[i];
      item.name = file;
      if (!absolute_start_.empty()) AbsoluteInto(item.absolute_path, item.path);
      item.addresses.clear();
      item.title.clear();
      if (read != nullptr) {
        item.addresses = std::move(read->contents.addresses);
        item.title = std::move(read->contents.title);
      }
      item.has_details = !contents.details.empty() && contents.details[i].examined;
      item.size = item.has_details ? contents.details[i].details.size : 0;
      item.modified = item.has_details ? contents.details[i].details.modified : 0;
      item.thumbnail.reset();
      if (item.kind == ItemKind::kPicture) {
        ++counts_.pictures;
      } else {
        counts_.links += is_shortcut ? item.addresses.size() : 1;
      }
      if (Status status = sink_.Item(item); !status.ok()) return status;
    }

    // The build's own folders are dropped here; excluded ones are dropped
    // again on entering, which also covers the start folder.
    std::vector<std::string> next;
    std::vector<std::string> subfolders;
    subfolders.reserve(listing.subfolders.size());
    for (std::string& subfolder : listing.subfolders) {
      if (own(subfolder)) continue;
      if (!Excluded(subfolder)) next.push_back(JoinPath(path, subfolder));
      subfolders.push_back(std::move(subfolder));
    }
    prefetcher_.Announce(next);
    open_.push_back(Frame{path, listing.id, std::move(subfolders)});
    ++counts_.folders;
    if (progress_) progress_(counts_);
    return Status::Ok();
  }

  const WalkOptions& options_;
  const std::string exclude_;
  FileSystem& fs_;
  WalkSink& sink_;
  WalkCounts& counts_;
  const WalkProgress& progress_;
  std::string start_;            // the start folder as given, and
  std::string absolute_start_;   // made absolute, when asked for or for local addresses
  std::vector<Frame> open_;      // the folders whose sections are open, outermost first
  FolderPrefetcher prefetcher_;  // last: its workers stop before the rest goes
};

}  // namespace

Status Walk(const std::string& path, const WalkOptions& options, FileSystem& fs, WalkSink& sink,
            WalkCounts& counts, const WalkProgress& progress) {
  if (path.empty()) return Status::Failure("No directory tree to convert was given.");
  return Walker(options, fs, sink, counts, progress).Run(WithoutTrailingSeparators(path));
}

}  // namespace sylvadex
