#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/status.h"
#include "core/thumbnailer.h"
#include "jobs/progress.h"
#include "jobs/resolve.h"
#include "links/link_health.h"
#include "links/shortcut_links.h"
#include "pages/bookmark_writer.h"
#include "walk/tree_source.h"
#include "walk/walker.h"

namespace sylvadex {

// What a link check found, for the page, the report beside it and the
// front end's summary.
struct LinkCheckReport {
  std::vector<ShortcutLink> links;
  LinkHealth health;
  // The check's warnings (a cache that could not be used), then a report
  // that could not be written.
  std::vector<std::string> warnings;
  bool report_written = false;
  std::string report_path;  // where it was written (LinkReportPath of the page)
};

// Makes the table layout's thumbnailer: thumbnails of `size` pixels kept in
// `folder`. Ok with nothing made means the build goes without one (the
// table layout then shows each picture itself, scaled down by its style
// sheet); a failure stops the build before it starts.
using ThumbnailerSource =
    std::function<Status(const std::string& folder, int size, std::unique_ptr<Thumbnailer>& made)>;

// Checks the links of the tree `tree` (null: the folder tree at the start
// path) that the page for `build` lists (see CheckLinks in
// jobs/check_links.h, which needs libcurl).
using LinkCheckJob = std::function<Status(const ResolvedBuild& build, const TreeSource* tree,
                                          JobProgress& progress, LinkCheckReport& report)>;

// The platform's services a build uses.
struct BuildServices {
  explicit BuildServices(FileSystem& file_system) : fs(file_system) {}
  FileSystem& fs;                  // must allow use from the walk's threads
  ThumbnailerSource thumbnailers;  // empty: the table layout goes without thumbnails
  LinkCheckJob check_links;        // empty: a build that asks for a link check cannot make one
  // Where the page goes with ResolvedBuild::to_standard_output.
  AtomicFile* standard_output = nullptr;
  // Told the page's path once when another build of the same page set is
  // running, before this one waits for it to finish; empty: this build
  // fails at once instead (an unattended build).
  std::function<void(const std::string& page)> wait_for_other_build;
};

// The lock file of the page set whose first page is `out_filename`: hidden,
// beside the page (".index.html.sylvadex-lock"). While a build holds it, no
// other build writes the pages, the thumbnails or the link report of the set.
std::string PageSetLockPath(const std::string& out_filename);

// What a build wrote and what the user should know about it.
struct BuildReport {
  WalkCounts counts;
  BookmarkCounts bookmarks;  // with ResolvedBuild::bookmark_file
  // The page's path made absolute (empty on standard output).
  std::string page_path;
  // The default background or sound that could not be put beside the page,
  // one message each (the page itself is fine).
  std::vector<std::string> beside_page_warnings;
  bool links_checked = false;
  LinkCheckReport links;
};

// Whether the build's link check ran and found a dead link.
bool FoundDeadLinks(const BuildReport& report);

// Opens the tree that a build of `build` walks: when the start path names a
// bookmark file (or was given as one), `bookmark_tree` is set to the source
// that tells that file's bookmarks as walk events, titles exactly as the file
// has them; otherwise it is left null, and the build walks the folder tree at
// the start path through `fs`.
Status OpenTree(FileSystem& fs, const ResolvedBuild& build, const std::atomic<bool>* cancel,
                std::unique_ptr<TreeSource>& bookmark_tree);

// Builds what `build` asks for: the page or set of pages in their layout
// (thumbnails from services.thumbnailers for the table layout), or the
// bookmark file, to the output file or to standard output; with a link
// check first, whose report goes beside the page. A page written to a file
// gets the default background and sound beside it (PlaceShippedFileBesidePage). A
// failed or cancelled build changes none of the files of the last one.
// A build to a file holds the lock of its page set (PageSetLockPath) from
// start to end; when another build holds it, this one waits for it
// (services.wait_for_other_build) or fails at once with a failure of kind
// kInTheWay ("Another build of '<page>' is running.").
Status Build(const ResolvedBuild& build, const std::tm& now, BuildServices& services,
             JobProgress& progress, BuildReport& report);

// A page whose background picture or sound is a bare file name
// ("aged-paper.jpg" and "Cursum3.mid", the defaults) looks for it beside the
// page. When the page's folder has none, a
// copy of the one that ships with the program (FindDataFile) is put there; a
// file of that name already there is never replaced. A name the program does
// not ship is the user's own and is left to them, and so is a name with a
// folder in it (or, on Windows, a drive). A failed copy is returned for the
// caller to report as a warning: the page itself is fine.
Status PlaceShippedFileBesidePage(const std::string& name, const std::string& out_filename);

}  // namespace sylvadex
