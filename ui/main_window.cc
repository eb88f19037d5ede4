#include "ui/main_window.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>
#include <string_view>
#include <utility>

#include <QAction>
#include <QByteArray>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QUrl>

#include "core/text.h"
#include "jobs/build.h"
#include "jobs/check_links.h"
#include "jobs/exit_code.h"
#include "jobs/resolve.h"
#include "links/shortcut_links.h"
#include "os/host.h"
#include "ui/field_text.h"
#include "ui/switches.h"
#include "ui/window_geometry.h"
#include "ui/window_thread.h"

namespace sylvadex {
namespace {

constexpr const char* kCaption = "Quorvane's Sylvadex Junior";
constexpr int kClientWidth = 7050;  // twips
constexpr int kClientHeight = 4770;
constexpr int kLabelGap = 60;  // between a label's right edge and its field

// The two grey rules across the window: bands between two tops, at least
// kRuleWidth pixels high.
struct Rule {
  int top;     // twips
  int bottom;  // twips
};
constexpr Rule kRules[] = {{2445, 2460}, {3024, 3024}};
constexpr int kRuleWidth = 2;  // pixels

const QColor kBackground(0xC0, 0xC0, 0xC0);
const QColor kRuleColour(0x80, 0x80, 0x80);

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

constexpr const char* kChooseFolderTitle = "Select the directory tree to convert.";
constexpr const char* kChooseFolderAction = "Choose Folder...";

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

// The build's progress in frmStatus, and its Cancel button.
class StatusWindowProgress final : public JobProgress {
 public:
  explicit StatusWindowProgress(StatusWindow& status) : status_(status) {}
  const std::atomic<bool>* cancel() const override { return &status_.cancel_requested(); }
  void Walked(const WalkCounts& so_far) override { status_.Report(so_far); }
  void CheckingLinks(std::size_t done, std::size_t total) override {
    status_.ReportLinks(done, total);
  }
  void LinksChecked() override { status_.LinksChecked(); }

 private:
  StatusWindow& status_;
};

// Whether `text` holds a web address, which the browser opens without a
// file behind it.
bool HoldsWebAddress(std::string_view text) {
  const std::string lower = AsciiLower(text);
  return Contains(lower, "http://") || Contains(lower, "https://");
}

// The hourglass for as long as it lives.
class BusyPointer {
 public:
  BusyPointer() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyPointer() { QGuiApplication::restoreOverrideCursor(); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;
};

// Asks for the window font by its name; where it is missing, a sans-serif
// font of similar width stands in for it before the toolkit's own fallback.
QFont WindowFont() {
  static const bool substituted = [] {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                                QStringLiteral("Liberation Sans")});
    return true;
  }();
  (void)substituted;
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSizeF(8.25);
  font.setBold(true);
  return font;
}

}  // namespace

MainWindow::MainWindow(WindowServices services)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      services_(std::move(services)),
      messages_(&services_.messages) {
  if (!services_.now) services_.now = LocalNow;
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QString::fromLatin1(kCaption));
  setFont(WindowFont());

  QPalette colours = palette();
  colours.setColor(QPalette::Window, kBackground);
  colours.setColor(QPalette::Button, kBackground);
  setPalette(colours);
  setAutoFillBackground(true);

  setFixedSize(TwipsScale(screen()).Size(kClientWidth, kClientHeight));
  CreateControls();
}

MainWindow::~MainWindow() = default;

void MainWindow::CreateControls() {
  const TwipsScale scale(screen());

  const auto place = [&](QWidget* control, const char* name, TwipsRect where) {
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(scale.Rect(where));
  };
  const auto text_field = [&](const char* name, TwipsRect where) {
    auto* field = new QLineEdit(this);
    place(field, name, where);
    return field;
  };
  // A label right-aligned against the left edge of its field, reaching left
  // to `left_bound`.
  const auto label_for = [&](QWidget* field, const char* text, int left_bound = 0) {
    auto* label = new QLabel(QString::fromLatin1(text), this);
    const QRect field_place = field->geometry();
    const int left = scale.X(left_bound);
    label->setObjectName(field->objectName() + QStringLiteral("Label"));
    label->setGeometry(left, field_place.top(), field_place.left() - scale.X(kLabelGap) - left,
                       field_place.height());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
  };
  const auto button = [&](const char* name, const char* caption, TwipsRect where) {
    auto* command = new QPushButton(QString::fromLatin1(caption), this);
    place(command, name, where);
    command->setAutoDefault(false);
    return command;
  };
  const auto check_box = [&](const char* name, const char* caption, bool checked, TwipsRect where) {
    auto* check = new QCheckBox(QString::fromLatin1(caption), this);
    place(check, name, where);
    check->setChecked(checked);
    return check;
  };
  const auto browse = [&](int index, TwipsRect where) {
    QPushButton* command = button("cmdBrowse", "Browse", where);
    command->setProperty("index", index);
    cmd_browse_[static_cast<std::size_t>(index)] = command;
    connect(command, &QPushButton::clicked, this, [this, index] { Browse(index); });
  };

  // In the order of the window's table, which is also the stacking order.
  txt_title_ = text_field("txtTitle", {2340, 36, 3800, 300});
  label_for(txt_title_, "Web Page Title:");
  txt_background_pic_ = text_field("txtBackgroundPic", {2340, 345, 3800, 300});
  label_for(txt_background_pic_, "Background Picture:");
  browse(0, {6192, 345, 800, 300});
  txt_background_sound_ = text_field("txtBackgroundSound", {2340, 645, 3800, 300});
  label_for(txt_background_sound_, "Background Sound:");
  browse(1, {6192, 645, 800, 300});
  txt_start_path_ = text_field("txtStartPath", {2340, 1005, 3800, 300});
  label_for(txt_start_path_, "Directory tree to convert:");
  txt_exclude_ = text_field("txtExclude", {2340, 1305, 3800, 300});
  label_for(txt_exclude_, "Exclude Directory:");
  txt_out_filename_ = text_field("txtOutFilename", {2340, 1605, 3800, 300});
  label_for(txt_out_filename_, "Output to:");
  browse(2, {6192, 1608, 800, 300});
  chk_table_ = check_box("chkTable", "Use Tables", false, {2148, 1980, 2200, 225});
  cmd_go_ = button("cmdGo", "&Build", {6192, 1980, 800, 435});
  chk_as_of_ = check_box("chkAsOf", "Include \"As of\" line", true, {75, 2010, 2200, 225});
  chk_multipage_ = check_box("chkMultipage", "Break into pages of", false, {2148, 2196, 2100, 225});
  text1_ = text_field("Text1", {4155, 2160, 408, 288});
  text1_->setText(QStringLiteral("10"));
  {
    auto* images = new QLabel(QStringLiteral("images."), this);
    images->setObjectName(QStringLiteral("Text1Label"));
    const int left = 4155 + 408 + kLabelGap;
    images->setGeometry(scale.Rect({left, 2160, 6192 - kLabelGap - left, 288}));
    images->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  chk_local_ = check_box("chkLocal", "Local file references", false, {75, 2205, 2200, 225});
  cmd_view_page_ = button("cmdViewPage", "&View", {6192, 2556, 800, 435});
  // The browser the host opens pages with, rather than a Windows path that
  // no Linux machine has.
  txt_browser_path_ = text_field("txtBrowserPath", {1224, 2628, 4884, 300});
  SetFieldBytes(txt_browser_path_, services_.default_places.browser_path);
  label_for(txt_browser_path_, "Browser Path:");
  txt_host_ = text_field("txtHost", {1740, 3096, 4350, 300});
  label_for(txt_host_, "FTP Host:");
  cmd_put_ = button("cmdPut", "&Put", {6192, 3096, 800, 435});
  txt_username_ = text_field("txtUsername", {1740, 3396, 1725, 300});
  label_for(txt_username_, "User name:");
  txt_password_ = text_field("txtPassword", {4464, 3396, 1632, 300});
  txt_password_->setEchoMode(QLineEdit::Password);
  txt_password_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
  label_for(txt_password_, "Password:", 1740 + 1725);
  txt_remote_path_ = text_field("txtRemotePath", {1740, 3696, 4350, 300});
  label_for(txt_remote_path_, "Remote path:");
  txt_ftp_output_to_ = text_field("txtFTPOutputTo", {1740, 3984, 4350, 300});
  label_for(txt_ftp_output_to_, "Remote filename:");
  cmd_reset_ = button("cmdReset", "&Reset", {5292, 4320, 800, 435});
  cmd_exit_ = button("cmdExit", "E&xit", {6156, 4320, 840, 432});

  const QWidget* keyboard_order[] = {txt_title_,      txt_background_pic_, txt_background_sound_,
                                     txt_start_path_, txt_exclude_,        txt_out_filename_,
                                     cmd_go_,         txt_host_,           txt_username_,
                                     txt_password_,   txt_remote_path_,    chk_local_,
                                     cmd_put_,        cmd_exit_,           cmd_reset_,
                                     cmd_view_page_,  chk_as_of_,          chk_table_,
                                     chk_multipage_,  txt_ftp_output_to_,  text1_,
                                     cmd_browse_[1],  txt_browser_path_,   cmd_browse_[0],
                                     cmd_browse_[2]};
  for (std::size_t i = 1; i < std::size(keyboard_order); ++i) {
    setTabOrder(const_cast<QWidget*>(keyboard_order[i - 1]),
                const_cast<QWidget*>(keyboard_order[i]));
  }
  txt_title_->setFocus();

  connect(cmd_go_, &QPushButton::clicked, this, [this] { Build(); });
  connect(cmd_reset_, &QPushButton::clicked, this, &MainWindow::Reset);
  connect(cmd_exit_, &QPushButton::clicked, this, &MainWindow::Exit);
  connect(cmd_view_page_, &QPushButton::clicked, this, &MainWindow::View);
  connect(cmd_put_, &QPushButton::clicked, this, [this] { Put(); });
  connect(txt_out_filename_, &QLineEdit::textChanged, this, &MainWindow::UpdateRemoteName);

  // A file or folder dragged from a file manager onto a path field fills it;
  // a folder dropped anywhere else on the window is the tree to convert.
  setAcceptDrops(true);
  for (QLineEdit* field : {txt_background_pic_, txt_background_sound_, txt_start_path_,
                           txt_out_filename_, txt_browser_path_}) {
    field->installEventFilter(this);
  }
  txt_start_path_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(txt_start_path_, &QLineEdit::customContextMenuRequested, this,
          [this](const QPoint& where) {
            const std::unique_ptr<QMenu> menu = StartPathMenu();
            menu->exec(txt_start_path_->mapToGlobal(where));
          });
}

std::unique_ptr<QMenu> MainWindow::StartPathMenu() {
  std::unique_ptr<QMenu> menu(txt_start_path_->createStandardContextMenu());
  menu->addSeparator();
  QAction* choose = menu->addAction(QString::fromLatin1(kChooseFolderAction));
  connect(choose, &QAction::triggered, this, &MainWindow::ChooseStartFolder);
  return menu;
}

void MainWindow::ChooseStartFolder() {
  const std::string start = ExpandPath(FieldBytes(txt_start_path_, FieldKind::kFileName));
  const std::string chosen = services_.file_dialogs.ChooseFolder(kChooseFolderTitle, start);
  // Cancelled: "~/Tree" stays as typed rather than becoming its expansion.
  if (chosen != start) SetFieldBytes(txt_start_path_, chosen);
}

std::string MainWindow::DroppedPath(const QMimeData* mime) const {
  if (mime == nullptr || !mime->hasUrls()) return "";
  const QList<QUrl> urls = mime->urls();
  if (urls.isEmpty()) return "";
  const QUrl& url = urls.first();
  if (!url.isLocalFile()) return "";
  const QString host = url.host();
  if (!host.isEmpty() && host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0) {
    return "";
  }
  // The percent-encoded path holds the name's bytes as the file manager sent
  // them, so a name that is not UTF-8 keeps its bytes; toLocalFile() would
  // have turned them into U+FFFD.
  const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  return bytes.toStdString();
}

bool MainWindow::IsFolder(const std::string& path) const {
  FileDetails details;
  return services_.file_system.Examine(path, details).ok() && details.is_folder;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const std::string path = DroppedPath(event->mimeData());
  if (!path.empty() && IsFolder(path)) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  const std::string path = DroppedPath(event->mimeData());
  if (path.empty() || !IsFolder(path)) {
    event->ignore();
    return;
  }
  SetFieldBytes(txt_start_path_, path);
  event->acceptProposedAction();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* field = qobject_cast<QLineEdit*>(watched);
  if (field == nullptr) return QWidget::eventFilter(watched, event);
  // On the number: Qt has well over a hundred kinds of event, adds more in
  // its releases, and all but these take the default.
  switch (static_cast<int>(event->type())) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (DroppedPath(drag->mimeData()).empty()) break;  // the field's own text drop
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const std::string path = DroppedPath(drop->mimeData());
      if (path.empty()) break;
      SetFieldBytes(field, path);
      drop->acceptProposedAction();
      return true;
    }
    case QEvent::MouseButtonDblClick:
      if (field != txt_start_path_) break;
      ChooseStartFolder();
      return true;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::StartUp(const std::vector<std::string>& arguments) {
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

  CenterForm();
  // The walker lists folders through the file system on its own and the
  // line-break strings are constants, so no lister or strings are set up here.
  QCoreApplication::processEvents();
  RunSwitches(arguments);

  if (!exit_status_) show();
}

void MainWindow::RunSwitches(const std::vector<std::string>& arguments) {
  const Switches switches = FindSwitches(arguments);
  if (switches.auto_exit) messages_ = &services_.unattended_messages;
  bool all_succeeded = true;
  if (switches.auto_go) {
    startup_build_failed_ = !Build();
    all_succeeded = !startup_build_failed_;
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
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

void MainWindow::CenterForm() {
  BusyPointer busy;
  if (const QScreen* primary = QGuiApplication::primaryScreen()) {
    move(CenterFormPosition(primary->geometry(), frameGeometry().size()));
  }
}

bool MainWindow::Build() {
  const ResolvedBuild build = ResolveWindowBuild(ReadFields());
  const Fields& fields = build.fields;
  dead_links_found_ = false;
  status_window_.Start(fields.tables && !build.bookmark_file, build.check_links);
  hide();
  status_window_.show();
  QCoreApplication::processEvents();

  const std::tm now = services_.now();
  BuildServices services(services_.file_system);
  if (services_.make_thumbnailer) {
    services.thumbnailers = [this](const std::string& folder, int size,
                                   std::unique_ptr<Thumbnailer>& made) {
      made = services_.make_thumbnailer(folder, size);
      return Status::Ok();
    };
  }
  services.check_links = LinkCheckWith(services_.file_system);
  StatusWindowProgress progress(status_window_);
  BuildReport report;
  // The build runs on its own thread so that the progress window keeps
  // painting and its Cancel button answers however large the tree is. The
  // progress window is modal: the rest of the program waits meanwhile.
  const Status result = RunOffWindowThread(
      [&] { return sylvadex::Build(build, now, services, progress, report); },
      QEventLoop::AllEvents, "The page '" + fields.out_filename + "' could not be built: ");
  status_window_.Stop();

  status_window_.hide();
  if (!result.ok()) {
    messages_->Show(result.message());
    show();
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
  if (messages_ == &services_.unattended_messages && dead_links_found_) {
    for (const std::string& line :
         DeadLinkLines(report.links.links, report.links.health, report.page_path)) {
      messages_->Show(line);
    }
  }
  show();
  return true;
}

// The publishing fields stay as they are, but for the remote name, which
// follows the output name back to its default.
void MainWindow::Reset() {
  Fields fields = ReadFields();
  ApplyDefaults(fields, services_.default_places);
  ApplyOptionDefaults(fields);
  WriteFields(fields);
}

void MainWindow::Exit() { EndProgram(SaveSettingsFile() ? 0 : 1); }

// Saves SYLDEX.DAT and the options file in the settings folder, made when
// missing (private: the options name the servers and logins); each file that
// cannot be written is reported, and the other is still saved.
bool MainWindow::SaveSettingsFile() {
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

void MainWindow::EndProgram(int status) {
  exit_status_ = status;
  status_window_.hide();
  hide();
  // Before the event loop runs (switches at start-up), the caller reads
  // exit_status() instead.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(status);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The close box ends the program without saving the settings.
  if (!exit_status_) EndProgram(0);
  event->accept();
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  const TwipsScale scale(screen());
  QPainter painter(this);
  for (const Rule& rule : kRules) {
    const int top = scale.Y(rule.top);
    const int bottom = std::max(scale.Y(rule.bottom) + 1, top + kRuleWidth);
    painter.fillRect(0, top, width(), bottom - top, kRuleColour);
  }
}

void MainWindow::Browse(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kPickers))) return;
  const Picker& picker = kPickers[index];
  QLineEdit* const fields[] = {txt_background_pic_, txt_background_sound_, txt_out_filename_};
  QLineEdit* field = fields[index];

  const std::string typed = FieldBytes(field, FieldKind::kFileName);
  OpenFileRequest request;
  request.title = picker.title;
  request.initial_name = ExpandPath(typed);
  request.default_extension = picker.default_extension;
  request.filter = picker.filter;
  request.filter_index = 1;
  const std::string chosen = services_.file_dialogs.OpenFile(request);
  // Cancelled on a name typed with "~" or blanks: the field keeps it as typed.
  if (chosen == request.initial_name && chosen != typed) return;

  // A file in the work folder itself is entered by its bare name.
  const std::string work_folder_prefix = services_.folders.work + kPathSeparator;
  if (DirectoryPart(chosen) == work_folder_prefix) {
    SetFieldBytes(field, FileNamePart(chosen));
  } else {
    SetFieldBytes(field, chosen);
  }
}

void MainWindow::View() {
  ViewInBrowser(ExpandPath(FieldBytes(txt_out_filename_, FieldKind::kFileName)));
}

void MainWindow::ViewInBrowser(const std::string& target) {
  std::string problem;
  {
    BusyPointer busy;
    const std::string_view trimmed = TrimSpaces(target);
    if (trimmed.empty()) return;

    // A bare name is taken to be in the work folder.
    std::string page = target;
    if (!Contains(target, std::string_view(&kPathSeparator, 1)) && !HoldsWebAddress(target)) {
      page = services_.folders.work + kPathSeparator + std::string(trimmed);
    }

    // A name without a folder ("firefox") is looked for in PATH.
    const std::string typed_browser =
        ExpandPath(FieldBytes(txt_browser_path_, FieldKind::kFileName));
    const std::string browser = Contains(typed_browser, std::string_view(&kPathSeparator, 1))
                                    ? typed_browser
                                    : FindProgram(typed_browser);
    if (browser.empty() || !FileExists(browser)) {
      problem = "The browser '" + typed_browser +
                "' does not exist.\r\rPlease locate the correct one and try again.";
    } else if (HoldsWebAddress(page) || FileExists(page)) {
      const Status launched = services_.launcher.Launch(browser, page);
      if (!launched.ok()) problem = launched.message();
    } else {
      problem = "The file '" + target + "' does not exist.";
    }
  }
  if (!problem.empty()) messages_->Show(problem);
}

void MainWindow::UpdateRemoteName() {
  SetFieldBytes(txt_ftp_output_to_,
                FileNamePart(FieldBytes(txt_out_filename_, FieldKind::kFileName)));
}

Fields MainWindow::ReadFields() const {
  Fields fields;
  constexpr FieldKind kName = FieldKind::kFileName;
  fields.title = FieldBytes(txt_title_);
  fields.background_pic = FieldBytes(txt_background_pic_, kName);
  fields.background_sound = FieldBytes(txt_background_sound_, kName);
  fields.start_path = FieldBytes(txt_start_path_, kName);
  fields.exclude = FieldBytes(txt_exclude_, kName);
  fields.out_filename = FieldBytes(txt_out_filename_, kName);
  fields.browser_path = FieldBytes(txt_browser_path_, kName);
  fields.as_of = chk_as_of_->isChecked();
  fields.local = chk_local_->isChecked();
  fields.tables = chk_table_->isChecked();
  fields.paginate = chk_multipage_->isChecked();
  fields.pictures_per_page = FieldBytes(text1_);
  fields.thumbnail_size = thumbnail_size_;
  fields.check_links = check_links_;
  return fields;
}

void MainWindow::WriteFields(const Fields& fields) {
  SetFieldBytes(txt_title_, fields.title);
  SetFieldBytes(txt_background_pic_, fields.background_pic);
  SetFieldBytes(txt_background_sound_, fields.background_sound);
  SetFieldBytes(txt_start_path_, fields.start_path);
  SetFieldBytes(txt_exclude_, fields.exclude);
  SetFieldBytes(txt_out_filename_, fields.out_filename);
  SetFieldBytes(txt_browser_path_, fields.browser_path);
  chk_as_of_->setChecked(fields.as_of);
  chk_local_->setChecked(fields.local);
  chk_table_->setChecked(fields.tables);
  chk_multipage_->setChecked(fields.paginate);
  SetFieldBytes(text1_, fields.pictures_per_page);
  thumbnail_size_ = fields.thumbnail_size;
  check_links_ = fields.check_links;
}

PublishFields MainWindow::ReadPublishFields() const {
  PublishFields publish;
  publish.host = FieldBytes(txt_host_);
  publish.user = FieldBytes(txt_username_);
  publish.remote_path = FieldBytes(txt_remote_path_, FieldKind::kFileName);
  publish.remote_name = FieldBytes(txt_ftp_output_to_, FieldKind::kFileName);
  publish.ca_file = ca_file_;
  return publish;
}

void MainWindow::WritePublishFields(const PublishFields& publish) {
  SetFieldBytes(txt_host_, publish.host);
  SetFieldBytes(txt_username_, publish.user);
  SetFieldBytes(txt_remote_path_, publish.remote_path);
  SetFieldBytes(txt_ftp_output_to_, publish.remote_name);
  ca_file_ = publish.ca_file;
}

}  // namespace sylvadex
