// Where things live: README.md, Architecture.
//
// sylvadex-cli: builds the page for a directory tree or a bookmark file
// without a window, for scripts, scheduled jobs and benchmarks. This file
// reads the command line, runs the jobs (jobs/) and shows their outcome.

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/cli_options.h"
#include "app/terminal_line.h"
#include "core/text.h"
#include "jobs/build.h"
#include "jobs/exit_code.h"
#include "jobs/resolve.h"
#include "os/console.h"
#include "os/host.h"
#include "os/native_file_system.h"
// What this build can do besides building pages: the build sets each to 0
// where its libraries are missing.
#if SYLVADEX_HAS_PUBLISH
#include "app/cli_publish.h"
#endif
#if SYLVADEX_HAS_LINK_CHECK
#include "jobs/check_links.h"
#include "jobs/update_moved.h"
#endif
#if SYLVADEX_HAS_THUMBNAILS
#include "thumbnails/system_thumbnailer.h"
#endif

namespace sylvadex {
namespace {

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

// The build's progress on the terminal: a walk that takes longer than half
// a second shows a live count of folders (and thumbnails), the link check
// how many addresses it has settled.
class TerminalProgress final : public JobProgress {
 public:
  TerminalProgress(bool shown, bool thumbnails, const std::atomic<bool>* cancel)
      : shown_(shown),
        thumbnails_(thumbnails),
        cancel_(cancel),
        line_(shown, std::chrono::milliseconds(500)) {}

  const std::atomic<bool>* cancel() const override { return cancel_; }
  void Walked(const WalkCounts& so_far) override {
    if (!line_.Due()) return;
    std::string text = "Folders: " + std::to_string(so_far.folders);
    if (thumbnails_) text += ", thumbnails: " + std::to_string(so_far.thumbnails);
    line_.Show(text);
  }
  void CheckingLinks(std::size_t done, std::size_t total) override {
    if (checking_ == nullptr) {
      checking_ = std::make_unique<TerminalLine>(shown_, std::chrono::milliseconds(500));
    }
    if (checking_->Due()) {
      checking_->Show("Checking links: " + std::to_string(done) + " of " + std::to_string(total));
    }
  }
  void LinksChecked() override { checking_.reset(); }
  void Clear() {
    checking_.reset();
    line_.Clear();
  }

 private:
  const bool shown_;
  const bool thumbnails_;
  const std::atomic<bool>* const cancel_;
  TerminalLine line_;
  std::unique_ptr<TerminalLine> checking_;  // while the links are checked
};

// What the build left out and warns of, the dead links when they fail the
// run (fail_on_dead), then the summary line (unless quiet).
void ShowBuilt(const ResolvedBuild& build, const BuildReport& report, bool quiet,
               bool fail_on_dead) {
  const Fields& fields = build.fields;
  const WalkCounts& counts = report.counts;
  for (const std::string& warning : report.beside_page_warnings) {
    std::cerr << "sylvadex-cli: warning: " << ForTerminal(warning) << "\n";
  }
  for (const std::string& reason : counts.left_out) {
    std::cerr << "sylvadex-cli: left out: " << ForTerminal(reason) << "\n";
  }
  for (const std::string& warning : counts.warnings) {
    std::cerr << "sylvadex-cli: warning: " << ForTerminal(warning) << "\n";
  }
  if (report.links_checked) {
    for (const std::string& warning : report.links.warnings) {
      std::cerr << "sylvadex-cli: warning: " << ForTerminal(warning) << "\n";
    }
    // The links that make --fail-on-dead fail, quiet or not: a scheduled
    // run's log then says what to mend.
    if (fail_on_dead) {
      const std::string page = build.to_standard_output ? std::string("standard output")
                                                        : ResolvedPath(fields.out_filename);
      for (const std::string& line : DeadLinkLines(report.links.links, report.links.health, page)) {
        std::cerr << "sylvadex-cli: " << ForTerminal(line) << "\n";
      }
    }
    if (!quiet)
      std::cerr << LinkSummary(TallyLinks(report.links.links, report.links.health)) << "\n";
  }
  if (quiet) return;
  // With the file on standard output, the summary goes with the messages.
  std::ostream& summary = build.to_standard_output ? std::cerr : std::cout;
  const std::string where = build.to_standard_output
                                ? std::string("standard output")
                                : ForTerminal(ResolvedPath(fields.out_filename));
  if (build.bookmark_file) {
    summary << "Bookmarks written: " << where << " (" << BookmarkSummary(report.bookmarks, counts)
            << ")\n";
    return;
  }
  summary << "Page written: " << where << " (" << counts.folders
          << (counts.folders == 1 ? " folder, " : " folders, ") << counts.links
          << (counts.links == 1 ? " link, " : " links, ") << counts.pictures
          << (counts.pictures == 1 ? " picture" : " pictures");
  if (counts.pages > 1) summary << ", " << counts.pages << " pages";
  if (!counts.left_out.empty()) summary << "; " << counts.left_out.size() << " left out";
  summary << ")\n";
}

int Run(int argc, char** argv) {
  // What this build can do: --help lists only that, and the rest is refused.
  constexpr CliAbilities can{SYLVADEX_HAS_PUBLISH != 0, SYLVADEX_HAS_LINK_CHECK != 0,
                             SYLVADEX_HAS_BOOKMARK_INPUT != 0, SYLVADEX_HAS_THUMBNAILS != 0,
                             SYLVADEX_HAS_HTML_AND_PLACES_BOOKMARKS != 0};
  CLI::App app{CliDescription(can), "sylvadex-cli"};
  app.set_version_flag("--version", std::string("sylvadex-cli ") + SYLVADEX_VERSION);
  CliOptions options;
  AddCliOptions(app, options, can);
  PublishCliOptions publish;
  AddPublishOptions(app, publish, can);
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
    // --help and --version end here too, with status 0.
    return app.exit(e) == 0 ? kExitOk : ExitCode(Status::Failure(StatusKind::kUsage, e.what()));
  }

  // Paths as the host writes them ("C:/Users/ann" is "C:\\Users\\ann" on Windows).
  for (std::optional<std::string>* path :
       {&options.start_dir, &options.bookmarks, &options.output, &options.settings_file}) {
    if (*path && **path != "-") **path = HostPathForm(std::move(**path));
  }

  // Options this build cannot carry out are refused before anything is done.
  if (const std::string refused = RefusedOption(options, publish, can); !refused.empty()) {
    std::cerr << "sylvadex-cli: this build has " << refused << " cannot be used.\n";
    return ExitCode(Status::Failure(StatusKind::kUsage, refused));
  }

#if SYLVADEX_HAS_PUBLISH
  // Fills the keyring for later publishing: no settings, no build.
  if (publish.store_password) return RunStorePasswordFromCli(publish);
#endif

  NativeFileSystem fs;
  ResolvedBuild build;
  if (Status resolved =
          ResolveCommandLineBuild(options, publish.publish, fs,
                                  FindProgramFolders().settings_source, HostDefaultPlaces(), build);
      !resolved.ok()) {
    std::cerr << "sylvadex-cli: " << ForTerminal(resolved.message()) << "\n";
    return ExitCode(resolved);
  }
  const Fields& fields = build.fields;
  publish.options_ca_file = build.options_ca_file;
#if SYLVADEX_HAS_LINK_CHECK
  // Refused before the build: a bookmark file's links are the browser's.
  if (options.update_moved) {
    if (Status can_update = CanUpdateMoved(fs, build); !can_update.ok()) {
      std::cerr << "sylvadex-cli: " << ForTerminal(can_update.message()) << "\n";
      return ExitCode(can_update);
    }
  }
#endif
#if SYLVADEX_HAS_PUBLISH
  if (publish.no_build) return RunPublishFromCli(publish, fields.out_filename, options.quiet);
#endif

  // Ctrl-C, or a scheduled job being stopped, cancels the build, which
  // leaves no half-written page and the previous one as it was, and no
  // private copy of a bookmark database.
  static std::atomic<bool> cancel{false};
  RemoveUnfinishedFilesOnSignal(&cancel);
  TerminalProgress progress(!options.quiet && StandardErrorIsTerminal(), fields.tables, &cancel);

  BuildServices services(fs);
  // Someone at a terminal sees why nothing happens and can press Ctrl-C; a
  // build with nobody watching (a scheduled job, output to a file) must not
  // hang on another one, and fails at once. Told even with -q: a wait
  // without a word would look like a hang.
  if (StandardErrorIsTerminal()) {
    services.wait_for_other_build = [](const std::string& page) {
      std::cerr << "sylvadex-cli: waiting for another build of '" << ForTerminal(page)
                << "' to finish\n";
    };
  }
#if SYLVADEX_HAS_THUMBNAILS
  services.thumbnailers = MakeSystemThumbnailer;
#endif
#if SYLVADEX_HAS_LINK_CHECK
  services.check_links = LinkCheckWith(fs);
#endif
  std::unique_ptr<AtomicFile> standard_output;
  if (build.to_standard_output) {
    standard_output = StandardOutputFile();
    services.standard_output = standard_output.get();
  }
  BuildReport report;
  Status status = Build(build, LocalNow(), services, progress, report);
  progress.Clear();
  // Stopped by a signal: the status a shell expects of a program that signal ended.
  if (const int signal_number = CancellingSignal(); signal_number != 0) {
    std::cerr << "sylvadex-cli: " << kCancelledMessage << "\n";
    return ExitCode(Status::Cancelled(kCancelledMessage), signal_number);
  }
  if (!status.ok()) {
    std::cerr << "sylvadex-cli: " << ForTerminal(status.message()) << "\n";
    return ExitCode(status);
  }
  ShowBuilt(build, report, options.quiet, options.fail_on_dead);
#if SYLVADEX_HAS_LINK_CHECK
  if (options.update_moved && report.links_checked) {
    MovedUpdateReport moved;
    const Status updated = UpdateMovedShortcuts(fs, build, report.links, moved);
    // With the page on standard output, the list goes with the messages.
    std::ostream& list = build.to_standard_output ? std::cerr : std::cout;
    for (const MovedUpdateReport::Change& change : moved.changed) {
      if (!options.quiet) {
        list << "Updated '" << ForTerminal(change.file) << "': " << ForTerminal(change.old_address)
             << " -> " << ForTerminal(change.new_address) << "\n";
      }
    }
    for (const std::string& left : moved.left) {
      std::cerr << "sylvadex-cli: warning: " << ForTerminal(left) << "\n";
    }
    for (const std::string& failure : moved.failed) {
      std::cerr << "sylvadex-cli: " << ForTerminal(failure) << "\n";
    }
    if (!updated.ok()) return ExitCode(updated);
  }
#endif
#if SYLVADEX_HAS_PUBLISH
  if (publish.publish) {
    const int published = RunPublishFromCli(publish, fields.out_filename, options.quiet);
    if (published != kExitOk) return published;
  }
#endif
  return ExitCodeWithDeadLinks(kExitOk, options.fail_on_dead, FoundDeadLinks(report));
}

}  // namespace
}  // namespace sylvadex

int main(int argc, char** argv) {
  sylvadex::PrepareConsole();
  return sylvadex::Run(argc, argv);
}
