#pragma once

#include <map>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include <QWidget>

#include "core/fields.h"
#include "settings/settings.h"
#include "ui/status_window.h"
#include "window/commands.h"
#include "window/toolkit.h"
#include "window/window_view.h"

class QCheckBox;
class QLineEdit;
class QMenu;
class QMimeData;

namespace sylvadex {

// frmMain on Qt: the controls of window/controls.h's table, over the
// commands of window/commands.h (start-up, the buttons' commands, leaving
// the program), which it drives through WindowView. Controls
// carry the names of the fields they hold ("txtTitle", "cmdGo", ...); the
// three Browse buttons are all "cmdBrowse", told apart by their "index"
// property.
class MainWindow final : public QWidget, public WindowView {
  Q_OBJECT

 public:
  explicit MainWindow(WindowServices services);
  ~MainWindow() override;

  // Start-up after the window exists: makes the work folder (made when
  // missing) the current directory, loads the settings, applies the defaults when title, output
  // file and start directory are all empty, loads the options file, places
  // the window, runs the switches found in `arguments` and shows the window
  // unless they ended the program.
  void StartUp(const std::vector<std::string>& arguments) { commands_.StartUp(arguments); }

  // Set once the program is to end, with the process's exit status.
  std::optional<int> exit_status() const { return commands_.exit_status(); }

  // The commands. Build returns whether the page (or every page) was
  // written, Put whether it was published.
  bool Build() { return commands_.Build(); }
  void Reset() { commands_.Reset(); }
  void Exit() { commands_.Exit(); }
  void Browse(int index) { commands_.Browse(index); }
  void View() { commands_.View(); }
  void ViewInBrowser(const std::string& target) { commands_.ViewInBrowser(target); }
  bool Put() { return commands_.Put(); }

  // The field values the page builder and the settings file use. A value
  // that is not valid UTF-8 is shown with U+FFFD but read back byte for byte
  // until its field is edited (ui/field_text.h).
  Fields ReadFields() const { return commands_.ReadFields(); }
  void WriteFields(const Fields& fields) { commands_.WriteFields(fields); }
  // The publishing fields the options file keeps (all but the password).
  PublishFields ReadPublishFields() const { return commands_.ReadPublishFields(); }
  void WritePublishFields(const PublishFields& publish) { commands_.WritePublishFields(publish); }

  // Asks the folder chooser for the tree to convert and puts the folder
  // chosen into txtStartPath; a cancelled chooser leaves the field as it was.
  // A double-click on the field and its context menu's "Choose Folder..."
  // both come here.
  void ChooseStartFolder() { commands_.ChooseStartFolder(); }

  // The context menu of txtStartPath: the field's standard one with
  // "Choose Folder..." added, owned by the caller.
  std::unique_ptr<QMenu> StartPathMenu();

  StatusWindow& status_window() { return status_window_; }

  // WindowView.
  std::string FieldValue(Control field) const override;
  void SetFieldValue(Control field, std::string_view bytes) override;
  bool Checked(Control box) const override;
  void SetChecked(Control box, bool checked) override;
  void ShowMain() override { show(); }
  void HideMain() override { hide(); }
  void CenterMain() override;
  void Settle() override;
  void SetBusy(bool busy) override;
  BuildProgressState& OpenBuildProgress(bool thumbnails, bool check_links) override;
  void CloseBuildProgress() override;
  Status RunOffWindowThread(const std::function<Status()>& work,
                            const std::string& failure_prefix) override;
  Status RunWithPutProgress(const std::string& host, PutProgressState& state,
                            const std::function<Status()>& work,
                            const std::string& failure_prefix) override;
  void Ended(int status) override;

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
  // The local file or folder a drag carries, as bytes; empty when it carries
  // none (no file: URL, or one on another host).
  std::string DroppedPath(const QMimeData* mime) const;
  QLineEdit* Field(Control id) const;
  QCheckBox* Check(Control id) const;

  StatusWindow status_window_;
  // Declared after the status window, which its commands' flow reports to.
  WindowCommands commands_;
  std::map<Control, QLineEdit*> fields_;
  std::map<Control, QCheckBox*> checks_;
  QLineEdit* txt_start_path_ = nullptr;
};

}  // namespace sylvadex
