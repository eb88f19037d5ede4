#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "walk/walker.h"

namespace sylvadex {

// How far a publish has got: files and bytes of the files being sent.
struct TransferCounts {
  std::size_t files_done = 0;
  std::size_t files_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
};

// What a job tells the one who watches it, and how it is stopped: the
// command line's live line on the terminal, the window's progress windows.
// The calls come from the job's threads (the walk's among them), never at
// once for one kind of report; each does little and returns.
class JobProgress {
 public:
  virtual ~JobProgress() = default;

  // The flag that cancels the job once set; null when nothing cancels it.
  // A cancelled job stops soon, changes nothing it had not finished, and
  // returns a Status of kind kCancelled.
  virtual const std::atomic<bool>* cancel() const { return nullptr; }

  // The walk's counts so far (folders, thumbnails, ...).
  virtual void Walked(const WalkCounts& so_far) { (void)so_far; }
  // The link check: `done` of `total` addresses settled.
  virtual void CheckingLinks(std::size_t done, std::size_t total) {
    (void)done;
    (void)total;
  }
  // The link check is over; the walk begins.
  virtual void LinksChecked() {}
  // Files and bytes sent so far.
  virtual void Sent(const TransferCounts& so_far) { (void)so_far; }

  bool cancelled() const {
    const std::atomic<bool>* flag = cancel();
    return flag != nullptr && flag->load();
  }
};

}  // namespace sylvadex
