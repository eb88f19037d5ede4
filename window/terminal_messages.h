#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "window/toolkit.h"

namespace sylvadex {

// Messages for a run that no one watches: each one is written as a single
// line, "sylvadex: " and the text, to a stream (standard error in the
// program) and returns at once, so nothing waits for an OK.
class TerminalMessages final : public MessageBoxes {
 public:
  explicit TerminalMessages(std::ostream& out) : out_(out) {}

  void Show(const std::string& text) override;

 private:
  std::ostream& out_;
};

// The one line `text` becomes, without its line end: the line breaks of a
// message box (each run of carriage returns, with the line feeds among them)
// become one space, and the control characters and stray bytes left are
// escaped by ForTerminal, so a file name cannot split the line or reach the
// terminal as a command.
std::string MessageLine(std::string_view text);

}  // namespace sylvadex
