#include "pagegen/walker.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "pagegen/folder_prefetcher.h"
#include "pagegen/html_text.h"
#include "pagegen/markup.h"
#include "pagegen/names.h"
#include "pagegen/shortcut.h"

namespace sylvadex {
namespace {

// A path with its trailing separators removed; a root keeps one separator.
std::string WithoutTrailingSeparators(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == kPathSeparator) --end;
  return path.substr(0, end);
}

constexpr std::size_t kDrainSize = 1 << 20;

class Walker {
 public:
  Walker(const WalkOptions& options, FileSystem& fs, std::string& out, WalkCounts& counts,
         const WalkProgress& progress, const PageDrain& drain)
      : exclude_(AsciiLower(options.exclude)),
        local_(options.local),
        strict_(options.strict),
        fs_(fs),
        out_(out),
        counts_(counts),
        progress_(progress),
        drain_(drain),
        prefetcher_(fs, WorkerCount(options.threads)) {}

  // Walks without recursion, so that no depth of folders can exhaust the stack.
  Status Run(const std::string& start) {
    if (local_) {
      // "file://Docs/a.txt" would name a host "Docs": addresses need the whole path.
      start_ = start;
      absolute_start_ = WithoutTrailingSeparators(fs_.AbsolutePath(start));
    }
    if (Status status = Enter(start, /*is_start=*/true); !status.ok()) return status;
    while (!open_.empty()) {
      Frame& frame = open_.back();
      if (frame.next < frame.subfolders.size()) {
        const std::string child = JoinPath(frame.path, frame.subfolders[frame.next++]);
        if (Status status = Enter(child, /*is_start=*/false); !status.ok()) return status;
      } else {
        out_.append(TabChar).append("</UL>").append(CrLf2);
        open_.pop_back();
      }
      if (drain_ && out_.size() >= kDrainSize) {
        if (Status status = drain_(out_); !status.ok()) return status;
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

  struct Frame {
    std::string path;
    FolderId id;
    std::vector<std::string> subfolders;
    std::size_t next = 0;
  };

  // Notes what could not be read; false when that must end the walk.
  bool LeaveOut(const Status& reason) {
    if (strict_) return false;
    counts_.left_out.push_back(reason.message());
    return true;
  }

  // Writes the heading and file items of `path` and opens its list; the list
  // is closed once all its subfolders are done. A subfolder that cannot be
  // listed gets no section at all.
  Status Enter(const std::string& path, bool is_start) {
    const std::string name = FileNamePart(path);
    if (Excluded(name)) return Status::Ok();

    FolderContents contents = prefetcher_.Take(path);
    if (!contents.status.ok()) {
      if (is_start || !LeaveOut(contents.status)) return contents.status;
      return Status::Ok();
    }
    Listing& listing = contents.listing;
    // A link back to a folder being walked would repeat forever: leave it out.
    for (const Frame& open : open_) {
      if (open.id == listing.id) return Status::Ok();
    }

    out_.append(TabChar).append("<H3>");
    AppendEscapedText(out_, Capitalize(name));
    out_.append("</H3>").append(CrLf).append(TabChar).append("<UL>").append(CrLf);

    auto shortcut = contents.shortcuts.begin();
    for (const std::string& file : listing.files) {
      if (IsShortcutName(file)) {
        const FolderContents::Shortcut& current = *shortcut++;
        if (!current.status.ok()) {
          if (!LeaveOut(current.status)) return current.status;
          continue;
        }
        AppendShortcutItems(file, current);
      } else {
        AppendFileItem(path, file);
      }
    }

    std::vector<std::string> next;
    for (const std::string& subfolder : listing.subfolders) {
      if (!Excluded(subfolder)) next.push_back(JoinPath(path, subfolder));
    }
    prefetcher_.Announce(next);
    open_.push_back(Frame{path, listing.id, std::move(listing.subfolders)});
    ++counts_.folders;
    if (progress_) progress_(counts_);
    return Status::Ok();
  }

  void AppendFileItem(const std::string& folder, const std::string& file) {
    if (IsImageName(file)) {
      out_.append("<LI><IMG SRC=\"");
      AppendTarget(JoinPath(folder, file), file);
      out_.append("\"><BR>");
      AppendEscapedText(out_, file);
      ++counts_.pictures;
    } else {
      out_.append("<LI><A HREF = \"");
      AppendTarget(JoinPath(folder, file), file);
      out_.append("\">");
      AppendEscapedText(out_, file);
      out_.append("</a>");
      ++counts_.links;
    }
    out_.append("</LI>").append(ItemBreak);
  }

  // The file's address: its bare name, or "file://" and its full path with
  // the host separator written as "/".
  void AppendTarget(const std::string& full, const std::string& file) {
    if (!local_) {
      AppendPercentEncoded(out_, file, /*keep_colon=*/false);
      return;
    }
    out_.append("file://");
    std::string absolute = absolute_start_;
    std::string_view rest = std::string_view(full).substr(start_.size());
    if (!absolute.empty() && absolute.back() == kPathSeparator && !rest.empty() &&
        rest.front() == kPathSeparator) {
      rest.remove_prefix(1);  // the start folder is a root
    }
    absolute += rest;
    if constexpr (kPathSeparator == '/') {
      AppendPercentEncoded(out_, absolute, /*keep_colon=*/true);
    } else {
      AppendPercentEncoded(out_, ReplaceAll(absolute, std::string(1, kPathSeparator), "/"),
                           /*keep_colon=*/true);
    }
  }

  void AppendShortcutItems(const std::string& file, const FolderContents::Shortcut& shortcut) {
    const std::string display = EscapedText(ShortcutDisplayName(file));
    for (const std::string& address : shortcut.addresses) {
      out_.append("<LI><A HREF = \"");
      AppendEscapedText(out_, address);
      out_.append("\">").append(display).append("</a></LI>").append(ItemBreak);
      ++counts_.links;
    }
  }

  const std::string exclude_;
  const bool local_;
  const bool strict_;
  FileSystem& fs_;
  std::string start_;           // the start folder as given, and
  std::string absolute_start_;  // made absolute, for local addresses
  std::string& out_;
  WalkCounts& counts_;
  const WalkProgress& progress_;
  const PageDrain& drain_;
  std::vector<Frame> open_;  // the folders whose lists are open, outermost first
  FolderPrefetcher prefetcher_;  // last: its workers stop before the rest goes
};

}  // namespace

Status WalkDirectory(const std::string& path, const WalkOptions& options, FileSystem& fs,
                     std::string& page_text, WalkCounts& counts, const WalkProgress& progress,
                     const PageDrain& drain) {
  if (path.empty()) return Status::Failure("No directory tree to convert was given.");
  return Walker(options, fs, page_text, counts, progress, drain)
      .Run(WithoutTrailingSeparators(path));
}

}  // namespace sylvadex
