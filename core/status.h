#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace sylvadex {

// What kind of failure a Status is: what a caller may do about it (exit
// code, retry, ask again) without reading the message.
enum class StatusKind {
  kOk,
  kFailed,     // any other failure
  kUsage,      // the request itself is wrong: a switch, a field, a missing argument
  kNotFound,   // a file, folder or remote path that is not there
  kDenied,     // no permission, or a login refused
  kInTheWay,   // something that is not ours stands where a file must go
  kNoSpace,    // the disk or the quota is full
  kNetwork,    // a host that cannot be reached or did not answer in time
  kCancelled,  // the user stopped it
};

// "usage", "not found", ... for logs and tests.
const char* StatusKindName(StatusKind kind);

// The outcome of an operation that can fail. A failure carries a message for
// the user that already names the path or host and the system's reason, and
// its kind.
class Status {
 public:
  static Status Ok() { return Status(); }
  static Status Failure(std::string message) {
    return Status(StatusKind::kFailed, std::move(message));
  }
  static Status Failure(StatusKind kind, std::string message) {
    return Status(kind == StatusKind::kOk ? StatusKind::kFailed : kind, std::move(message));
  }
  static Status Cancelled(std::string message) {
    return Status(StatusKind::kCancelled, std::move(message));
  }

  bool ok() const { return kind_ == StatusKind::kOk; }
  StatusKind kind() const { return kind_; }
  bool cancelled() const { return kind_ == StatusKind::kCancelled; }
  const std::string& message() const { return message_; }

 private:
  Status() = default;
  Status(StatusKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  StatusKind kind_ = StatusKind::kOk;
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

// "<action> '<subject>': <reason>." with the reason taken from errno, and
// the kind that errno value means (ENOENT: not found, EACCES: denied, ...).
StatusKind KindOfSystemError(int error_number);
// "<action> '<subject>': <reason>." with the reason taken from errno.
Status SystemFailure(const std::string& action, const std::string& subject, int error_number);

}  // namespace sylvadex
