#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "window/toolkit.h"

class QString;

namespace sylvadex {

// The toolkit services of ui/toolkit.h on Qt Widgets.

class QtMessageBoxes final : public MessageBoxes {
 public:
  void Show(const std::string& text) override;
  bool Ask(const std::string& question) override;
  bool AskPassword(const std::string& prompt, std::string* password) override;
};

class QtFileDialogs final : public FileDialogs {
 public:
  std::string OpenFile(const OpenFileRequest& request) override;
  std::string ChooseFolder(const std::string& title, const std::string& start) override;
};

class QtBeeper final : public Beeper {
 public:
  void Beep() override;
};

// Starts the program detached from this one, so it outlives the window.
class QtLauncher final : public Launcher {
 public:
  Status Launch(const std::string& program, const std::string& argument) override;
};

// Turns a "description|patterns|description|patterns" filter into Qt's name
// filters, one "Description (*.a *.b)" entry per pair. A parenthesised
// pattern note at the end of a description is replaced by the patterns, and
// "*.*" becomes "*" so that it also matches names without a dot.
std::vector<std::string> QtNameFilters(std::string_view filter);

// The bytes of the file name `name` as the file system holds them. The
// toolkit reads a name that is not valid UTF-8 with U+FFFD in place of the
// bad bytes, and encoding that back gives other bytes than the file's. Each
// part of `name` that holds U+FFFD is therefore looked up among the entries
// of its folder and takes the bytes of the one entry the toolkit shows that
// way; a part that matches no entry (a name still to be made) or several is
// encoded with QFile::encodeName.
std::string NativeFileName(const QString& name);

}  // namespace sylvadex
