#include "pages/bookmark_writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/address.h"
#include "core/names.h"
#include "pages/html_text.h"
#include "core/text.h"
#include "shortcuts/shortcut.h"

namespace sylvadex {
namespace {

constexpr std::string_view kBookmarkSuffix = ".bookmarks.html";
constexpr std::size_t kDrainSize = 1 << 20;

// Whole seconds since 1970, rounded down, as bookmark files count time.
void AppendSeconds(std::string& out, std::int64_t nanoseconds) {
  constexpr std::int64_t kBillion = 1000000000;
  std::int64_t seconds = nanoseconds / kBillion;
  if (nanoseconds % kBillion < 0) --seconds;
  std::array<char, 24> digits;
  const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), seconds);
  out.append(digits.data(), result.ptr);
}

// A bookmark's text: the title a shortcut names for itself, where the event
// carries one (ItemEvent::title, for the shortcut kinds that have a title
// of their own), else the shortcut's name without ".url", as the pages show it.
template <typename Event>
std::string LinkText(const Event& item) {
  if constexpr (requires { item.title; }) {
    if (!item.title.empty()) return item.title;
  }
  return ShortcutDisplayName(item.name);
}

// ` NAME="seconds"` for a time a bookmark file gave, nothing for one it did not.
void AppendKnownTime(std::string& out, std::string_view name, std::int64_t nanoseconds) {
  if (nanoseconds == 0) return;
  out.append(" ").append(name).append("=\"");
  AppendSeconds(out, nanoseconds);
  out += '"';
}

}  // namespace

bool IsBookmarkFileName(std::string_view out_filename) {
  return out_filename.size() >= kBookmarkSuffix.size() &&
         AsciiLower(out_filename.substr(out_filename.size() - kBookmarkSuffix.size())) ==
             kBookmarkSuffix;
}

std::string BookmarkFileHead(std::string_view title) {
  std::string escaped;
  AppendEscapedUtf8(escaped, title.empty() ? std::string_view("Bookmarks") : title);
  std::string head =
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
      "<!-- This is an automatically generated file.\n"
      "     It will be read and overwritten.\n"
      "     DO NOT EDIT! -->\n"
      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n";
  head.append("<TITLE>").append(escaped).append("</TITLE>\n");
  head.append("<H1>").append(escaped).append("</H1>\n");
  head += "<DL><p>\n";
  return head;
}

std::string BookmarkFileTail() { return "</DL><p>\n"; }

void BookmarkWriter::Indent() { out_.append(4 * open_, ' '); }

Status BookmarkWriter::BeginFolder(const FolderEvent& folder) {
  if (open_ == 0) {
    start_ = folder.path;
  } else {
    folders_.push_back(folder.name);
  }
  if (open_ > 0) {
    Indent();
    out_ += "<DT><H3";
    if (folder.bookmark) {
      AppendKnownTime(out_, "ADD_DATE", folder.bookmark->added);
      AppendKnownTime(out_, "LAST_MODIFIED", folder.bookmark->modified);
      if (folder.bookmark->toolbar) out_ += " PERSONAL_TOOLBAR_FOLDER=\"true\"";
    } else if (folder.has_details) {
      out_ += " ADD_DATE=\"";
      AppendSeconds(out_, folder.modified);
      out_ += "\" LAST_MODIFIED=\"";
      AppendSeconds(out_, folder.modified);
      out_ += '"';
    }
    out_ += '>';
    AppendEscapedUtf8(out_, folder.bookmark ? folder.bookmark->title : folder.name);
    out_ += "</H3>\n";
    if (folder.bookmark) AppendDescription(folder.bookmark->description);
    Indent();
    out_ += "<DL><p>\n";
    ++counts_.folders;
  }
  ++open_;
  return DrainIfLarge();
}

Status BookmarkWriter::Item(const ItemEvent& item) {
  if (open_ == 0) {
    return Status::Failure("An item of '" + item.path + "' came outside a folder.");
  }
  if (item.kind != ItemKind::kShortcut) {
    ++counts_.not_shortcuts;
    return Status::Ok();
  }
  std::string text;
  bool has_text = false;
  for (const std::string& address : item.addresses) {
    // A bookmarklet of a bookmark file is a bookmark as any other to the
    // browser that imports it, which runs it only when clicked.
    const bool bookmarklet = item.bookmark && AddressScheme(address) == "javascript";
    if (RunsScript(address) && !bookmarklet) {
      ++counts_.script_addresses;
      warnings_.push_back(Named(item) + " would run script (" + AddressScheme(address) +
                          ":) and is left out of the bookmarks.");
      continue;
    }
    if (!has_text) AppendEscapedUtf8(text, item.bookmark ? item.bookmark->title : LinkText(item));
    has_text = true;
    Indent();
    out_ += "<DT><A HREF=\"";
    AppendEscapedUtf8(out_, address);
    out_ += '"';
    if (item.bookmark) {
      AppendKnownTime(out_, "ADD_DATE", item.bookmark->added);
      AppendKnownTime(out_, "LAST_MODIFIED", item.bookmark->modified);
    } else if (item.has_details) {
      out_ += " ADD_DATE=\"";
      AppendSeconds(out_, item.modified);
      out_ += '"';
    }
    out_.append(">").append(text).append("</A>\n");
    if (item.bookmark) AppendDescription(item.bookmark->description);
    ++counts_.links;
  }
  return DrainIfLarge();
}

Status BookmarkWriter::Separator() {
  if (open_ == 0) return Status::Failure("A separator came outside a folder.");
  Indent();
  out_ += "<HR>\n";
  return DrainIfLarge();
}

void BookmarkWriter::AppendDescription(std::string_view description) {
  if (description.empty()) return;
  Indent();
  out_ += "<DD>";
  AppendEscapedUtf8(out_, description);
  out_ += '\n';
}

Status BookmarkWriter::EndFolder() {
  if (open_ == 0) return Status::Failure("A folder ended that had not begun.");
  if (open_ > 1) folders_.pop_back();
  --open_;
  if (open_ > 0) {
    Indent();
    out_ += "</DL><p>\n";
  }
  return DrainIfLarge();
}

std::string BookmarkWriter::Named(const ItemEvent& item) const {
  if (!as_bookmarks_) return "An address in '" + item.path + "'";
  std::string folders;
  for (const std::string& folder : folders_) {
    if (!folders.empty()) folders += '/';
    folders += folder;
  }
  return "The address of the bookmark '" + LinkText(item) + "'" + BookmarkPlace(folders, start_);
}

Status BookmarkWriter::DrainIfLarge() {
  if (drain_ && out_.size() >= kDrainSize) return drain_(out_);
  return Status::Ok();
}

namespace {

using OwnFile = std::function<bool(const FolderId& folder, std::string_view file_name)>;

Status WriteInto(const Fields& fields, FileSystem& fs, AtomicFile& file, WalkCounts& counts,
                 const BuildControl& control, BookmarkCounts* bookmarks, OwnFile own_file) {
  WalkOptions options;
  options.exclude = fields.exclude;
  options.strict = control.strict;
  options.cancel = control.cancel;
  options.details = true;     // the folders' and shortcuts' times
  options.file_order = true;  // a bookmark file's entries where the file has them
  options.own_file = std::move(own_file);

  BookmarkCounts made;
  std::string text = BookmarkFileHead(fields.title);
  const PageDrain drain = [&file](std::string& pending) {
    Status status = file.Append(pending);
    pending.clear();
    return status;
  };
  BookmarkWriter writer(text, made, counts.warnings, drain);
  if (control.source != nullptr) writer.NameItemsAsBookmarks();
  const FolderSource folder_source(fs, fields.start_path);
  const TreeSource& tree = control.source != nullptr ? *control.source : folder_source;
  if (Status status = tree.Walk(options, writer, counts, control.progress); !status.ok()) {
    return status;
  }
  if (control.cancel != nullptr && control.cancel->load()) {
    return Status::Cancelled(kCancelledMessage);
  }
  text += BookmarkFileTail();
  if (Status status = file.Append(text); !status.ok()) return status;
  if (Status status = file.Commit(); !status.ok()) return status;
  if (bookmarks != nullptr) *bookmarks = made;
  return Status::Ok();
}

}  // namespace

Status WriteBookmarks(const Fields& fields, FileSystem& fs, AtomicFile& file, WalkCounts& counts,
                      const BuildControl& control, BookmarkCounts* bookmarks) {
  return WriteInto(fields, fs, file, counts, control, bookmarks, nullptr);
}

Status BuildBookmarks(const Fields& fields, FileSystem& fs, WalkCounts& counts,
                      const BuildControl& control, BookmarkCounts* bookmarks) {
  if (fields.out_filename.empty()) return Status::Failure("No output file was given.");
  // The file, written inside the tree, is the build's own and not a file of
  // the tree; its temporary file is hidden and never listed.
  OwnFile own_file = nullptr;
  std::string folder = DirectoryPart(fields.out_filename);
  if (folder.empty()) {
    folder = ".";
  } else if (folder.size() > 1) {
    folder.pop_back();
  }
  if (FileDetails details; fs.Examine(folder, details).ok()) {
    own_file = [id = details.id, name = FileNamePart(fields.out_filename)](
                   const FolderId& in, std::string_view file_name) {
      return in == id && file_name == name;
    };
  }
  std::unique_ptr<AtomicFile> file;
  if (Status status = fs.CreateFileAtomically(fields.out_filename, file); !status.ok()) {
    return status;
  }
  return WriteInto(fields, fs, *file, counts, control, bookmarks, std::move(own_file));
}

}  // namespace sylvadex
