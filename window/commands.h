#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fields.h"
#include "core/file_system.h"
#include "core/thumbnailer.h"
#include "os/program_folders.h"
#include "settings/settings.h"
#include "window/toolkit.h"
#include "window/window_view.h"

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

// The commands of frmMain and their flow, whatever the toolkit: start-up
// with its switches, Build, Put, Reset, Exit, View, Browse, the folder
// chooser, and reading and saving the settings. The toolkit's window
// (a WindowView) owns one, creates its controls from the controls' table
// and calls these when its buttons are pressed.
class WindowCommands {
 public:
  WindowCommands(WindowServices services, WindowView& view);

  WindowServices& services() { return services_; }

  // Puts the values that are not in the controls' table into the fresh
  // window's fields (the host's browser); called once the controls exist.
  void FillInitialFields();

  // Start-up after the window exists: makes the work folder (made when
  // missing) the current directory, loads the settings, applies the
  // defaults when title, output file and start directory are all empty,
  // loads the options file, places the window, runs the switches found in
  // `arguments` and shows the window unless they ended the program.
  void StartUp(const std::vector<std::string>& arguments);

  // Set once the program is to end, with the process's exit status.
  std::optional<int> exit_status() const { return exit_status_; }

  // The commands. Build returns whether the page (or every page) was
  // written, Put whether it was published.
  bool Build();
  void Reset();
  void Exit();
  // The close box: ends the program without saving the settings.
  void Close();
  void Browse(int index);
  void View();
  void ViewInBrowser(const std::string& target);
  bool Put();
  // Asks the folder chooser for the tree to convert and puts the folder
  // chosen into txtStartPath; a cancelled chooser leaves the field as it was.
  void ChooseStartFolder();
  // txtOutFilename changed: the remote name follows its file name.
  void UpdateRemoteName();

  // The field values the page builder and the settings file use.
  Fields ReadFields() const;
  void WriteFields(const Fields& fields);
  // The publishing fields the options file keeps (all but the password).
  PublishFields ReadPublishFields() const;
  void WritePublishFields(const PublishFields& publish);

  // Whether `path` is a folder, for drops on the window.
  bool IsFolder(const std::string& path) const;

  // The message boxes in use: the person's, or the unattended ones.
  MessageBoxes& messages() { return *messages_; }

 private:
  void RunSwitches(const std::vector<std::string>& arguments);
  bool AutoPut();
  bool SaveSettingsFile();
  void EndProgram(int status);
  bool unattended() const { return messages_ == &services_.unattended_messages; }

  WindowServices services_;
  WindowView& view_;
  // services_.messages, or services_.unattended_messages once the switches
  // say that no one is watching.
  MessageBoxes* messages_ = nullptr;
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
};

// The open-file dialog of each Browse button, by index (0 to 2).
OpenFileRequest BrowseRequest(int index);

// The title of the folder chooser of txtStartPath, and the context menu
// entry that opens it.
inline constexpr const char* kChooseFolderTitle = "Select the directory tree to convert.";
inline constexpr const char* kChooseFolderAction = "Choose Folder...";

}  // namespace sylvadex
