/*
 * Turns a walk's events into the classic page's nested lists and puts the head, page links and
 * footer around them. Each event appends to one string held by reference: a folder's start opens a
 * list, its items fill it and its end closes it, so starts and ends must pair. After an item or a
 * folder's end, text that has reached the threshold goes to the drain, if there is one. Whatever
 * remains when the walk ends stays in the string for the caller to write.
 */
#include "pages/classic_layout.h"

#include "core/address.h"
#include "core/percent.h"
#include "pages/html_text.h"
#include "core/text.h"
#include "pages/markup.h"
#include "pages/page_builder.h"
#include "shortcuts/shortcut.h"

namespace sylvadex {
namespace {

constexpr std::size_t kDrainSize = 1 << 20;

}  // namespace

Status ClassicBody::BeginFolder(const FolderEvent& folder) {
  // EndFolder does not restore the depth, so the flags set in Item rely on a folder's items coming
  // before its subfolders.
  depth_ = folder.depth;
  out_.append(TabChar).append("<H3>");
  AppendEscapedText(out_, Capitalize(folder.name));
  if (folder.continued) out_.append(" (continued)");
  out_.append("</H3>").append(CrLf).append(TabChar).append("<UL>").append(CrLf);
  return Status::Ok();
}

Status ClassicBody::Item(const ItemEvent& item) {
  // Shortcuts set no flag: they link to their own addresses, so where the page sits cannot break
  // them.
  if (item.kind != ItemKind::kShortcut) (depth_ == 0 ? files_at_start_ : files_below_start_) = true;
  switch (item.kind) {
    case ItemKind::kPicture:
      out_.append("<LI><IMG SRC=\"");
      AppendTarget(item);
      out_.append("\"><BR>");
      AppendEscapedText(out_, item.name);
      out_.append("</LI>").append(ItemBreak);
      break;
    case ItemKind::kFile:
      out_.append("<LI><A HREF = \"");
      AppendTarget(item);
      out_.append("\">");
      AppendEscapedText(out_, item.name);
      out_.append("</a></LI>").append(ItemBreak);
      break;
    case ItemKind::kShortcut: {
      if (item.addresses.empty()) break;
      const std::string display = EscapedText(ShortcutLinkText(item.title, item.name));
      for (const std::string& address : item.addresses) {
        // An address that would run script in the page's origin (a shortcut
        // or bookmark file may come from anyone) is shown but not followed.
        if (RunsScript(address)) {
          out_.append("<LI>").append(display).append("</LI>").append(ItemBreak);
          continue;
        }
        out_.append("<LI><A HREF = \"");
        AppendEscapedText(out_, address);
        out_.append("\">").append(display).append("</a></LI>").append(ItemBreak);
      }
      break;
    }
  }
  return DrainIfLarge();
}

Status ClassicBody::EndFolder() {
  out_.append(TabChar).append("</UL>").append(CrLf2);
  return DrainIfLarge();
}

// The file's address: its bare name, or "file://" and its absolute path
// with the host separator written as "/".
void ClassicBody::AppendTarget(const ItemEvent& item) {
  if (!local_) {
    AppendPercentEncoded(out_, item.name, /*keep_colon=*/false);
    return;
  }
  out_.append("file://");
  AppendPercentEncoded(out_, FileAddressPath(item.absolute_path), /*keep_colon=*/true);
}

std::string ClassicNavigation(const PageInfo& page) {
  if (page.count <= 1) return "";
  // Pages count from 1 and hrefs from 0, so page 2 reads hrefs[1]; the index is unchecked, so
  // hrefs needs an entry for every page. On page 1 of 3 the line is a bold 1, links 2 and 3, then
  // Next, with no Previous.
  const auto href = [&](int number) { return page.hrefs[static_cast<std::size_t>(number - 1)]; };
  std::string nav(TabChar);
  nav.append("<CENTER>");
  if (page.number > 1) nav.append(MakeLink("&lt; Previous", href(page.number - 1))).append(" ");
  for (int number = 1; number <= page.count; ++number) {
    if (number > 1) nav.append(" ");
    nav.append(number == page.number ? WrapTag("B", std::to_string(number))
                                     : MakeLink(std::to_string(number), href(number)));
  }
  if (page.number < page.count)
    nav.append(" ").append(MakeLink("Next &gt;", href(page.number + 1)));
  nav.append("</CENTER>").append(CrLf);
  return nav;
}

std::string ClassicLayout::Head(const PageInfo& page) {
  std::string head = PageHead(fields_, now_);
  if (page.count > 1) head.append(ClassicNavigation(page)).append("<BR>").append(CrLf2);
  return head;
}

std::string ClassicLayout::Tail(const PageInfo& page) {
  return ClassicNavigation(page) + PageTail();
}

Status ClassicBody::DrainIfLarge() {
  // The drain has to empty the string, or it would be called again at each later item; its failure
  // becomes the event's own status.
  if (drain_ && out_.size() >= kDrainSize) return drain_(out_);
  return Status::Ok();
}

Status WalkDirectory(const std::string& path, const WalkOptions& options, FileSystem& fs,
                     std::string& page_text, WalkCounts& counts, const WalkProgress& progress,
                     const PageDrain& drain) {
  ClassicBody body(page_text, options.local, drain);
  return Walk(path, options, fs, body, counts, progress);
}

// The order of the tests matters: with the page outside the start folder every bare name fails, so
// that case comes before the one for subfolders alone.
std::string BareNameLinkWarning(bool local, bool page_in_start_folder, bool files_at_start,
                                bool files_below_start, const std::string& start_path) {
  if (local) return {};
  if (!page_in_start_folder && (files_at_start || files_below_start)) {
    return "The page is not in the folder it lists ('" + start_path +
           "'), and files are linked by name only, so their links lead nowhere; use the table "
           "layout or Local file references.";
  }
  if (files_below_start) {
    return "Files in subfolders are linked by name only; use the table layout or Local file "
           "references.";
  }
  return {};
}

}  // namespace sylvadex
