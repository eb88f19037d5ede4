#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "core/fields.h"
#include "pages/layout.h"
#include "links/link_health.h"
#include "core/names.h"
#include "core/file_system.h"
#include "core/status.h"
#include "core/thumbnailer.h"
#include "walk/tree_source.h"
#include "walk/walker.h"

namespace sylvadex {

// Footer link targets.
inline constexpr const char* kProductHomeAddress = "http://sylvadex.example.org/";
inline constexpr const char* kAuthorHomeAddress = "http://tamberlyn.example.org/";

// "Thursday, March 20, 1997 at 10:35 AM" in English, from a broken-down local time.
std::string FormatAsOfDate(const std::tm& when);

// The page head, up to and including the empty line before the first section.
std::string PageHead(const Fields& fields, const std::tm& now);

// The credit footer and the page end, including the final line end.
std::string PageTail();

// How a build is run and watched.
struct BuildControl {
  WalkProgress progress = nullptr;            // called now and then with the counts so far
  const std::atomic<bool>* cancel = nullptr;  // once set, the build stops and changes nothing
  bool strict = false;                      // fail on what cannot be read instead of leaving it out
  Thumbnailer* thumbnailer = nullptr;       // makes the table layout's thumbnails
  const LinkHealth* link_health = nullptr;  // a link check's results, shown by the table layout
  // The tree to walk (a bookmark file's, say); null for the folder
  // fields.start_path on the build's file system.
  const TreeSource* source = nullptr;
  // The background sound is a file the program ships, put beside the page
  // once it is written: the table layout keeps its player although the file
  // is not there yet.
  bool sound_placed_beside_page = false;
};

// A comment line after the head of every page of a set after the first, by
// which a later build knows the file for one it wrote and may replace or
// remove; a file of that name without it is the user's own. The first page
// never carries it, so that a single page is the same as without pages of
// pictures. The first page's name is percent-encoded, so that no name can
// end the comment.
std::string PageSetMark(const PageNames& names, int number);

// The folder beside the page that holds its thumbnails: "photos_files" for
// "photos.html".
std::string ThumbnailFolder(const std::string& out_filename);

// Builds the page, or with fields.paginate the set of pages, in the layout
// the fields choose, and writes them in place of the previous build's. A
// failed or cancelled build leaves every file of the previous build as it
// was; a successful set of pages removes the pages of an earlier, longer set
// that it no longer needs. Pages after the first carry a mark, and only a
// file with its mark is removed: one of the same name ("photos-7.html")
// without it is the user's, left alone and listed like any other file. The
// temporaries of the set's pages that a killed build left beside them are
// removed once they are an hour old.
Status BuildPages(const Fields& fields, const std::tm& now, FileSystem& fs, WalkCounts& counts,
                  const BuildControl& control);

// Builds the classic page, as one page whatever the fields say of the
// layout and pages, into `file` as it goes (standard output, say), and
// commits it once complete. Once control.cancel is set the walk stops and
// the page is not committed. What could not be read is left out and listed
// in counts.left_out, or with control.strict fails the build.
Status WritePage(const Fields& fields, const std::tm& now, FileSystem& fs, AtomicFile& file,
                 WalkCounts& counts, const BuildControl& control);

}  // namespace sylvadex
