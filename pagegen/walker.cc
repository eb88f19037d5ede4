#include "pagegen/walker.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "pagegen/html_text.h"
#include "pagegen/markup.h"
#include "pagegen/shortcut.h"

namespace sylvadex {
namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Names sorted byte by byte with ASCII letters folded to lower case; names
// that differ only in case are ordered by their plain bytes.
bool NameLess(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto fa = static_cast<unsigned char>(FoldAscii(a[i]));
    const auto fb = static_cast<unsigned char>(FoldAscii(b[i]));
    if (fa != fb) return fa < fb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// A path with its trailing separators removed; a root keeps one separator.
std::string WithoutTrailingSeparators(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == kPathSeparator) --end;
  return path.substr(0, end);
}

// The path of `name` inside `folder`, without doubling the separator at a root.
std::string JoinPath(const std::string& folder, const std::string& name) {
  std::string full;
  full.reserve(folder.size() + 1 + name.size());
  full = folder;
  if (full.empty() || full.back() != kPathSeparator) full += kPathSeparator;
  full += name;
  return full;
}

enum class FileKind { kShortcut, kImage, kOther };

bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (FoldAscii(text[i]) != FoldAscii(upper[i])) return false;
  }
  return true;
}

// The kind of a file by its extension: the text after the last "." of its
// name, compared without regard to case.
FileKind KindOf(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return FileKind::kOther;
  const std::string_view extension = file_name.substr(dot + 1);
  if (EqualsIgnoringAsciiCase(extension, "URL")) return FileKind::kShortcut;
  for (std::string_view image : {"BMP", "JPG", "JPEG", "GIF"}) {
    if (EqualsIgnoringAsciiCase(extension, image)) return FileKind::kImage;
  }
  return FileKind::kOther;
}

class Walker {
 public:
  Walker(const WalkOptions& options, FileSystem& fs, std::string& out, WalkCounts& counts,
         const WalkProgress& progress)
      : exclude_(AsciiLower(options.exclude)),
        local_(options.local),
        fs_(fs),
        out_(out),
        counts_(counts),
        progress_(progress) {}

  // Walks without recursion, so that no depth of folders can exhaust the stack.
  Status Run(const std::string& start) {
    if (Status status = Enter(start); !status.ok()) return status;
    while (!open_.empty()) {
      Frame& frame = open_.back();
      if (frame.next < frame.subfolders.size()) {
        const std::string child = JoinPath(frame.path, frame.subfolders[frame.next++]);
        if (Status status = Enter(child); !status.ok()) return status;
      } else {
        out_.append(TabChar).append("</UL>").append(CrLf2);
        open_.pop_back();
      }
    }
    return Status::Ok();
  }

 private:
  struct Frame {
    std::string path;
    FolderId id;
    std::vector<std::string> subfolders;
    std::size_t next = 0;
  };

  // Writes the heading and file items of `path` and opens its list; the list
  // is closed once all its subfolders are done.
  Status Enter(const std::string& path) {
    const std::string name = FileNamePart(path);
    if (!exclude_.empty() && AsciiLower(name) == exclude_) return Status::Ok();

    Listing listing;
    if (Status status = fs_.List(path, listing); !status.ok()) return status;
    // A link back to a folder being walked would repeat forever: leave it out.
    for (const Frame& open : open_) {
      if (open.id == listing.id) return Status::Ok();
    }

    out_.append(TabChar).append("<H3>");
    AppendEscapedText(out_, Capitalize(name));
    out_.append("</H3>").append(CrLf).append(TabChar).append("<UL>").append(CrLf);

    std::sort(listing.files.begin(), listing.files.end(), NameLess);
    for (const std::string& file : listing.files) {
      if (Status status = AppendFileItems(path, file); !status.ok()) return status;
    }

    std::sort(listing.subfolders.begin(), listing.subfolders.end(), NameLess);
    open_.push_back(Frame{path, listing.id, std::move(listing.subfolders)});
    ++counts_.folders;
    if (progress_) progress_(counts_);
    return Status::Ok();
  }

  Status AppendFileItems(const std::string& folder, const std::string& file) {
    const std::string full = JoinPath(folder, file);
    switch (KindOf(file)) {
      case FileKind::kShortcut:
        return AppendShortcutItems(full, file);
      case FileKind::kImage:
        out_.append("<LI><IMG SRC=\"");
        AppendTarget(full, file);
        out_.append("\"><BR>");
        AppendEscapedText(out_, file);
        ++counts_.pictures;
        break;
      case FileKind::kOther:
        out_.append("<LI><A HREF = \"");
        AppendTarget(full, file);
        out_.append("\">");
        AppendEscapedText(out_, file);
        out_.append("</a>");
        ++counts_.links;
        break;
    }
    out_.append("</LI>").append(ItemBreak);
    return Status::Ok();
  }

  // The file's address: its bare name, or "file://" and its full path with
  // the host separator written as "/".
  void AppendTarget(const std::string& full, const std::string& file) {
    if (!local_) {
      AppendPercentEncoded(out_, file, /*keep_colon=*/false);
      return;
    }
    out_.append("file://");
    if constexpr (kPathSeparator == '/') {
      AppendPercentEncoded(out_, full, /*keep_colon=*/true);
    } else {
      AppendPercentEncoded(out_, ReplaceAll(full, std::string(1, kPathSeparator), "/"),
                           /*keep_colon=*/true);
    }
  }

  Status AppendShortcutItems(const std::string& full, const std::string& file) {
    const std::string display = EscapedText(ShortcutDisplayName(file));
    ShortcutParser parser([&](std::string_view address) {
      out_.append("<LI><A HREF = \"");
      AppendEscapedText(out_, address);
      out_.append("\">").append(display).append("</a></LI>").append(ItemBreak);
      ++counts_.links;
    });
    Status status = fs_.ReadFile(full, [&](std::string_view chunk) { parser.Feed(chunk); });
    if (!status.ok()) return status;
    parser.Finish();
    return Status::Ok();
  }

  const std::string exclude_;
  const bool local_;
  FileSystem& fs_;
  std::string& out_;
  WalkCounts& counts_;
  const WalkProgress& progress_;
  std::vector<Frame> open_;  // the folders whose lists are open, outermost first
};

}  // namespace

Status WalkDirectory(const std::string& path, const WalkOptions& options, FileSystem& fs,
                     std::string& page_text, WalkCounts& counts, const WalkProgress& progress) {
  if (path.empty()) return Status::Failure("No directory tree to convert was given.");
  return Walker(options, fs, page_text, counts, progress).Run(WithoutTrailingSeparators(path));
}

}  // namespace sylvadex
