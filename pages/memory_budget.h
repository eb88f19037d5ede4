#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sylvadex {

// Memory shared by threads that each need a known amount for a while (the
// decoding of a picture): Acquire waits until the amount fits beside what the
// others hold. An amount larger than the whole budget is let in alone, once
// nothing else is held, so that no picture waits for ever; while it runs,
// everything else waits.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Whether `bytes` may be taken now, beside `in_use` already taken.
  static bool Fits(std::uint64_t in_use, std::uint64_t bytes, std::uint64_t limit) {
    return in_use == 0 || bytes <= limit - std::min(in_use, limit);
  }

  // Takes `bytes` at once and returns true when they fit; false, taking
  // nothing, when they do not.
  bool TryAcquire(std::uint64_t bytes);
  // Waits until `bytes` fit, then takes them.
  void Acquire(std::uint64_t bytes);
  // Gives back `bytes` taken earlier.
  void Release(std::uint64_t bytes);

  std::uint64_t limit() const { return limit_; }
  std::uint64_t in_use() const;
  // How many Acquire calls are waiting now.
  int waiting() const;

  // Holds `bytes` of a budget from construction until it goes.
  class Lease {
   public:
    Lease(MemoryBudget& budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {
      budget_.Acquire(bytes_);
    }
    ~Lease() { budget_.Release(bytes_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

   private:
    MemoryBudget& budget_;
    const std::uint64_t bytes_;
  };

 private:
  const std::uint64_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::uint64_t in_use_ = 0;  // guarded by mutex_
  int waiting_ = 0;           // guarded by mutex_
};

}  // namespace sylvadex
