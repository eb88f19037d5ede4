#include "window/terminal_messages.h"

#include "core/status.h"

namespace sylvadex {

std::string MessageLine(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\r') {
      joined += text[i++];
      continue;
    }
    while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
    joined += ' ';
  }
  return ForTerminal(joined);
}

void TerminalMessages::Show(const std::string& text) {
  out_ << "sylvadex: " << MessageLine(text) << '\n' << std::flush;
}

}  // namespace sylvadex
