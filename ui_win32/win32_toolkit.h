#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "window/toolkit.h"

namespace sylvadex {

// The toolkit services on the Windows API: message boxes captioned
// "Sylvadex", the password question, the open-file dialog and the folder
// chooser (IFileOpenDialog), the beep, and starting the browser.

class Win32MessageBoxes final : public MessageBoxes {
 public:
  // Boxes are owned by the window `owner()` returns when it is visible.
  void set_owner(HWND owner) { owner_ = owner; }

  void Show(const std::string& text) override;
  bool Ask(const std::string& question) override;
  // A small dialog with the prompt, a field that shows "*" for each
  // character typed (ES_PASSWORD), OK and Cancel.
  bool AskPassword(const std::string& prompt, std::string* password) override;

 private:
  HWND Owner() const;
  HWND owner_ = nullptr;
};

class Win32FileDialogs final : public FileDialogs {
 public:
  void set_owner(HWND owner) { owner_ = owner; }
  std::string OpenFile(const OpenFileRequest& request) override;
  std::string ChooseFolder(const std::string& title, const std::string& start) override;

 private:
  HWND owner_ = nullptr;
};

class Win32Beeper final : public Beeper {
 public:
  void Beep() override;
};

class Win32Launcher final : public Launcher {
 public:
  Status Launch(const std::string& program, const std::string& argument) override;
  bool OpensWithSystemProgram() const override { return true; }
  // ShellExecuteExW's "open" of the page or address.
  Status OpenWithSystemProgram(const std::string& target) override;
};

// A message's text as a box shows it: UTF-16, each line break (a carriage
// return, a line feed, or the two together) as "\r\n".
std::wstring BoxText(std::string_view text);

// `argument` quoted for a command line as the C runtime splits it: in
// double quotes when it is empty or holds a blank, tab or quote, with the
// backslashes before a quote, and before the closing quote, doubled.
std::wstring QuotedArgument(const std::wstring& argument);

// `text` as UTF-16 whatever it holds: bytes that are not UTF-8 become
// U+FFFD.
std::wstring WideText(std::string_view text);

}  // namespace sylvadex
