#pragma once

#include <chrono>
#include <string>

namespace sylvadex {

// A line of live progress on standard error, redrawn in place at most ten
// times a second and shown only after `delay`, so that quick work prints
// nothing. Does nothing unless enabled (standard error is a terminal).
class TerminalLine {
 public:
  TerminalLine(bool enabled, std::chrono::milliseconds delay);
  ~TerminalLine() { Clear(); }
  TerminalLine(const TerminalLine&) = delete;
  TerminalLine& operator=(const TerminalLine&) = delete;

  // True when a new text would be drawn now; call Show with it then.
  bool Due() const;
  void Show(const std::string& text);
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_;
  std::chrono::milliseconds delay_;
};

}  // namespace sylvadex
