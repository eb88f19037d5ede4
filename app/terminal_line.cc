#include "app/terminal_line.h"

#include <cstdio>

namespace sylvadex {

TerminalLine::TerminalLine(bool enabled, std::chrono::milliseconds delay)
    : enabled_(enabled), start_(Clock::now()), delay_(delay) {}

bool TerminalLine::Due() const {
  if (!enabled_) return false;
  const auto now = Clock::now();
  if (now - start_ < delay_) return false;
  return !shown_ || now - last_ >= std::chrono::milliseconds(100);
}

void TerminalLine::Show(const std::string& text) {
  last_ = Clock::now();
  shown_ = true;
  std::fprintf(stderr, "\r%s\033[K", text.c_str());
  std::fflush(stderr);
}

void TerminalLine::Clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace sylvadex
