#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "core/fields.h"
#include "pages/layout.h"

#include "core/status.h"
#include "walk/walk_events.h"
#include "walk/walker.h"

namespace sylvadex {

// Takes the page text written so far away (writes it out and clears it),
// so that the text held in memory stays small whatever the tree.
using PageDrain = std::function<Status(std::string& page_text)>;

// The sections of the classic page: for each folder a heading (its name
// with the first letter upper-case and the rest lower-case) and a bulleted
// list of its files, with the sections of its subfolders nested in the list.
// A file is a link by bare name, or by "file://" address when `local`; a
// picture is shown inline with its name under it; a shortcut gives one link
// per address, except that an address that would run script (RunsScript)
// is listed by its name without a link. A section continued from the
// previous page says so in its heading. With a `drain`, the text is handed
// over whenever it passes a megabyte.
class ClassicBody final : public WalkSink {
 public:
  ClassicBody(std::string& out, bool local, PageDrain drain = nullptr)
      : out_(out), local_(local), drain_(std::move(drain)) {}

  Status BeginFolder(const FolderEvent& folder) override;
  Status Item(const ItemEvent& item) override;
  Status EndFolder() override;

  // Whether files or pictures (linked by bare name unless `local`) were
  // listed in the start folder, and below it.
  bool files_at_start() const { return files_at_start_; }
  bool files_below_start() const { return files_below_start_; }

 private:
  void AppendTarget(const ItemEvent& item);
  Status DrainIfLarge();

  std::string& out_;
  const bool local_;
  const PageDrain drain_;
  std::size_t depth_ = 0;  // of the folder whose items come
  bool files_at_start_ = false;
  bool files_below_start_ = false;
};

// The classic page as a layout: the head, the sections and the footer as
// they always were; a set of several pages gets a centred line of page
// links under the head and above the footer.
class ClassicLayout final : public Layout {
 public:
  ClassicLayout(const Fields& fields, const std::tm& now, std::string& out,
                PageDrain drain = nullptr)
      : fields_(fields), now_(now), body_(out, fields.local, std::move(drain)) {}

  std::string Head(const PageInfo& page) override;
  WalkSink& Body() override { return body_; }
  std::string Tail(const PageInfo& page) override;
  const ClassicBody& Sections() const { return body_; }

 private:
  const Fields& fields_;
  const std::tm now_;
  ClassicBody body_;
};

// The warning for a classic page some of whose links by bare name lead
// nowhere, or empty: a bare name is found only beside the page, so files in
// subfolders are not, nor any file when the page is not in the start folder
// `start_path`. The page itself stays as it is.
std::string BareNameLinkWarning(bool local, bool page_in_start_folder, bool files_at_start,
                                bool files_below_start, const std::string& start_path);

// "< Previous 1 2 3 Next >" with links to the other pages, for a set of
// more than one page; empty otherwise.
std::string ClassicNavigation(const PageInfo& page);

// Appends the sections of `path` and every folder below it to `page_text`:
// for each folder a heading and a bulleted list of its files, with the
// sections of its subfolders nested inside the list. A subfolder or shortcut
// that cannot be read, and a shortcut that holds no address, is left out and
// noted in counts.left_out, as `find` goes on past a folder it may not
// enter; with options.strict it fails the walk instead. Local file addresses
// are built from the absolute form of `path`. With a `drain`, the text is
// handed over whenever it passes a megabyte. On failure (always when `path`
// itself cannot be listed) the message names the path and the reason, and
// the page is incomplete.
Status WalkDirectory(const std::string& path, const WalkOptions& options, FileSystem& fs,
                     std::string& page_text, WalkCounts& counts,
                     const WalkProgress& progress = nullptr, const PageDrain& drain = nullptr);

}  // namespace sylvadex
