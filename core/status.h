#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace sylvadex {

// The outcome of an operation that can fail. A failure carries a message for
// the user that already names the path or host and the system's reason.
class Status {
 public:
  static Status Ok() { return Status(); }
  static Status Failure(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }

 private:
  Status() = default;
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

// `text` as it may be written to a terminal or a log: control characters
// (C0, DEL, and C1 whether as UTF-8 or as bare bytes) and bytes that are not
// UTF-8 are shown as "\xHH" (a C1 character as "\u0080".."\u009F"), so that a
// file name or a server's reply cannot move the cursor, retitle the window or
// split one message into several lines. Printable UTF-8 is kept as it is.
std::string ForTerminal(std::string_view text);

// The system's words for the errno value `error_number`, as strerror gives
// them, but safe from any thread: strerror may share one buffer among all.
std::string SystemReason(int error_number);

// "<action> '<subject>': <reason>." with the reason taken from errno.
Status SystemFailure(const std::string& action, const std::string& subject, int error_number);

}  // namespace sylvadex
