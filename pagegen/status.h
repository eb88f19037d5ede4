#pragma once

#include <string>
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

// "<action> '<subject>': <reason>." with the reason taken from errno.
Status SystemFailure(const std::string& action, const std::string& subject, int error_number);

}  // namespace sylvadex
