#include "jobs/build.h"

#include <chrono>
#include <string_view>
#include <thread>
#include <utility>

#include "core/text.h"
#include "os/host.h"
#include "pages/page_builder.h"
#if SYLVADEX_HAS_BOOKMARK_INPUT
#include "bookmarks/bookmark_source.h"
#endif

namespace sylvadex {
namespace {

// A background name with any of these is a path of the user's, not a file
// the program ships; the folder of the page ends at the last separator.
#ifdef _WIN32
constexpr std::string_view kNotInABareName = "\\/:";
constexpr std::string_view kSeparators = "\\/";
#else
constexpr std::string_view kNotInABareName = "/";
constexpr std::string_view kSeparators = "/";
#endif

// The file the program ships under `name` when the name is a bare file
// name; empty for any other name, and for a name the program does not ship.
std::string ShippedFile(const std::string& name) {
  if (name.empty() || name.find_first_of(kNotInABareName) != std::string::npos || name == "." ||
      name == "..") {
    return {};
  }
  return FindDataFile(name);
}

// How often a build waiting for another one tries the lock again, and sees
// whether it was cancelled meanwhile.
constexpr std::chrono::milliseconds kLockRetry{100};

// Takes the lock of the page set, waiting for another build that holds it
// when the front end allows, until it is let go or this build is cancelled.
Status LockPageSet(BuildServices& services, const std::string& out_filename,
                   const std::string& page, JobProgress& progress,
                   std::unique_ptr<FileLock>& lock) {
  const std::string path = PageSetLockPath(out_filename);
  bool told = false;
  for (;;) {
    const Status taken = services.fs.TryLock(path, lock);
    if (taken.ok()) return taken;
    // A lock that cannot be taken at all (the page's folder is missing or
    // read-only, or its file system keeps no locks) leaves the build as it
    // was before locks: a page it cannot write fails with the page's own
    // message, not one about a file the user never asked for.
    if (taken.kind() != StatusKind::kInTheWay) return Status::Ok();
    if (!services.wait_for_other_build) {
      return Status::Failure(StatusKind::kInTheWay, "Another build of '" + page + "' is running.");
    }
    if (!told) {
      services.wait_for_other_build(page);
      told = true;
    }
    if (progress.cancelled()) return Status::Cancelled(kCancelledMessage);
    std::this_thread::sleep_for(kLockRetry);
  }
}

}  // namespace

std::string PageSetLockPath(const std::string& out_filename) {
  return DirectoryPart(out_filename) + "." + FileNamePart(out_filename) + ".sylvadex-lock";
}

Status PlaceShippedFileBesidePage(const std::string& name, const std::string& out_filename) {
  const std::string shipped = ShippedFile(name);
  if (shipped.empty()) return Status::Ok();
  const std::size_t separator = out_filename.find_last_of(kSeparators);
  std::string folder = separator == std::string::npos ? "" : out_filename.substr(0, separator + 1);
#ifndef _WIN32
  if (folder.empty()) folder = "./";
#endif
  return CopyFileIfAbsent(shipped, folder + name);
}

bool FoundDeadLinks(const BuildReport& report) {
  return report.links_checked && TallyLinks(report.links.links, report.links.health).dead > 0;
}

// The one place where the bookmark input is wired in: a build reads a
// bookmark file here and nowhere else.
Status OpenTree(FileSystem& fs, const ResolvedBuild& build, const std::atomic<bool>* cancel,
                std::unique_ptr<TreeSource>& bookmark_tree) {
  bookmark_tree.reset();
#if SYLVADEX_HAS_BOOKMARK_INPUT
  const Fields& fields = build.fields;
  if (build.bookmark_input || NamesBookmarkFile(fs, fields.start_path)) {
    return OpenBookmarkFile(fs, fields.start_path, bookmark_tree, cancel);
  }
#else
  // Without a reader of bookmark files a start path that names a file fails
  // the walk, which names it.
  (void)fs;
  (void)build;
  (void)cancel;
#endif
  return Status::Ok();
}

Status Build(const ResolvedBuild& build, const std::tm& now, BuildServices& services,
             JobProgress& progress, BuildReport& report) {
  const Fields& fields = build.fields;
  const std::atomic<bool>* cancel = progress.cancel();
  report.page_path =
      build.to_standard_output ? std::string() : services.fs.AbsolutePath(fields.out_filename);

  // Two builds of one page set at once would each remove what the other
  // made: the second waits for the first, or gives up.
  std::unique_ptr<FileLock> lock;
  if (!build.to_standard_output) {
    if (Status locked =
            LockPageSet(services, fields.out_filename, report.page_path, progress, lock);
        !locked.ok()) {
      return locked;
    }
  }

  // Ctrl-C (or Cancel) while a bookmark database is copied leaves no copy.
  std::unique_ptr<TreeSource> bookmark_tree;
  if (Status opened = OpenTree(services.fs, build, cancel, bookmark_tree); !opened.ok()) {
    return opened;
  }

  std::unique_ptr<Thumbnailer> thumbnailer;
  if (fields.tables && !build.bookmark_file && !build.to_standard_output && services.thumbnailers) {
    if (Status made = services.thumbnailers(ThumbnailFolder(fields.out_filename),
                                            fields.thumbnail_size, thumbnailer);
        !made.ok()) {
      return made;
    }
  }
  BuildControl control;
  control.progress = [&progress](const WalkCounts& so_far) { progress.Walked(so_far); };
  control.cancel = cancel;
  control.strict = build.strict;
  control.thumbnailer = thumbnailer.get();
  control.source = bookmark_tree.get();  // null: the folder tree at the start path
  control.sound_placed_beside_page =
      !build.bookmark_file && !ShippedFile(fields.background_sound).empty();

  // The link check comes first, so that the page can show what it found.
  if (build.check_links) {
    if (!services.check_links) {
      return Status::Failure(StatusKind::kUsage, "This build of the program has no link check.");
    }
    if (Status checked = services.check_links(build, control.source, progress, report.links);
        !checked.ok()) {
      return checked;
    }
    if (progress.cancelled()) return Status::Cancelled(kCancelledMessage);
    progress.LinksChecked();
    report.links_checked = true;
    control.link_health = &report.links.health;
  }

  Status built = Status::Ok();
  if (build.bookmark_file) {
    built = build.to_standard_output
                ? WriteBookmarks(fields, services.fs, *services.standard_output, report.counts,
                                 control, &report.bookmarks)
                : BuildBookmarks(fields, services.fs, report.counts, control, &report.bookmarks);
  } else if (build.to_standard_output) {
    built = WritePage(fields, now, services.fs, *services.standard_output, report.counts, control);
  } else {
    built = BuildPages(fields, now, services.fs, report.counts, control);
  }
  if (!built.ok()) return built;
  if (build.to_standard_output) return built;

  // The page finds its default background and sound beside it, wherever it
  // was written.
  if (!build.bookmark_file) {
    for (const std::string* name : {&fields.background_pic, &fields.background_sound}) {
      if (Status placed = PlaceShippedFileBesidePage(*name, fields.out_filename); !placed.ok()) {
        report.beside_page_warnings.push_back(placed.message());
      }
    }
  }
  // The page stands without its report: a report that cannot be written is
  // a warning, naming it in full.
  if (report.links_checked) {
    if (Status written =
            WriteLinkReport(services.fs, report.page_path, report.links.links, report.links.health);
        written.ok()) {
      report.links.report_written = true;
      report.links.report_path = LinkReportPath(report.page_path);
    } else {
      report.links.warnings.push_back(written.message());
    }
  }
  return built;
}

}  // namespace sylvadex
