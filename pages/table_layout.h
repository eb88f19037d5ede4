#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"
#include "core/fields.h"
#include "pages/layout.h"
#include "links/link_health.h"
#include "walk/walk_events.h"

namespace sylvadex {

// The modern layout: an HTML5 page with one embedded style sheet and a small
// inline script, readable on a phone and in a dark colour scheme.
//
// Each folder is a collapsible section (<details>) whose summary holds its
// name as on disk and what it holds ("3 files, 2 pictures"); subfolders nest
// inside their parent's section. A folder's files and shortcuts make one data
// table (name, size, modification time; for a shortcut, the address's host),
// and its pictures follow the table as a grid of thumbnails that link to the
// pictures. A picture without a thumbnail is shown in the grid as itself,
// scaled down by the style sheet.
//
// File links are paths relative to the page folder, so the page works
// wherever the tree and the page are opened from, or "file://" addresses
// when fields.local is set. Names from the disk and shortcuts are escaped,
// and so is the title: this layout takes no markup from the user. The
// background picture and sound are percent-encoded. A shortcut address that
// would run script (javascript:, vbscript:, data:) is listed but not linked.
// Modification times are shown in the local time zone, with its offset in
// the machine-readable form.
//
// A folder's picture grid is held until its last item has come, since the
// items of the table and of the grid arrive mixed in name order.
//
// A filter box, shown only when the script runs, hides the rows and pictures
// whose names do not contain the typed text and the sections left with
// nothing to show; a folder whose name contains it shows with all it holds.
// Case and accents do not count ("zurich" finds "Zürich"). When nothing is
// left the box says so, and clearing it gives the folders back the open or
// closed state they had before. In a set of pages, the pages share an index
// of their names (see name_index.h), and the box lists the matches on the
// other pages as links to them. Without the script the page is complete as
// it is.
//
// With the results of a link check, each shortcut row says how its address
// fared: a badge after the host with the status in words ("ok", "moved",
// "dead", "unverified", "not checked"), its code ("404", "timed out") as the
// badge's title, and for a moved link its new address, linked under the same
// rule as the shortcut's own. An address the results do not hold was not
// checked and says so. The badge sits outside the name cell, so the filter
// still matches names only. Without results the page has no trace of them.
class TableLayout final : public Layout {
 public:
  // `page_folder`: the absolute folder the page sits in.
  // `thumbnail_folder`: the thumbnail folder's path relative to the page
  // folder, ending in "/" ("photos_files/"), as on disk: it is percent-encoded
  // here.
  // `out`: the buffer the sections are appended to.
  // `link_health`: the link check's results by address, or null when no
  // check was made; it must outlive the layout.
  TableLayout(const Fields& fields, const std::tm& now, std::string page_folder,
              std::string thumbnail_folder, std::string& out,
              const LinkHealth* link_health = nullptr);

  // Makes the pages share the name index at `href` (percent-encoded,
  // relative to the pages): each page loads it, and its rows, pictures and
  // folders get the anchor ids the index links to. For a set of more than
  // one page, before its first page.
  void KeepNameIndex(std::string href);
  // The index's entries so far, for NameIndexScript.
  const std::string& NameIndexEntries() const { return body_.index_entries(); }

  std::string Head(const PageInfo& page) override;
  WalkSink& Body() override { return body_; }
  std::string Tail(const PageInfo& page) override;

 private:
  // The sections' writer.
  class Sections final : public WalkSink {
   public:
    Sections(const TableLayout& layout, std::string& out) : layout_(layout), out_(out) {}

    Status BeginFolder(const FolderEvent& folder) override;
    Status Item(const ItemEvent& item) override;
    Status EndFolder() override;

    // The name index: whether it is kept, and the page being written.
    void KeepNameIndex() { indexed_ = true; }
    bool indexed() const { return indexed_; }
    void SetPage(int number) { page_ = number; }
    const std::string& index_entries() const { return index_entries_; }

   private:
    // A folder's section on this page. Its rows and pictures wait here until
    // the section's items are all in, so that the summary above them counts
    // what they show.
    struct Open {
      FolderEvent folder;
      bool summary_written = false;
      std::string rows;     // the table's rows
      std::string figures;  // the picture grid, written after the table
      std::size_t files = 0, pictures = 0, shortcuts = 0;
    };

    void WriteSummary(Open& section, bool with_path);
    // Writes the section's summary, when not yet written, and the items it
    // holds; `with_path` as for WriteSummary.
    void FinishItems(Open& section, bool with_path);
    void AppendFileRow(std::string& rows, const ItemEvent& item);
    void AppendShortcutRows(std::string& rows, const ItemEvent& item);
    void AppendLinkStatus(std::string& text, const std::string& address);
    void AppendFigure(std::string& text, const ItemEvent& item);
    // A modification time, nanoseconds since 1970, as a <time> element.
    void AppendModified(std::string& text, std::int64_t nanoseconds);
    // With the name index: the next anchor's id attribute, " id="n12"", and
    // its entry in the index. Nothing without it.
    void AppendAnchor(std::string& text, char kind, std::string_view name, std::string_view host);

    const TableLayout& layout_;
    std::string& out_;
    std::vector<Open> open_;
    // The last modification time written, in whole seconds, and its text.
    bool modified_known_ = false;
    std::int64_t modified_seconds_ = 0;
    std::string modified_text_;
    bool indexed_ = false;
    int page_ = 1;
    std::uint64_t anchors_ = 0;  // anchor ids given so far
    std::string index_entries_;
  };

  void AppendFileHref(std::string& text, const std::string& absolute_path) const;
  void AppendNavigation(std::string& text, const PageInfo& page) const;

  const Fields fields_;
  const std::tm now_;
  const RelativeLinks page_links_;       // from the page folder
  const std::string thumbnail_href_;     // percent-encoded
  const LinkHealth* const link_health_;  // null: no link check was made
  std::string name_index_href_;          // empty: no name index
  Sections body_;
};

}  // namespace sylvadex
