#include "pages/memory_budget.h"

namespace sylvadex {

bool MemoryBudget::TryAcquire(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  if (!Fits(in_use_, bytes, limit_)) return false;
  in_use_ += bytes;
  return true;
}

void MemoryBudget::Acquire(std::uint64_t bytes) {
  std::unique_lock lock(mutex_);
  if (!Fits(in_use_, bytes, limit_)) {
    ++waiting_;
    released_.wait(lock, [&] { return Fits(in_use_, bytes, limit_); });
    --waiting_;
  }
  in_use_ += bytes;
}

void MemoryBudget::Release(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    in_use_ -= std::min(bytes, in_use_);
  }
  // Every waiter looks again: what was given back may let in several small
  // amounts, or one large one.
  released_.notify_all();
}

std::uint64_t MemoryBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

int MemoryBudget::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

}  // namespace sylvadex
