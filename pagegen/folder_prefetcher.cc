/*
 * Reads folders ahead of a walk on worker threads, so that a folder may already be loaded when the
 * walk asks for it. Announce gives a path a slot and a place in the queue, a worker moves the slot
 * from queued through loading to ready, and Take hands over the result or loads the folder itself
 * when no worker has begun it. One mutex guards the slots, the queue and the count, and it is
 * released during disk reads.
 */
#include "pagegen/folder_prefetcher.h"

#include <algorithm>

#include "pagegen/names.h"
#include "pagegen/shortcut.h"

namespace sylvadex {

FolderContents LoadFolder(FileSystem& fs, const std::string& path) {
  FolderContents contents;
  contents.status = fs.List(path, contents.listing);
  if (!contents.status.ok()) return contents;
  std::sort(contents.listing.files.begin(), contents.listing.files.end(), NameLess);
  std::sort(contents.listing.subfolders.begin(), contents.listing.subfolders.end(), NameLess);
  // A shortcut adds its entry even when its read fails, in the sorted order of the files, because
  // the walker steps through both lists together.
  for (const std::string& file : contents.listing.files) {
    if (!IsShortcutName(file)) continue;
    FolderContents::Shortcut& shortcut = contents.shortcuts.emplace_back();
    ShortcutParser parser(
        [&](std::string_view address) { shortcut.addresses.emplace_back(address); });
    shortcut.status =
        fs.ReadFile(JoinPath(path, file), [&](std::string_view chunk) { parser.Feed(chunk); });
    parser.Finish();
  }
  return contents;
}

FolderPrefetcher::FolderPrefetcher(FileSystem& fs, unsigned workers) : fs_(fs) {
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

FolderPrefetcher::~FolderPrefetcher() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a worker about to wait cannot miss it; one that is loading
    // finishes its folder before the join returns.
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void FolderPrefetcher::Announce(const std::vector<std::string>& paths) {
  if (workers_.empty() || paths.empty()) return;
  {
    std::lock_guard lock(mutex_);
    // Going backwards leaves the first path in front: with C queued, announcing A and B gives A,
    // B, C, the order of a depth-first walk.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
      if (slots_.emplace(*it, Slot{}).second) queue_.push_front(*it);
    }
  }
  changed_.notify_all();
}

FolderContents FolderPrefetcher::Take(const std::string& path) {
  std::unique_lock lock(mutex_);
  auto slot = slots_.find(path);
  if (slot != slots_.end() && slot->second.state != State::kQueued) {
    changed_.wait(lock, [&] {
      slot = slots_.find(path);
      return slot->second.state == State::kReady;
    });
    FolderContents contents = std::move(slot->second.contents);
    slots_.erase(slot);
    --ready_or_loading_;
    lock.unlock();
    // Taking a result frees a place under kMaxReady, which a waiting worker may now fill.
    changed_.notify_all();
    return contents;
  }
  // Not started yet: a worker that meets it in the queue will find no slot.
  if (slot != slots_.end()) slots_.erase(slot);
  lock.unlock();
  return LoadFolder(fs_, path);
}

void FolderPrefetcher::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] {
      return stopping_ || (!queue_.empty() && ready_or_loading_ < kMaxReady);
    });
    if (stopping_) return;
    const std::string path = std::move(queue_.front());
    queue_.pop_front();
    auto slot = slots_.find(path);
    if (slot == slots_.end() || slot->second.state != State::kQueued) continue;
    slot->second.state = State::kLoading;
    ++ready_or_loading_;
    lock.unlock();
    FolderContents contents = LoadFolder(fs_, path);
    lock.lock();
    // The slot stays while it is loading: Take waits for it rather than erasing it.
    slot = slots_.find(path);
    slot->second.contents = std::move(contents);
    slot->second.state = State::kReady;
    changed_.notify_all();
  }
}

}  // namespace sylvadex
