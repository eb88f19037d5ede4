// sylvadex-cli: builds the page for a directory tree or a bookmark file
// without a window, for scripts, scheduled jobs and benchmarks.
//
// Modules: pagegen/ (markup helpers, the walker, the page builder), settings/
// (the settings file and defaults), platform/ (the file system, the program
// folder, publishing), app/ (this front end and the windowed program).

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/cli_options.h"
#include "app/terminal_line.h"
#include "links/shortcut_links.h"
#include "pages/bookmark_writer.h"
#include "core/text.h"
#include "pages/page_builder.h"
#include "os/host.h"
#include "os/console.h"
#include "os/native_file_system.h"
// What this build can do besides building pages: the build sets each to 0
// where its libraries are missing.
#if SYLVADEX_HAS_PUBLISH
#include "app/cli_publish.h"
#endif
#if SYLVADEX_HAS_BOOKMARK_INPUT
#include "bookmarks/bookmark_source.h"
#endif
#if SYLVADEX_HAS_LINK_CHECK
#include "links/link_checker.h"
#endif
#if SYLVADEX_HAS_THUMBNAILS
#include "os/thumbnail_module.h"
#endif

namespace sylvadex {
namespace {

constexpr int kExitBuilt = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitDeadLinks = 4;

// "1 folder" or "2 folders".
std::string Counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What a bookmark file holds and what was left out of it, for the summary line.
std::string BookmarkSummary(const BookmarkCounts& bookmarks, const WalkCounts& counts) {
  std::string text = Counted(bookmarks.folders, "folder", "folders") + ", " +
                     Counted(bookmarks.links, "link", "links");
  std::vector<std::string> left_out;
  if (bookmarks.not_shortcuts > 0) {
    left_out.push_back(Counted(bookmarks.not_shortcuts, "file that is not a shortcut",
                               "files that are not shortcuts"));
  }
  if (bookmarks.script_addresses > 0) {
    left_out.push_back(Counted(bookmarks.script_addresses, "address that would run script",
                               "addresses that would run script"));
  }
  if (!counts.left_out.empty()) {
    left_out.push_back(Counted(counts.left_out.size(), "folder or shortcut that could not be read",
                               "folders or shortcuts that could not be read"));
  }
  for (std::size_t i = 0; i < left_out.size(); ++i) text += (i == 0 ? "; " : ", ") + left_out[i];
  if (!left_out.empty()) text += " left out";
  return text;
}

int Run(int argc, char** argv) {
  CLI::App app{"Turns a directory tree or a bookmark file into one HTML page.", "sylvadex-cli"};
  app.set_version_flag("--version", std::string("sylvadex-cli ") + SYLVADEX_VERSION);
  CliOptions options;
  AddCliOptions(app, options);
  PublishCliOptions publish;
  AddPublishOptions(app, publish);
  try {
    // On Windows the arguments come from the UTF-16 command line, so that
    // any name survives.
    const std::vector<std::string> given = CommandLineArguments(argc, argv);
    std::vector<const char*> given_pointers;
    for (const std::string& argument : given) given_pointers.push_back(argument.c_str());
    const std::vector<std::string> arguments =
        WithEmptyValuesSplit(static_cast<int>(given_pointers.size()), given_pointers.data());
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? kExitBuilt : kExitUsage;
  }

  // Paths as the host writes them ("C:/Users/ann" is "C:\\Users\\ann" on Windows).
  for (std::optional<std::string>* path :
       {&options.start_dir, &options.bookmarks, &options.output, &options.settings_file}) {
    if (*path && **path != "-") **path = HostPathForm(std::move(**path));
  }

  // Options this build cannot carry out are refused before anything is done.
  const std::pair<bool, const char*> missing[] = {
      {publish.publish && !SYLVADEX_HAS_PUBLISH, "no publisher: --publish"},
      {options.check_links && !SYLVADEX_HAS_LINK_CHECK, "no link check: --check-links"},
      {options.bookmarks.has_value() && !SYLVADEX_HAS_BOOKMARK_INPUT,
       "no reader of bookmark files: --bookmarks"},
  };
  for (const auto& [asked, what] : missing) {
    if (asked) {
      std::cerr << "sylvadex-cli: this build has " << what << " cannot be used.\n";
      return kExitUsage;
    }
  }

  NativeFileSystem fs;
  Fields fields;
  if (Status status = ResolveFields(options, fs, ProgramFolder(), HostDefaultPlaces(), fields);
      !status.ok()) {
    std::cerr << "sylvadex-cli: " << ForTerminal(status.message()) << "\n";
    return kExitFailed;
  }

  // A bookmark file instead of a page: asked for, or chosen by an output
  // name ending in ".bookmarks.html" as in the window. The layout options
  // of the settings do not apply to it; on the command line they are bad usage.
  const bool bookmarks =
      options.format ? *options.format == "bookmarks" : IsBookmarkFileName(fields.out_filename);
  if (bookmarks && (options.tables || options.pages_of)) {
    std::cerr << "sylvadex-cli: a bookmark file has no table layout and no pages: --tables and "
                 "--pages-of cannot be used with it.\n";
    return kExitUsage;
  }
  if (bookmarks) {
    fields.tables = false;
    fields.paginate = false;
  }

  const bool to_standard_output = fields.out_filename == "-";
  if (to_standard_output && publish.publish) {
    std::cerr << "sylvadex-cli: --publish needs a page file; \"-o -\" writes the page to "
                 "standard output.\n";
    return kExitUsage;
  }
  if (to_standard_output && (fields.tables || fields.paginate)) {
    std::cerr << "sylvadex-cli: the table layout and pages of pictures write several files; "
                 "\"-o -\" writes one page to standard output.\n";
    return kExitUsage;
  }
#if SYLVADEX_HAS_PUBLISH
  if (publish.no_build) return RunPublishFromCli(publish, fields.out_filename, options.quiet);
#endif

  // A bookmark file is walked as a tree of folders and shortcuts. A start
  // path that names a file is one too, as in the window.
  // Ctrl-C, or a scheduled job being stopped, cancels the build, which
  // leaves no half-written page and the previous one as it was, and no
  // private copy of a bookmark database.
  static std::atomic<bool> cancel{false};
  RemoveUnfinishedFilesOnSignal(&cancel);

  std::unique_ptr<TreeSource> bookmark_file;
#if SYLVADEX_HAS_BOOKMARK_INPUT
  if (options.bookmarks || NamesBookmarkFile(fs, fields.start_path)) {
    if (Status opened = OpenBookmarkFile(fs, fields.start_path, bookmark_file, &cancel);
        !opened.ok()) {
      if (const int signal_number = CancellingSignal(); signal_number != 0) {
        std::cerr << "sylvadex-cli: " << kCancelledMessage << "\n";
        return 128 + signal_number;
      }
      std::cerr << "sylvadex-cli: " << ForTerminal(opened.message()) << "\n";
      return kExitFailed;
    }
  }
#endif
  // A walk that takes longer than half a second shows a live count of folders.
  TerminalLine live_count(!options.quiet && StandardErrorIsTerminal(),
                          std::chrono::milliseconds(500));
  WalkCounts counts;
  const auto progress = [&](const WalkCounts& so_far) {
    if (!live_count.Due()) return;
    std::string text = "Folders: " + std::to_string(so_far.folders);
    if (fields.tables) text += ", thumbnails: " + std::to_string(so_far.thumbnails);
    live_count.Show(text);
  };
  BuildControl control;
  control.progress = progress;
  control.cancel = &cancel;
  control.strict = options.strict;
  control.source = bookmark_file.get();
  std::unique_ptr<Thumbnailer> thumbnailer;
#if SYLVADEX_HAS_THUMBNAILS
  if (fields.tables && !to_standard_output) {
    if (Status loaded = LoadThumbnailer(ThumbnailFolder(fields.out_filename), fields.thumbnail_size,
                                        thumbnailer);
        !loaded.ok()) {
      std::cerr << "sylvadex-cli: " << ForTerminal(loaded.message()) << "\n";
      return kExitFailed;
    }
  }
#endif
  // Without a thumbnailer the table layout shows each picture itself, scaled
  // down by its style sheet.
  control.thumbnailer = thumbnailer.get();

  // The link check comes first, so that the page can show what it found.
  std::vector<ShortcutLink> links;
  LinkHealth health;
  LinkTally tally;
  std::vector<std::string> link_warnings;
#if SYLVADEX_HAS_LINK_CHECK
  if (options.check_links) {
    if (Status collected = CollectShortcutLinks(fields, fs, links, &cancel, control.source);
        !collected.ok() && CancellingSignal() == 0) {
      std::cerr << "sylvadex-cli: " << ForTerminal(collected.message()) << "\n";
      return kExitFailed;
    }
    LinkCheckRun run;
    run.recheck = options.recheck;
    if (options.cache_hours) {
      run.cache_age_seconds = static_cast<std::int64_t>(*options.cache_hours * 3600);
    }
    run.check.cancel = &cancel;
    TerminalLine checking(!options.quiet && StandardErrorIsTerminal(),
                          std::chrono::milliseconds(500));
    run.check.progress = [&checking](std::size_t done, std::size_t total) {
      if (checking.Due()) {
        checking.Show("Checking links: " + std::to_string(done) + " of " + std::to_string(total));
      }
    };
    if (CancellingSignal() == 0) health = CheckShortcutLinks(links, run, link_warnings);
    checking.Clear();
    tally = TallyLinks(links, health);
    control.link_health = &health;
  }
#endif
  Status status = Status::Ok();
  BookmarkCounts bookmark_counts;
  if (bookmarks) {
    status = to_standard_output ? WriteBookmarks(fields, fs, *StandardOutputFile(), counts, control,
                                                 &bookmark_counts)
                                : BuildBookmarks(fields, fs, counts, control, &bookmark_counts);
  } else if (to_standard_output) {
    status = WritePage(fields, LocalNow(), fs, *StandardOutputFile(), counts, control);
  } else {
    status = BuildPages(fields, LocalNow(), fs, counts, control);
  }
  live_count.Clear();
  if (const int signal_number = CancellingSignal(); signal_number != 0) {
    std::cerr << "sylvadex-cli: " << kCancelledMessage << "\n";
    return 128 + signal_number;
  }
  if (!status.ok()) {
    std::cerr << "sylvadex-cli: " << ForTerminal(status.message()) << "\n";
    return kExitFailed;
  }
  if (!to_standard_output && !bookmarks) {
    if (Status placed = PlaceBackgroundBesidePage(fields.background_pic, fields.out_filename);
        !placed.ok()) {
      std::cerr << "sylvadex-cli: warning: " << ForTerminal(placed.message()) << "\n";
    }
  }
  for (const std::string& reason : counts.left_out) {
    std::cerr << "sylvadex-cli: left out: " << ForTerminal(reason) << "\n";
  }
  for (const std::string& warning : counts.warnings) {
    std::cerr << "sylvadex-cli: warning: " << ForTerminal(warning) << "\n";
  }
  if (options.check_links) {
    if (!to_standard_output) {
      if (Status written = WriteLinkReport(fs, fields.out_filename, links, health); !written.ok()) {
        link_warnings.push_back(written.message());
      }
    }
    for (const std::string& warning : link_warnings) {
      std::cerr << "sylvadex-cli: warning: " << ForTerminal(warning) << "\n";
    }
    if (!options.quiet) std::cerr << LinkSummary(tally) << "\n";
  }
  const int success = options.fail_on_dead && tally.dead > 0 ? kExitDeadLinks : kExitBuilt;
  if (!options.quiet && bookmarks) {
    // With the file on standard output, the summary goes with the messages.
    (to_standard_output ? std::cerr : std::cout)
        << "Bookmarks written: "
        << (to_standard_output ? std::string("standard output")
                               : ForTerminal(ResolvedPath(fields.out_filename)))
        << " (" << BookmarkSummary(bookmark_counts, counts) << ")\n";
  } else if (!options.quiet) {
    // With the page on standard output, the summary goes with the messages.
    std::ostream& summary = to_standard_output ? std::cerr : std::cout;
    summary << "Page written: "
            << (to_standard_output ? std::string("standard output")
                                   : ForTerminal(ResolvedPath(fields.out_filename)))
            << " (" << counts.folders << (counts.folders == 1 ? " folder, " : " folders, ")
            << counts.links << (counts.links == 1 ? " link, " : " links, ") << counts.pictures
            << (counts.pictures == 1 ? " picture" : " pictures");
    if (counts.pages > 1) summary << ", " << counts.pages << " pages";
    if (!counts.left_out.empty()) summary << "; " << counts.left_out.size() << " left out";
    summary << ")\n";
  }
#if SYLVADEX_HAS_PUBLISH
  if (publish.publish) {
    const int published = RunPublishFromCli(publish, fields.out_filename, options.quiet);
    if (published != kExitBuilt) return published;
  }
#endif
  return success;
}

}  // namespace
}  // namespace sylvadex

int main(int argc, char** argv) {
  sylvadex::PrepareConsole();
  return sylvadex::Run(argc, argv);
}
