#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QString>

#include "os/posix/posix_file_system.h"
#include "window/terminal_messages.h"
#include "window/toolkit.h"
#include "settings/settings.h"
#include "tests/core/temp_folder.h"
#include "ui/main_window.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace sylvadex::testing {

// The one QApplication of the test program, made on first use.
void EnsureApplication();

// Answers every toolkit service at once and records what it was asked.
class FakeToolkit final : public MessageBoxes, public FileDialogs, public Beeper, public Launcher {
 public:
  struct LaunchCall {
    std::string program;
    std::string argument;
    bool operator==(const LaunchCall&) const = default;
  };

  void Show(const std::string& text) override;
  bool Ask(const std::string& question) override {
    questions.push_back(question);
    return answer_yes;
  }
  bool AskPassword(const std::string& prompt, std::string* password) override {
    password_prompts.push_back(prompt);
    if (!typed_password) return false;
    *password = *typed_password;
    return true;
  }
  std::string OpenFile(const OpenFileRequest& request) override;
  std::string ChooseFolder(const std::string& title, const std::string& start) override;
  void Beep() override { ++beeps; }
  Status Launch(const std::string& program, const std::string& argument) override;

  std::vector<std::string> messages;
  std::function<void()> on_message;  // runs while a message is "open"

  std::vector<std::string> questions;
  bool answer_yes = false;
  std::vector<std::string> password_prompts;
  std::optional<std::string> typed_password;  // nothing: the prompt is cancelled

  std::vector<OpenFileRequest> requests;
  std::string chosen;   // what the dialog returns
  bool cancel = false;  // return the initial name instead

  struct FolderRequest {
    std::string title;
    std::string start;
  };
  std::vector<FolderRequest> folder_requests;
  std::string chosen_folder;  // what the folder chooser returns, unless `cancel`

  int beeps = 0;

  std::vector<LaunchCall> launches;
  Status launch_result = Status::Ok();
};

// A window on a fresh program folder, with the fake toolkit, the real file
// system and a fixed clock.
class WindowTest {
 public:
  WindowTest();
  ~WindowTest();

  // Creates the window (once) for `program_folder`.
  MainWindow& Window();

  QLineEdit* Field(const char* name);
  QCheckBox* Check(const char* name);
  QPushButton* Button(const char* name);
  QPushButton* BrowseButton(int index);

  std::string SettingsFile() const { return SettingsPath(program_folder); }

  TempFolder folder;
  std::string program_folder;  // folder.path() + "/Prog" unless changed before Window()
  // The window's folders when they are not all program_folder (an installed copy).
  std::optional<ProgramFolders> folders;
  DefaultPlaces places;
  PosixFileSystem file_system;
  FileSystem* file_system_override = nullptr;  // used in place of file_system when set
  std::function<std::unique_ptr<Thumbnailer>(const std::string&, int)> make_thumbnailer;
  FakeToolkit toolkit;
  // What the window writes in place of message boxes when run unattended.
  std::ostringstream unattended_output;
  TerminalMessages unattended_messages{unattended_output};
  std::tm now{};

 private:
  std::unique_ptr<MainWindow> window_;
};

}  // namespace sylvadex::testing
