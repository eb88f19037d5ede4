#include "window/progress_text.h"

namespace sylvadex {
namespace {

// Raises `total` to `value`; counts reported from several threads never
// go back.
void RaiseTo(std::atomic<std::size_t>& total, std::size_t value) {
  std::size_t seen = total.load(std::memory_order_relaxed);
  while (seen < value && !total.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

std::string Counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void BuildProgressState::Start(bool thumbnails, bool check_links) {
  thumbnails_ = thumbnails;
  cancel_ = false;
  folders_ = 0;
  thumbnail_count_ = 0;
  checking_links_ = check_links;
  links_done_ = 0;
  links_total_ = 0;
}

void BuildProgressState::Walked(const WalkCounts& so_far) {
  RaiseTo(folders_, so_far.folders);
  RaiseTo(thumbnail_count_, so_far.thumbnails);
}

void BuildProgressState::CheckingLinks(std::size_t done, std::size_t total) {
  links_total_ = total;
  RaiseTo(links_done_, done);
}

std::string BuildProgressState::Text() const {
  if (cancel_) return "Cancelling...";
  if (checking_links_) {
    // Before the first count the links are still being gathered, or all
    // came from the cache.
    const std::size_t total = links_total_;
    if (total == 0) return "Checking links...";
    return "Checking links: " + std::to_string(links_done_) + " of " + std::to_string(total);
  }
  std::string text = Counted(folders_, "folder", "folders");
  if (thumbnails_) text += ", " + Counted(thumbnail_count_, "thumbnail", "thumbnails");
  return text;
}

void PutProgressState::Sent(const TransferCounts& so_far) {
  std::lock_guard<std::mutex> hold(lock_);
  latest_ = so_far;
}

std::string PutProgressState::Text() {
  if (cancel_) return "Cancelling...";
  TransferCounts progress;
  {
    std::lock_guard<std::mutex> hold(lock_);
    progress = latest_;
  }
  if (progress.files_total == 0) return "Connecting...";
  return "Sent " + GroupDigits(progress.files_done) + " of " + GroupDigits(progress.files_total) +
         " files (" + GroupDigits(progress.bytes_done) + " of " +
         GroupDigits(progress.bytes_total) + " bytes)";
}

std::string PublishingToText(const std::string& host) { return "Publishing to " + host + "..."; }

std::string GroupDigits(std::uint64_t number) {
  std::string digits = std::to_string(number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

}  // namespace sylvadex
