#pragma once

#include <string>

#include "core/status.h"

namespace sylvadex {

// The toolkit services the window's commands reach: message boxes,
// the open-file dialog and the folder chooser, the beep and starting another
// program. Each is a small interface so that tests can answer them without a
// person.

// The window's messages: modal boxes with an OK button, no icon and the
// caption "Sylvadex" (QtMessageBoxes, Win32MessageBoxes), or lines on standard error when no
// one is watching (TerminalMessages).
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;

  // Shows `text`; a box returns when the user has pressed OK. A carriage
  // return in `text` starts a new line.
  virtual void Show(const std::string& text) = 0;

  // Asks a question with Yes and No buttons; true for Yes. Where no one can
  // answer (lines on standard error), the answer is No.
  virtual bool Ask(const std::string& question) {
    (void)question;
    return false;
  }

  // Asks for a password, not shown as it is typed. False when the user
  // cancels, or where no one can answer.
  virtual bool AskPassword(const std::string& prompt, std::string* password) {
    (void)prompt;
    (void)password;
    return false;
  }
};

// What the open-file dialog is asked to show.
struct OpenFileRequest {
  std::string title;
  // Pairs of description and pattern list, "|" between all of them:
  // "GIFs (*.gif)|*.gif|All files (*.*)|*.*". Patterns in a list are
  // separated by ";".
  std::string filter;
  int filter_index = 1;           // 1 selects the first pair
  std::string default_extension;  // ".gif"; added to a typed name without one
  std::string initial_name;       // file name the dialog starts with
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;

  // Shows the open-file dialog and returns the name chosen, with its full
  // path; returns `request.initial_name` unchanged when the user cancels.
  virtual std::string OpenFile(const OpenFileRequest& request) = 0;

  // Shows a folder chooser titled `title`, opened at `start`, and returns
  // the folder chosen, with its full path; returns `start` unchanged when
  // the user cancels.
  virtual std::string ChooseFolder(const std::string& title, const std::string& start) = 0;
};

class Beeper {
 public:
  virtual ~Beeper() = default;
  virtual void Beep() = 0;
};

class Launcher {
 public:
  virtual ~Launcher() = default;

  // Starts `program` directly, without a shell, with `argument` as its one
  // argument, and does not wait for it. On failure the message names the
  // program and the system's reason.
  virtual Status Launch(const std::string& program, const std::string& argument) = 0;

  // Whether the system opens a page with a program of its own choosing
  // (Windows: the program the file's type is registered with); View uses
  // that when the browser field is empty.
  virtual bool OpensWithSystemProgram() const { return false; }
  virtual Status OpenWithSystemProgram(const std::string& target) {
    return Status::Failure("This system has no program to open '" + target + "' with.");
  }
};

}  // namespace sylvadex
