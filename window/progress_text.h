#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "jobs/progress.h"
#include "walk/walker.h"

namespace sylvadex {

// What frmStatus shows while Build runs, kept apart from any toolkit: the
// build's threads report here, and the window thread reads Text() a few
// times a second. Cancel sets the flag the build watches.
class BuildProgressState final : public JobProgress {
 public:
  // Readies for a build: clears the count and any earlier cancel. With
  // `thumbnails` (the table layout) the count names the thumbnails made
  // too. With `check_links` the build checks the shortcuts' links first,
  // and the text tells how far that is ("Checking links: 12 of 40") until
  // LinksChecked.
  void Start(bool thumbnails, bool check_links = false);

  // JobProgress, called from the build's threads.
  const std::atomic<bool>* cancel() const override { return &cancel_; }
  void Walked(const WalkCounts& so_far) override;
  void CheckingLinks(std::size_t done, std::size_t total) override;
  void LinksChecked() override { checking_links_ = false; }

  // The Cancel button: the build stops once it sees the flag; the text says
  // "Cancelling..." until the build ends.
  void Cancel() { cancel_ = true; }
  const std::atomic<bool>& cancel_requested() const { return cancel_; }

  // The count line: "12 folders", "12 folders, 3 thumbnails",
  // "Checking links...", "Checking links: 12 of 40" or "Cancelling...".
  std::string Text() const;

 private:
  bool thumbnails_ = false;
  std::atomic<bool> cancel_{false};
  std::atomic<std::size_t> folders_{0};
  std::atomic<std::size_t> thumbnail_count_{0};
  std::atomic<bool> checking_links_{false};
  std::atomic<std::size_t> links_done_{0};
  std::atomic<std::size_t> links_total_{0};  // 0 until the check counts them
};

// What frmPutProgress shows while Put sends the site: the latest counts,
// picked up by the window thread, and its Cancel button.
class PutProgressState final : public JobProgress {
 public:
  const std::atomic<bool>* cancel() const override { return &cancel_; }
  void Sent(const TransferCounts& so_far) override;
  void Cancel() { cancel_ = true; }
  bool cancelling() const { return cancel_; }

  // "Connecting..." before the first count, then "Sent 1 of 3 files
  // (1,024 of 4,096 bytes)", and "Cancelling..." once cancelled.
  std::string Text();

 private:
  std::mutex lock_;
  TransferCounts latest_;
  std::atomic<bool> cancel_{false};
};

// The caption line of frmPutProgress: "Publishing to HOST...".
std::string PublishingToText(const std::string& host);

// 1234567 as "1,234,567".
std::string GroupDigits(std::uint64_t number);

}  // namespace sylvadex
