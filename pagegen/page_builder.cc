/*
 * Assembles a page from head, folder sections and tail, either in a string or in an output file.
 * BuildPageText keeps the whole text in memory, while BuildPage opens an atomic file and WritePage
 * passes a drain that moves text into it during the walk. Both ways share BuildInto, so the markup
 * is produced in one place. A failed step returns at once, and the file is committed only after
 * the last append succeeds.
 */
#include "pagegen/page_builder.h"

#include <array>

#include "pagegen/html_text.h"
#include "pagegen/markup.h"

namespace sylvadex {
namespace {

constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",
                                                 "May",     "June",     "July",      "August",
                                                 "September", "October", "November", "December"};

}  // namespace

// The clock has twelve hours: hour 0 gives 12 AM, hour 12 gives 12 PM, and hour 13 with minute 5
// gives 1:05 PM. The remainders keep the day and month indexes inside their tables.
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

namespace {

// Appends to page_text without clearing it first. When the walk fails, the head and the sections
// written so far are left without a tail, so a caller must not use the text as a finished page.
Status BuildInto(const Fields& fields, const std::tm& now, FileSystem& fs, std::string& page_text,
                 WalkCounts& counts, const WalkProgress& progress, const PageDrain& drain,
                 bool strict) {
  page_text += PageHead(fields, now);
  // The two values fill exclude and local by position, so this line depends on the member order of
  // WalkOptions; threads stays 0, which picks one per processor.
  WalkOptions options{fields.exclude, fields.local};
  options.strict = strict;
  if (Status status =
          WalkDirectory(fields.start_path, options, fs, page_text, counts, progress, drain);
      !status.ok()) {
    return status;
  }
  page_text += PageTail();
  return Status::Ok();
}

}  // namespace

Status BuildPageText(const Fields& fields, const std::tm& now, FileSystem& fs,
                     std::string& page_text, WalkCounts& counts, const WalkProgress& progress) {
  page_text.clear();
  return BuildInto(fields, now, fs, page_text, counts, progress, nullptr, /*strict=*/false);
}

Status BuildPage(const Fields& fields, const std::tm& now, FileSystem& fs, WalkCounts& counts,
                 const WalkProgress& progress, bool strict) {
  if (fields.out_filename.empty()) return Status::Failure("No output file was given.");
  // The page goes out as it is built, into a temporary file that replaces
  // the old page only once all of it is written.
  std::unique_ptr<AtomicFile> file;
  if (Status status = fs.CreateFileAtomically(fields.out_filename, file); !status.ok()) {
    return status;
  }
  return WritePage(fields, now, fs, *file, counts, progress, strict);
}

// "out/page.html" gives "out/page_files". Only the last dot cuts, so "a.b.html" gives "a.b_files",
// and a leading dot belongs to the name, so ".page" gives ".page_files".
std::string ThumbnailFolder(const std::string& out_filename) {
  const std::string name = FileNamePart(out_filename);
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  return DirectoryPart(out_filename) + stem + "_files";
}

Status BuildPages(const Fields& fields, const std::tm& now, FileSystem& fs, WalkCounts& counts,
                  const BuildControl& control) {
  // The classic single page until the layouts and pagination are in.
  return BuildPage(fields, now, fs, counts, control.progress, control.strict);
}

Status WritePage(const Fields& fields, const std::tm& now, FileSystem& fs, AtomicFile& file,
                 WalkCounts& counts, const WalkProgress& progress, bool strict) {
  std::string page_text;
  // The text must be cleared here, because the walk goes on appending to the same string and
  // whatever stayed in it would be written again by the next append.
  const PageDrain drain = [&](std::string& text) {
    Status status = file.Append(text);
    text.clear();
    return status;
  };
  if (Status status = BuildInto(fields, now, fs, page_text, counts, progress, drain, strict);
      !status.ok()) {
    return status;
  }
  // The walk drains only once a megabyte has gathered, so the last stretch and the tail are still
  // in memory here. Commit must come after this append, or the new page would replace the old one
  // without its end.
  if (Status status = file.Append(page_text); !status.ok()) return status;
  return file.Commit();
}

}  // namespace sylvadex
