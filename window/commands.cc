#include "window/commands.h"

#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.h"
#include "jobs/build.h"
#include "jobs/exit_code.h"
#include "jobs/resolve.h"
#include "links/shortcut_links.h"
#include "os/host.h"
#include "window/switches.h"
#if SYLVADEX_HAS_LINK_CHECK
#include "jobs/check_links.h"
#endif

namespace sylvadex {
namespace {

// The open-file dialog of each Browse button, by index.
struct Picker {
  const char* title;
  const char* default_extension;
  const char* filter;
};
constexpr Picker kPickers[] = {
    {"Select which PICTURE to display in the background of the web page.", ".gif",
     "GIFs (*.gif)|*.gif|JPEGs (*.jpg;*.jpeg)|*.jpg;*.jpeg|All files (*.*)|*.*"},
    {"Select which MIDI to play in the background.", ".mid",
     "MIDI Songs (*.mid)|*.mid|WAVs  (*.wav)|*.wav|All files (*.*)|*.*"},
    {"Select where you would like the web page saved to.", ".htm",
     "Web pages (*.htm or *.html)|*.htm;*.html|Text file (*.txt)|*.txt|All files (*.*)|*.*"},
};

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The first few of `lines` under `heading`, and how many more there were;
// empty when there are none.
std::string FirstFew(const std::string& heading, const std::vector<std::string>& lines) {
  constexpr std::size_t kShown = 5;
  if (lines.empty()) return "";
  std::string report = "\r\r" + heading;
  for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) report += "\r" + lines[i];
  if (lines.size() > kShown) report += "\rand " + std::to_string(lines.size() - kShown) + " more.";
  return report;
}

// What a build left out and what it warns of, for its result message.
std::string LeftOutAndWarnings(const WalkCounts& counts) {
  const std::size_t left_out = counts.left_out.size();
  const std::size_t warnings = counts.warnings.size();
  return FirstFew(left_out == 1 ? "One folder or shortcut could not be read and was left out:"
                                : std::to_string(left_out) +
                                      " folders or shortcuts could not be read and were left out:",
                  counts.left_out) +
         FirstFew(warnings == 1 ? "One warning:" : std::to_string(warnings) + " warnings:",
                  counts.warnings);
}

// Whether `text` holds a web address, which the browser opens without a
// file behind it.
bool HoldsWebAddress(std::string_view text) {
  const std::string lower = AsciiLower(text);
  return Contains(lower, "http://") || Contains(lower, "https://");
}

bool HasSeparator(std::string_view text) {
  if (Contains(text, std::string_view(&kPathSeparator, 1))) return true;
  // Windows takes "/" between names as well.
  return kPathSeparator == '\\' && Contains(text, "/");
}

}  // namespace

OpenFileRequest BrowseRequest(int index) {
  OpenFileRequest request;
  if (index < 0 || index >= static_cast<int>(std::size(kPickers))) return request;
  const Picker& picker = kPickers[index];
  request.title = picker.title;
  request.default_extension = picker.default_extension;
  request.filter = picker.filter;
  request.filter_index = 1;
  return request;
}

WindowCommands::WindowCommands(WindowServices services, WindowView& view)
    : services_(std::move(services)), view_(view), messages_(&services_.messages) {
  if (!services_.now) services_.now = LocalNow;
}

void WindowCommands::FillInitialFields() {
  // The browser the host opens pages with, rather than a path that this
  // machine need not have.
  view_.SetFieldValue(Control::kBrowserPath, services_.default_places.browser_path);
}

void WindowCommands::ChooseStartFolder() {
  const std::string start = ExpandPath(view_.FieldValue(Control::kStartPath));
  const std::string chosen = services_.file_dialogs.ChooseFolder(kChooseFolderTitle, start);
  // Cancelled: "~/Tree" stays as typed rather than becoming its expansion.
  if (chosen != start) view_.SetFieldValue(Control::kStartPath, chosen);
}

bool WindowCommands::IsFolder(const std::string& path) const {
  FileDetails details;
  return services_.file_system.Examine(path, details).ok() && details.is_folder;
}

void WindowCommands::StartUp(const std::vector<std::string>& arguments) {
  if (FindSwitches(arguments).auto_exit) messages_ = &services_.unattended_messages;
  // Build writes a relative output name against the current directory and
  // View looks for it in the work folder; this makes the two agree. When
  // the folder cannot be made or entered the current directory stays as it
  // is; a failure to make it is told, as a build there would fail.
  const Status made = MakeFolders(services_.folders.work, 0755);
  if (!made.ok()) messages_->Show(made.message());
  EnterFolder(services_.folders.work);

  Fields fields = ReadFields();
  const Status loaded =
      LoadSettings(services_.file_system, SettingsPath(services_.folders.settings_source), fields);
  if (!loaded.ok()) messages_->Show(loaded.message());
  if (NeedsDefaults(fields)) ApplyDefaults(fields, services_.default_places);
  WriteFields(fields);
  // The options file second: with the output name in place, txtFTPOutputTo
  // has followed it, and a remote name the options file keeps replaces that.
  PublishFields publish = ReadPublishFields();
  const Status options_loaded = LoadOptions(
      services_.file_system, OptionsPath(services_.folders.settings_source), fields, publish);
  if (!options_loaded.ok()) messages_->Show(options_loaded.message());
  WriteFields(fields);
  WritePublishFields(publish);

  {
    BusyPointer busy(view_);
    view_.CenterMain();
  }
  view_.Settle();
  RunSwitches(arguments);

  if (!exit_status_) view_.ShowMain();
}

void WindowCommands::RunSwitches(const std::vector<std::string>& arguments) {
  const Switches switches = FindSwitches(arguments);
  if (switches.auto_exit) messages_ = &services_.unattended_messages;
  bool all_succeeded = true;
  if (switches.auto_go) {
    startup_build_failed_ = !Build();
    all_succeeded = !startup_build_failed_;
    view_.Settle();
    view_.Settle();
  }
  if (switches.auto_put) {
    all_succeeded = AutoPut() && all_succeeded;
  }
  if (switches.auto_exit) {
    all_succeeded = SaveSettingsFile() && all_succeeded;
    // Run unattended, the link check is there to be acted on: dead links
    // end the run as they end sylvadex-cli --fail-on-dead.
    EndProgram(ExitCodeWithDeadLinks(all_succeeded ? kExitOk : kExitFailed, true,
                                     switches.auto_go && dead_links_found_));
  }
}

bool WindowCommands::Build() {
  const ResolvedBuild build = ResolveWindowBuild(ReadFields());
  const Fields& fields = build.fields;
  dead_links_found_ = false;
  BuildProgressState& progress =
      view_.OpenBuildProgress(fields.tables && !build.bookmark_file, build.check_links);

  const std::tm now = services_.now();
  BuildServices services(services_.file_system);
  if (services_.make_thumbnailer) {
    services.thumbnailers = [this](const std::string& folder, int size,
                                   std::unique_ptr<Thumbnailer>& made) {
      made = services_.make_thumbnailer(folder, size);
      return Status::Ok();
    };
  }
#if SYLVADEX_HAS_LINK_CHECK
  services.check_links = LinkCheckWith(services_.file_system);
#endif
  BuildReport report;
  // The build runs on its own thread so that the progress window keeps
  // painting and its Cancel button answers however large the tree is. The
  // progress window is modal: the rest of the program waits meanwhile.
  const Status result = view_.RunOffWindowThread(
      [&] { return sylvadex::Build(build, now, services, progress, report); },
      "The page '" + fields.out_filename + "' could not be built: ");
  view_.CloseBuildProgress();

  if (!result.ok()) {
    messages_->Show(result.message());
    view_.ShowMain();
    return false;
  }
  WalkCounts& counts = report.counts;
  counts.warnings.insert(counts.warnings.end(), report.beside_page_warnings.begin(),
                         report.beside_page_warnings.end());
  std::string link_summary;
  dead_links_found_ = FoundDeadLinks(report);
  if (report.links_checked) {
    link_summary = "\r\r" + LinkSummary(TallyLinks(report.links.links, report.links.health));
    if (report.links.report_written) link_summary += "\rLink report: " + report.links.report_path;
    counts.warnings.insert(counts.warnings.end(), report.links.warnings.begin(),
                           report.links.warnings.end());
  }
  services_.beeper.Beep();
  // The first line stays the same whatever was built: unattended runs and
  // their callers look for it.
  messages_->Show("Web Page built successfully.\rWritten to " + report.page_path + link_summary +
                  LeftOutAndWarnings(counts));
  // Unattended, each dead link gets a line of its own, as sylvadex-cli
  // --fail-on-dead lists them: the run's log says what to mend.
  if (unattended() && dead_links_found_) {
    for (const std::string& line :
         DeadLinkLines(report.links.links, report.links.health, report.page_path)) {
      messages_->Show(line);
    }
  }
  view_.ShowMain();
  return true;
}

// The publishing fields stay as they are, but for the remote name, which
// follows the output name back to its default.
void WindowCommands::Reset() {
  Fields fields = ReadFields();
  ApplyDefaults(fields, services_.default_places);
  ApplyOptionDefaults(fields);
  WriteFields(fields);
}

void WindowCommands::Exit() { EndProgram(SaveSettingsFile() ? 0 : 1); }

void WindowCommands::Close() {
  if (!exit_status_) EndProgram(0);
}

// Saves SYLDEX.DAT and the options file in the settings folder, made when
// missing (private: the options name the servers and logins); each file that
// cannot be written is reported, and the other is still saved.
bool WindowCommands::SaveSettingsFile() {
  const std::string& folder = services_.folders.settings;
  if (const Status made = MakeFolders(folder, 0700); !made.ok()) {
    messages_->Show(made.message());
    return false;
  }
  const Fields fields = ReadFields();
  const Status saved = SaveSettings(services_.file_system, SettingsPath(folder), fields);
  if (!saved.ok()) messages_->Show(saved.message());
  const Status options_saved =
      SaveOptions(services_.file_system, OptionsPath(folder), fields, ReadPublishFields());
  if (!options_saved.ok()) messages_->Show(options_saved.message());
  return saved.ok() && options_saved.ok();
}

void WindowCommands::EndProgram(int status) {
  exit_status_ = status;
  view_.Ended(status);
}

void WindowCommands::Browse(int index) {
  const Control field = BrowseField(index);
  if (field == Control::kNone) return;
  const std::string typed = view_.FieldValue(field);
  OpenFileRequest request = BrowseRequest(index);
  request.initial_name = ExpandPath(typed);
  const std::string chosen = services_.file_dialogs.OpenFile(request);
  // Cancelled on a name typed with "~" or blanks: the field keeps it as typed.
  if (chosen == request.initial_name && chosen != typed) return;

  // A file in the work folder itself is entered by its bare name.
  const std::string work_folder_prefix = services_.folders.work + kPathSeparator;
  if (DirectoryPart(chosen) == work_folder_prefix) {
    view_.SetFieldValue(field, FileNamePart(chosen));
  } else {
    view_.SetFieldValue(field, chosen);
  }
}

void WindowCommands::View() { ViewInBrowser(ExpandPath(view_.FieldValue(Control::kOutFilename))); }

void WindowCommands::ViewInBrowser(const std::string& target) {
  std::string problem;
  {
    BusyPointer busy(view_);
    const std::string_view trimmed = TrimSpaces(target);
    if (trimmed.empty()) return;

    // A bare name is taken to be in the work folder.
    std::string page = target;
    if (!HasSeparator(target) && !HoldsWebAddress(target)) {
      page = services_.folders.work + kPathSeparator + std::string(trimmed);
    }
    const bool page_there = HoldsWebAddress(page) || FileExists(page);

    const std::string typed_browser = ExpandPath(view_.FieldValue(Control::kBrowserPath));
    if (TrimSpaces(typed_browser).empty() && services_.launcher.OpensWithSystemProgram()) {
      // No browser named: the system opens the page with its own choice.
      if (page_there) {
        const Status opened = services_.launcher.OpenWithSystemProgram(page);
        if (!opened.ok()) problem = opened.message();
      } else {
        problem = "The file '" + target + "' does not exist.";
      }
    } else {
      // A name without a folder ("firefox") is looked for in PATH.
      const std::string browser =
          HasSeparator(typed_browser) ? typed_browser : FindProgram(typed_browser);
      if (browser.empty() || !FileExists(browser)) {
        problem = "The browser '" + typed_browser +
                  "' does not exist.\r\rPlease locate the correct one and try again.";
      } else if (page_there) {
        const Status launched = services_.launcher.Launch(browser, page);
        if (!launched.ok()) problem = launched.message();
      } else {
        problem = "The file '" + target + "' does not exist.";
      }
    }
  }
  if (!problem.empty()) messages_->Show(problem);
}

void WindowCommands::UpdateRemoteName() {
  view_.SetFieldValue(Control::kFtpOutputTo, FileNamePart(view_.FieldValue(Control::kOutFilename)));
}

Fields WindowCommands::ReadFields() const {
  Fields fields;
  fields.title = view_.FieldValue(Control::kTitle);
  fields.background_pic = view_.FieldValue(Control::kBackgroundPic);
  fields.background_sound = view_.FieldValue(Control::kBackgroundSound);
  fields.start_path = view_.FieldValue(Control::kStartPath);
  fields.exclude = view_.FieldValue(Control::kExclude);
  fields.out_filename = view_.FieldValue(Control::kOutFilename);
  fields.browser_path = view_.FieldValue(Control::kBrowserPath);
  fields.as_of = view_.Checked(Control::kAsOf);
  fields.local = view_.Checked(Control::kLocal);
  fields.tables = view_.Checked(Control::kTable);
  fields.paginate = view_.Checked(Control::kMultipage);
  fields.pictures_per_page = view_.FieldValue(Control::kPicturesPerPage);
  fields.thumbnail_size = thumbnail_size_;
  fields.check_links = check_links_;
  return fields;
}

void WindowCommands::WriteFields(const Fields& fields) {
  view_.SetFieldValue(Control::kTitle, fields.title);
  view_.SetFieldValue(Control::kBackgroundPic, fields.background_pic);
  view_.SetFieldValue(Control::kBackgroundSound, fields.background_sound);
  view_.SetFieldValue(Control::kStartPath, fields.start_path);
  view_.SetFieldValue(Control::kExclude, fields.exclude);
  view_.SetFieldValue(Control::kOutFilename, fields.out_filename);
  view_.SetFieldValue(Control::kBrowserPath, fields.browser_path);
  view_.SetChecked(Control::kAsOf, fields.as_of);
  view_.SetChecked(Control::kLocal, fields.local);
  view_.SetChecked(Control::kTable, fields.tables);
  view_.SetChecked(Control::kMultipage, fields.paginate);
  view_.SetFieldValue(Control::kPicturesPerPage, fields.pictures_per_page);
  thumbnail_size_ = fields.thumbnail_size;
  check_links_ = fields.check_links;
}

PublishFields WindowCommands::ReadPublishFields() const {
  PublishFields publish;
  publish.host = view_.FieldValue(Control::kHost);
  publish.user = view_.FieldValue(Control::kUsername);
  publish.remote_path = view_.FieldValue(Control::kRemotePath);
  publish.remote_name = view_.FieldValue(Control::kFtpOutputTo);
  publish.ca_file = ca_file_;
  return publish;
}

void WindowCommands::WritePublishFields(const PublishFields& publish) {
  view_.SetFieldValue(Control::kHost, publish.host);
  view_.SetFieldValue(Control::kUsername, publish.user);
  view_.SetFieldValue(Control::kRemotePath, publish.remote_path);
  view_.SetFieldValue(Control::kFtpOutputTo, publish.remote_name);
  ca_file_ = publish.ca_file;
}

// "-AUTOPUT" at start-up. When "-AUTOGO" ran first and its build failed, the
// old page on disk is not published.
bool WindowCommands::AutoPut() {
  if (startup_build_failed_) return false;
  return Put();
}

}  // namespace sylvadex
