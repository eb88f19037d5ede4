#include "pages/page_builder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "core/address.h"
#include "core/percent.h"
#include "pages/html_text.h"
#include "pages/classic_layout.h"
#include "core/text.h"
#include "pages/markup.h"
#include "pages/name_index.h"
#include "core/names.h"
#include "pages/table_layout.h"
#include "pages/thumbnail_stage.h"

namespace sylvadex {
namespace {

constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};

}  // namespace

std::string FormatAsOfDate(const std::tm& when) {
  const int hour12 = when.tm_hour % 12 == 0 ? 12 : when.tm_hour % 12;
  const char* const minute_pad = when.tm_min < 10 ? "0" : "";
  return std::string(kWeekdays[static_cast<std::size_t>(when.tm_wday) % 7]) + ", " +
         kMonths[static_cast<std::size_t>(when.tm_mon) % 12] + " " + std::to_string(when.tm_mday) +
         ", " + std::to_string(when.tm_year + 1900) + " at " + std::to_string(hour12) + ":" +
         minute_pad + std::to_string(when.tm_min) + (when.tm_hour < 12 ? " AM" : " PM");
}

std::string PageHead(const Fields& fields, const std::tm& now) {
  const std::string title = UserText(fields.title);
  std::string head = "<HTML>" + WrapTag("TITLE", title);
  head.append(CrLf).append("<BODY BACKGROUND=\"");
  AppendUserText(head, fields.background_pic);
  head.append("\">").append(CrLf2);
  if (!fields.background_sound.empty()) {
    head.append("<BGSOUND SRC=\"");
    AppendUserText(head, fields.background_sound);
    head.append("\">").append(CrLf2);
  }
  if (!fields.title.empty()) {
    head.append(TabChar).append("<CENTER>").append(CrLf);
    head.append(TabChar).append(TabChar).append(WrapTag("H1", title)).append(CrLf);
  }
  if (fields.as_of) {
    head.append(TabChar).append(TabChar).append(WrapTag("H2", "As of: " + FormatAsOfDate(now)));
  }
  head.append(CrLf).append(TabChar).append("</CENTER>").append(CrLf).append("<BR>").append(CrLf2);
  return head;
}

std::string PageTail() {
  std::string tail(CrLf);
  tail.append("<BR><HR><BR>");
  const std::string credit = "This page created with " +
                             MakeLink("Sylvadex Junior", kProductHomeAddress) + " by " +
                             MakeLink("Tamberlyn", kAuthorHomeAddress);
  tail.append(WrapTag("CENTER", WrapTag("H4", credit)));
  tail.append(CrLf2).append("</BODY>").append(CrLf).append("</HTML>").append(CrLf);
  return tail;
}

std::string PageSetMark(const PageNames& names, int number) {
  return "<!-- Page " + std::to_string(number) + " of the set of pages of \"" +
         PercentEncoded(names.FileName(1), /*keep_colon=*/false) +
         "\", written by Sylvadex; a later build of the set replaces or removes this file. -->";
}

std::string ThumbnailFolder(const std::string& out_filename) {
  const std::string name = FileNamePart(out_filename);
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return DirectoryPart(out_filename) + stem + "_files";
}

namespace {

constexpr std::size_t kDrainSize = 1 << 20;

// How long a temporary page may go unwritten before it is taken for the
// remains of a build that was killed.
constexpr std::chrono::seconds kStaleTemporaryAge = std::chrono::hours(1);

// The number of pictures per page the fields ask for, or 0 for no pages.
Status PicturesPerPage(const Fields& fields, std::size_t& per_page) {
  per_page = 0;
  if (!fields.paginate) return Status::Ok();
  const std::string_view text = TrimSpaces(fields.pictures_per_page);
  std::size_t value = 0;
  if (text.size() > 9 || !ParseDigits(text, value) || value == 0) {
    return Status::Failure(
        "The number of pictures per page (\"Break into pages of\", --pages-of) must be a "
        "whole number from 1 up, not '" +
        fields.pictures_per_page + "'.");
  }
  per_page = value;
  return Status::Ok();
}

// Counts the pictures a walk finds.
class PictureCounter final : public WalkSink {
 public:
  Status BeginFolder(const FolderEvent&) override { return Status::Ok(); }
  Status Item(const ItemEvent& item) override {
    if (item.kind == ItemKind::kPicture) ++pictures;
    return Status::Ok();
  }
  Status EndFolder() override { return Status::Ok(); }
  std::size_t pictures = 0;
};

// Whether the file `path` has `mark` on a line of its own within its head
// (see PageSetMark). A file that cannot be read is taken for one the build
// did not write, and so is one whose head is too long to look past.
bool HasMark(FileSystem& fs, const std::string& path, const std::string& mark) {
  constexpr std::uint64_t kHeadLimit = 256 * 1024;
  std::string start;
  const Status status = fs.ReadFile(
      path, [&start](std::string_view chunk) { start.append(chunk); },
      kHeadLimit + mark.size() + 2);
  if (!status.ok()) return false;
  for (std::size_t at = start.find(mark); at != std::string::npos; at = start.find(mark, at + 1)) {
    const std::size_t end = at + mark.size();
    const bool line_start = at > 0 && start[at - 1] == '\n';
    const bool line_end = start.compare(end, 1, "\n") == 0 || start.compare(end, 2, "\r\n") == 0;
    if (line_start && line_end) return true;
  }
  return false;
}

// Whether the file `path` holds exactly `text`.
bool Holds(FileSystem& fs, const std::string& path, const std::string& text) {
  std::string held;
  return fs.ReadFile(
               path, [&held](std::string_view chunk) { held.append(chunk); }, text.size() + 1)
             .ok() &&
         held == text;
}

// The pages after `count` that an earlier, longer build of the set wrote
// and left beside the page: their numbers, up to the first number that has
// no file. Others of those names are the user's.
std::vector<int> EarlierPages(FileSystem& fs, const PageNames& names, int count) {
  std::vector<int> earlier;
  for (int number = count + 1; number < 1000000000; ++number) {
    FileDetails details;
    if (!fs.Examine(names.Path(number), details).ok() || details.is_folder) break;
    if (HasMark(fs, names.Path(number), PageSetMark(names, number))) earlier.push_back(number);
  }
  return earlier;
}

// Writes the walk's events into the pages of a set: a page is full once it
// holds `per_page` pictures and the next picture comes, and the folders open
// at that point are closed there and opened again, as continued, on the
// next page. A folder's heading waits for what goes under it (an item, or
// its end), so that it goes on the page of its first item and no page ends
// with a heading and nothing under it. Each page goes to a temporary file,
// or the first to `first` when given; Commit puts them all in place.
class PageSetWriter final : public WalkSink {
 public:
  PageSetWriter(FileSystem& fs, Layout& layout, std::string& text, const PageNames& names,
                int count, std::size_t per_page, std::function<bool(std::string_view)> is_picture,
                AtomicFile* first = nullptr)
      : fs_(fs),
        layout_(layout),
        text_(text),
        names_(names),
        per_page_(per_page),
        is_picture_(std::move(is_picture)),
        first_(first) {
    info_.count = count;
    for (int number = 1; number <= count; ++number) {
      info_.hrefs.push_back(PercentEncoded(names_.FileName(number), /*keep_colon=*/false));
    }
  }

  Status Start() { return OpenPage(1); }

  Status BeginFolder(const FolderEvent& folder) override {
    open_.push_back(folder);
    // With no page breaks there is nothing to wait for.
    if (per_page_ == 0) return WriteWaitingHeadings();
    return Status::Ok();
  }

  // A picture the thumbnail stage could not read comes as a file, and is
  // counted still, as the walk that counted the pictures counted it; a
  // shortcut is none, whatever its name (a bookmark's is its title).
  Status Item(const ItemEvent& item) override {
    if (per_page_ > 0 && item.kind != ItemKind::kShortcut && is_picture_(item.name)) {
      if (on_page_ == per_page_ && info_.number < info_.count) {
        if (Status status = NextPage(); !status.ok()) return status;
      }
      ++on_page_;
    }
    if (Status status = WriteWaitingHeadings(); !status.ok()) return status;
    if (Status status = layout_.Body().Item(item); !status.ok()) return status;
    return DrainIfLarge();
  }

  // A folder that ends with nothing under it (nothing at all: one with an
  // item would have had its heading written) stays where it falls.
  Status EndFolder() override {
    if (Status status = WriteWaitingHeadings(); !status.ok()) return status;
    open_.pop_back();
    --written_;
    if (Status status = layout_.Body().EndFolder(); !status.ok()) return status;
    return DrainIfLarge();
  }

  // Ends the last page and writes any planned page the walk did not fill
  // (the tree lost pictures meanwhile) so that every page link works.
  Status Finish() {
    if (Status status = ClosePage(); !status.ok()) return status;
    while (info_.number < info_.count) {
      if (Status status = OpenPage(info_.number + 1); !status.ok()) return status;
      if (Status status = ClosePage(); !status.ok()) return status;
    }
    return Status::Ok();
  }

  // Puts every page in place, once finished.
  Status Commit() {
    for (AtomicFile* file : files_) {
      if (Status status = file->Commit(); !status.ok()) return status;
    }
    return Status::Ok();
  }

 private:
  Status OpenPage(int number) {
    info_.number = number;
    on_page_ = 0;
    if (number == 1 && first_ != nullptr) {
      files_.push_back(first_);
    } else {
      std::unique_ptr<AtomicFile> file;
      if (Status status = fs_.CreateFileAtomically(names_.Path(number), file); !status.ok()) {
        return status;
      }
      files_.push_back(file.get());
      owned_.push_back(std::move(file));
    }
    std::string head = layout_.Head(info_);
    if (number > 1) {
      // A line of its own after the head, outside any text the user gave,
      // ended as the layout ends its lines.
      const char* const line_end = head.ends_with("\r\n") ? "\r\n" : "\n";
      head.append(PageSetMark(names_, number)).append(line_end);
    }
    text_ = head + text_;
    return Status::Ok();
  }

  Status ClosePage() {
    text_ += layout_.Tail(info_);
    if (Status status = files_.back()->Append(text_); !status.ok()) return status;
    text_.clear();
    return files_.back()->Finish();
  }

  // Ends the page, the folders written on it with it, and opens the next
  // with them again, as continued. The folders whose headings wait have
  // shown nothing yet, and go on the next page as they are.
  Status NextPage() {
    for (std::size_t i = written_; i-- > 0;) {
      if (Status status = layout_.Body().EndFolder(); !status.ok()) return status;
    }
    if (Status status = ClosePage(); !status.ok()) return status;
    if (Status status = OpenPage(info_.number + 1); !status.ok()) return status;
    for (std::size_t i = 0; i < written_; ++i) {
      open_[i].continued = true;
      if (Status status = layout_.Body().BeginFolder(open_[i]); !status.ok()) return status;
    }
    return Status::Ok();
  }

  // Writes the headings of the open folders that wait for their first item.
  Status WriteWaitingHeadings() {
    for (; written_ < open_.size(); ++written_) {
      if (Status status = layout_.Body().BeginFolder(open_[written_]); !status.ok()) {
        return status;
      }
    }
    return DrainIfLarge();
  }

  Status DrainIfLarge() {
    if (text_.size() < kDrainSize) return Status::Ok();
    Status status = files_.back()->Append(text_);
    text_.clear();
    return status;
  }

  FileSystem& fs_;
  Layout& layout_;
  std::string& text_;
  const PageNames& names_;
  const std::size_t per_page_;
  const std::function<bool(std::string_view)> is_picture_;
  PageInfo info_;
  std::size_t on_page_ = 0;
  AtomicFile* const first_;
  std::vector<FolderEvent> open_;   // the open folders, outermost first
  std::size_t written_ = 0;         // how many of them have their heading on the page
  std::vector<AtomicFile*> files_;  // by page number - 1
  std::vector<std::unique_ptr<AtomicFile>> owned_;  // those made here
};

// The folder a page set sits in, for the files the walk must leave out.
std::string PageFolder(const PageNames& names) {
  if (names.folder.empty()) return ".";
  return names.folder.size() > 1 ? names.folder.substr(0, names.folder.size() - 1) : names.folder;
}

// Whether `a` and `b` are one folder: by their resolved paths, or where
// either cannot be resolved, by their absolute ones.
bool SameFolder(FileSystem& fs, const std::string& a, const std::string& b) {
  std::string real_a, real_b;
  if (fs.RealPath(a, real_a).ok() && fs.RealPath(b, real_b).ok()) return real_a == real_b;
  return WithoutTrailingSeparators(fs.AbsolutePath(a)) ==
         WithoutTrailingSeparators(fs.AbsolutePath(b));
}

// Warns, once, when the classic page just written links files by a bare
// name that is not found from the page.
void WarnOfBareNames(const Fields& fields, FileSystem& fs, const std::string& page_folder,
                     const ClassicLayout& layout, WalkCounts& counts) {
  const ClassicBody& sections = layout.Sections();
  if (fields.local || !(sections.files_at_start() || sections.files_below_start())) return;
  // A page on standard output goes where the caller puts it.
  if (fields.out_filename == "-") return;
  std::string warning = BareNameLinkWarning(
      fields.local, SameFolder(fs, page_folder, fields.start_path), sections.files_at_start(),
      sections.files_below_start(), fields.start_path);
  if (!warning.empty()) counts.warnings.push_back(std::move(warning));
}

// Where the table layout's sound player would find the background sound: the
// file's path, or empty when the sound is an address (a browser fetches it, so
// there is nothing to look at here). A relative name is the page's.
std::string SoundFilePath(const std::string& page_folder, const std::string& sound) {
  const std::string scheme = AddressScheme(sound);
#ifdef _WIN32
  // "C:\\Music\\x.mid" reads as the scheme "c".
  if (scheme.size() == 1) return sound;
  if (sound.find_first_of(kPathSeparators) == 0) return sound;
#else
  if (sound.front() == '/') return sound;
#endif
  if (!scheme.empty()) return {};
  return page_folder + kPathSeparator + sound;
}

Status BuildSet(const Fields& fields, const std::tm& now, FileSystem& fs, WalkCounts& counts,
                const BuildControl& control) {
  if (fields.out_filename.empty()) return Status::Failure("No output file was given.");
  std::size_t per_page = 0;
  if (Status status = PicturesPerPage(fields, per_page); !status.ok()) return status;
  const PageNames names(fields.out_filename);

  WalkOptions options{fields.exclude, fields.local};
  options.strict = control.strict;
  options.cancel = control.cancel;
  Thumbnailer* thumbnailer = fields.tables ? control.thumbnailer : nullptr;
  const std::function<bool(std::string_view)> is_picture =
      thumbnailer != nullptr
          ? std::function<bool(std::string_view)>(
                [thumbnailer](std::string_view name) { return thumbnailer->Reads(name); })
          : std::function<bool(std::string_view)>(
                [](std::string_view name) { return IsImageName(name); });
  options.is_picture = is_picture;
  if (fields.tables) {
    // The sizes and times of files and shortcuts, not of folders, which the
    // table layout does not show.
    options.details = true;
    options.folder_details = false;
    options.absolute_paths = true;
  }
  const FolderSource folder_source(fs, fields.start_path);
  const TreeSource& tree = control.source != nullptr ? *control.source : folder_source;
  const std::string page_folder = PageFolder(names);
  const std::string thumbnail_folder_name = FileNamePart(ThumbnailFolder(fields.out_filename));
  // The pages this build writes (known once the pictures are counted), and
  // those of an earlier, longer set that it finds beside the page.
  int count = 1;
  std::vector<int> earlier_pages;
  // The set's name index (see name_index.h), written for a set of table
  // pages, and whether the file of its name is the build's: this set's
  // index, or an earlier one that the build will replace or remove.
  const std::string index_name = NameIndexFileName(names);
  const std::string index_path = names.folder + index_name;
  bool index_is_own = false;
  // The build's own pages and thumbnails are not part of the tree's listing,
  // nor are the background picture and sound named by a bare name (the
  // shipped background is copied beside a page written inside the tree, and
  // is the page's, not a picture of the tree). A file named as a page of the
  // set that the set does not hold is the user's, and listed. The classic
  // single page is listed as it always was.
  if (fields.tables || per_page > 0) {
    FileDetails folder_details;
    if (fs.Examine(page_folder, folder_details).ok()) {
      const FolderId own_folder = folder_details.id;
      const bool tables = fields.tables;
      const auto bare_name = [](const std::string& path) {
        return path.find('/') == std::string::npos ? path : std::string();
      };
      const auto own_page = [&names, &count, &earlier_pages](std::string_view name) {
        const int number = names.PageNumber(name);
        return number != 0 &&
               (number <= count || std::find(earlier_pages.begin(), earlier_pages.end(), number) !=
                                       earlier_pages.end());
      };
      options.own_file = [own_folder, own_page, tables, thumbnail_folder_name, &index_is_own,
                          &index_name, background = bare_name(fields.background_pic),
                          sound = bare_name(fields.background_sound)](const FolderId& folder,
                                                                      std::string_view name) {
        return folder == own_folder &&
               (own_page(name) || (tables && name == thumbnail_folder_name) ||
                (index_is_own && name == index_name) ||
                (!background.empty() && name == background) || (!sound.empty() && name == sound));
      };
    }
  }

  // A set of pages needs its length before the first page is written, for
  // the page links: a first walk counts the pictures.
  if (per_page > 0) {
    WalkOptions counting = options;
    counting.shortcuts = false;
    counting.details = false;
    PictureCounter counter;
    WalkCounts ignored;
    if (Status status = tree.Walk(counting, counter, ignored); !status.ok()) {
      return status;
    }
    count =
        static_cast<int>(std::max<std::size_t>(1, (counter.pictures + per_page - 1) / per_page));
  }
  const bool keeps_index = fields.tables && count > 1;
  bool earlier_index = false;
  if (fields.tables || per_page > 0) {
    earlier_pages = EarlierPages(fs, names, count);
    earlier_index = HasMark(fs, index_path, NameIndexMark(names));
    index_is_own = keeps_index || earlier_index;
  }

  // A build that was killed left its temporaries behind; an hour-old one
  // belongs to no build still running.
  if (Status status = fs.RemoveStaleTemporaries(
          page_folder,
          [&names, &index_name](std::string_view name) {
            return names.PageNumber(name) != 0 || name == index_name;
          },
          kStaleTemporaryAge);
      !status.ok()) {
    counts.warnings.push_back(status.message());
  }

  std::string text;
  std::unique_ptr<Layout> layout;
  const ClassicLayout* classic = nullptr;
  TableLayout* table = nullptr;
  if (fields.tables) {
    // A player for a sound that is not there is a dead control on the page:
    // the table layout leaves it out and says so. The classic page names
    // the sound whatever, as it always has.
    Fields table_fields = fields;
    if (!fields.background_sound.empty() && !control.sound_placed_beside_page) {
      const std::string sound = SoundFilePath(page_folder, fields.background_sound);
      FileDetails sound_details;
      if (!sound.empty() && !fs.Examine(sound, sound_details).ok()) {
        counts.warnings.push_back("The background sound '" + fs.AbsolutePath(sound) +
                                  "' was not found: the page has no sound player.");
        table_fields.background_sound.clear();
      }
    }
    auto table_layout =
        std::make_unique<TableLayout>(table_fields, now, fs.AbsolutePath(page_folder),
                                      thumbnail_folder_name + "/", text, control.link_health);
    table = table_layout.get();
    if (keeps_index) table->KeepNameIndex(PercentEncoded(index_name, /*keep_colon=*/false));
    layout = std::move(table_layout);
  } else {
    auto classic_layout = std::make_unique<ClassicLayout>(fields, now, text);
    classic = classic_layout.get();
    layout = std::move(classic_layout);
  }
  PageSetWriter writer(fs, *layout, text, names, count, per_page, is_picture);
  if (Status status = writer.Start(); !status.ok()) return status;
  if (thumbnailer != nullptr) {
    // A start folder that cannot be resolved fails the walk with its reason.
    ThumbnailStage::StartFolder start{fields.start_path, {}};
    if (!fs.RealPath(fields.start_path, start.resolved).ok()) start.resolved.clear();
    ThumbnailStage stage(*thumbnailer, writer, counts, control.progress, std::move(start));
    if (Status status = tree.Walk(options, stage, counts, control.progress); !status.ok()) {
      return status;
    }
    if (Status status = stage.Finish(); !status.ok()) return status;
  } else {
    if (Status status = tree.Walk(options, writer, counts, control.progress); !status.ok()) {
      return status;
    }
  }
  if (control.cancel != nullptr && control.cancel->load()) {
    return Status::Cancelled(kCancelledMessage);
  }
  if (Status status = writer.Finish(); !status.ok()) return status;
  // The index goes in place before the pages that load it. The same index
  // as before is left as it is, time and all, so that publishing the
  // rebuild of an unchanged tree need not even read it.
  if (keeps_index) {
    const std::string script = NameIndexScript(names, count, table->NameIndexEntries());
    if (!Holds(fs, index_path, script)) {
      if (Status status = fs.WriteFileAtomically(index_path, script); !status.ok()) return status;
    }
  }
  if (Status status = writer.Commit(); !status.ok()) return status;
  counts.pages = static_cast<std::size_t>(count);
  if (classic != nullptr) WarnOfBareNames(fields, fs, page_folder, *classic, counts);

  // Pages of an earlier, longer set are not part of this one. A single page
  // is written as if there were no sets, and removes nothing.
  if (per_page > 0) {
    for (int number : earlier_pages) {
      if (!HasMark(fs, names.Path(number), PageSetMark(names, number))) continue;
      if (Status status = fs.Remove(names.Path(number)); !status.ok()) return status;
    }
    // Nor is an earlier set's index, when this one keeps none.
    if (!keeps_index && earlier_index && HasMark(fs, index_path, NameIndexMark(names))) {
      if (Status status = fs.Remove(index_path); !status.ok()) return status;
    }
  }
  return Status::Ok();
}

}  // namespace

Status BuildPages(const Fields& fields, const std::tm& now, FileSystem& fs, WalkCounts& counts,
                  const BuildControl& control) {
  Thumbnailer* thumbnailer = fields.tables ? control.thumbnailer : nullptr;
  const Status status = BuildSet(fields, now, fs, counts, control);
  if (thumbnailer != nullptr) {
    if (!status.ok()) {
      thumbnailer->DropUnfinished();
    } else if (Status removed = thumbnailer->RemoveUnused(); !removed.ok()) {
      counts.warnings.push_back(removed.message());
    }
  }
  return status;
}

Status WritePage(const Fields& fields, const std::tm& now, FileSystem& fs, AtomicFile& file,
                 WalkCounts& counts, const BuildControl& control) {
  WalkOptions options{fields.exclude, fields.local};
  options.strict = control.strict;
  options.cancel = control.cancel;
  const FolderSource folder_source(fs, fields.start_path);
  const TreeSource& tree = control.source != nullptr ? *control.source : folder_source;
  std::string text;
  ClassicLayout layout(fields, now, text);
  const PageNames names(fields.out_filename);
  PageSetWriter writer(
      fs, layout, text, names, /*count=*/1, /*per_page=*/0,
      [](std::string_view name) { return IsImageName(name); }, &file);
  if (Status status = writer.Start(); !status.ok()) return status;
  if (Status status = tree.Walk(options, writer, counts, control.progress); !status.ok()) {
    return status;
  }
  if (control.cancel != nullptr && control.cancel->load()) {
    return Status::Cancelled(kCancelledMessage);
  }
  if (Status status = writer.Finish(); !status.ok()) return status;
  if (Status status = writer.Commit(); !status.ok()) return status;
  WarnOfBareNames(fields, fs, PageFolder(names), layout, counts);
  return Status::Ok();
}

}  // namespace sylvadex
