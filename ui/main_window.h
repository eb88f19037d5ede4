#pragma once

#include <array>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "core/fields.h"
#include "core/file_system.h"
#include "core/thumbnailer.h"
#include "os/program_folders.h"
#include "publish/site_publisher.h"
#include "ui/toolkit.h"
#include "settings/settings.h"
#include "ui/status_window.h"

class QCheckBox;
class QLineEdit;
class QMenu;
class QMimeData;
class QPushButton;

namespace sylvadex {

// What the window needs from outside it: where the program keeps the
// user's files, the host's defaults, the file system and the toolkit services.
struct WindowServices {
  ProgramFolders folders;
  DefaultPlaces default_places;
  FileSystem& file_system;  // must allow use from the build thread
  MessageBoxes& messages;
  // Where the messages go instead while "-AUTOEXIT" runs the window
  // unattended: nothing there may wait for a person.
  MessageBoxes& unattended_messages;
  FileDialogs& file_dialogs;
  Beeper& beeper;
  Launcher& launcher;
  std::function<std::tm()> now;  // local time for the "As of" line
  // Makes the thumbnailer of a table-layout build: thumbnails of `size`
  // pixels kept in `folder`. The program's main function supplies the one
  // of the thumbnail library; when it is empty, builds go without one.
  std::function<std::unique_ptr<Thumbnailer>(const std::string& folder, int size)> make_thumbnailer;
};

// frmMain, the program's window: the page and publishing fields, the
// commands behind its buttons, start-up and leaving the program. Controls
// carry the names of the fields they hold ("txtTitle", "cmdGo", ...); the
// three Browse buttons are all "cmdBrowse", told apart by their "index"
// property.
class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(WindowServices services);
  ~MainWindow() override;

  // Start-up after the window exists: makes the work folder (made when
  // missing) the current directory, loads the settings, applies the defaults when title, output
  // file and start directory are all empty, loads the options file, places
  // the window, runs the switches found in `arguments` and shows the window
  // unless they ended the program.
  void StartUp(const std::vector<std::string>& arguments);

  // Set once the program is to end, with the process's exit status.
  std::optional<int> exit_status() const { return exit_status_; }

  // The commands. Build returns whether the page (or every page) was
  // written, Put whether it was published.
  bool Build();
  void Reset();
  void Exit();
  void Browse(int index);
  void View();
  void ViewInBrowser(const std::string& target);
  bool Put();

  // The field values the page builder and the settings file use. A value
  // that is not valid UTF-8 is shown with U+FFFD but read back byte for byte
  // until its field is edited (ui/field_text.h).
  Fields ReadFields() const;
  void WriteFields(const Fields& fields);
  // The publishing fields the options file keeps (all but the password).
  PublishFields ReadPublishFields() const;
  void WritePublishFields(const PublishFields& publish);

  // Asks the folder chooser for the tree to convert and puts the folder
  // chosen into txtStartPath; a cancelled chooser leaves the field as it was.
  // A double-click on the field and its context menu's "Choose Folder..."
  // both come here.
  void ChooseStartFolder();

  // The context menu of txtStartPath: the field's standard one with
  // "Choose Folder..." added, owned by the caller.
  std::unique_ptr<QMenu> StartPathMenu();

  StatusWindow& status_window() { return status_window_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // A folder dropped on the window outside the path fields becomes the tree
  // to convert.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Drops on the path fields, and the double-click on txtStartPath.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void CenterForm();
  void RunSwitches(const std::vector<std::string>& arguments);
  bool AutoPut();
  Status PublishWithProgress(const PublishTarget& target, const SitePublishOptions& options,
                             SitePublishReport& report);
  bool SaveSettingsFile();
  void EndProgram(int status);
  void UpdateRemoteName();
  // The local file or folder a drag carries, as bytes; empty when it carries
  // none (no file: URL, or one on another host).
  std::string DroppedPath(const QMimeData* mime) const;
  bool IsFolder(const std::string& path) const;

  WindowServices services_;
  // services_.messages, or services_.unattended_messages once the switches
  // say that no one is watching.
  MessageBoxes* messages_ = nullptr;
  StatusWindow status_window_;
  std::optional<int> exit_status_;
  // True when "-AUTOGO" ran during this start-up and its build failed.
  bool startup_build_failed_ = false;
  // True when the last build's link check found a dead link: "-AUTOEXIT"
  // then ends with the status sylvadex-cli --fail-on-dead gives.
  bool dead_links_found_ = false;
  // Kept in the options file; the window has no controls for them.
  int thumbnail_size_ = Fields{}.thumbnail_size;
  bool check_links_ = Fields{}.check_links;
  // The options file's CaFile, which has no field: kept as read, for Put.
  std::string ca_file_;

  QLineEdit* txt_title_ = nullptr;
  QLineEdit* txt_background_pic_ = nullptr;
  QLineEdit* txt_background_sound_ = nullptr;
  QLineEdit* txt_start_path_ = nullptr;
  QLineEdit* txt_exclude_ = nullptr;
  QLineEdit* txt_out_filename_ = nullptr;
  QLineEdit* txt_browser_path_ = nullptr;
  QLineEdit* text1_ = nullptr;
  QLineEdit* txt_host_ = nullptr;
  QLineEdit* txt_username_ = nullptr;
  QLineEdit* txt_password_ = nullptr;
  QLineEdit* txt_remote_path_ = nullptr;
  QLineEdit* txt_ftp_output_to_ = nullptr;
  QCheckBox* chk_as_of_ = nullptr;
  QCheckBox* chk_local_ = nullptr;
  QCheckBox* chk_table_ = nullptr;
  QCheckBox* chk_multipage_ = nullptr;
  QPushButton* cmd_go_ = nullptr;
  QPushButton* cmd_view_page_ = nullptr;
  QPushButton* cmd_put_ = nullptr;
  QPushButton* cmd_reset_ = nullptr;
  QPushButton* cmd_exit_ = nullptr;
  std::array<QPushButton*, 3> cmd_browse_{};
};

}  // namespace sylvadex
