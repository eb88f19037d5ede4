#include "walk/folder_prefetcher.h"

#include <algorithm>

#include "core/names.h"

namespace sylvadex {

FolderContents LoadFolder(FileSystem& fs, const std::string& path, const LoadOptions& options) {
  FolderContents contents;
  contents.status = fs.List(path, contents.listing);
  if (!contents.status.ok()) return contents;
  if (!contents.listing.in_order) {
    std::sort(contents.listing.files.begin(), contents.listing.files.end(), NameLess);
    std::sort(contents.listing.subfolders.begin(), contents.listing.subfolders.end(), NameLess);
  }
  // A shortcut file's details come with reading it, below.
  const auto read_with_details = [&](const std::string& file) {
    return options.shortcuts && IsShortcutName(file);
  };
  if (options.details) {
    if (options.folder_details) {
      contents.folder_details.examined = fs.Examine(path, contents.folder_details.details).ok();
    }
    contents.details.resize(contents.listing.files.size());
    for (std::size_t i = 0; i < contents.listing.files.size(); ++i) {
      if (read_with_details(contents.listing.files[i])) continue;
      FolderContents::Details& entry = contents.details[i];
      entry.examined = fs.Examine(JoinPath(path, contents.listing.files[i]), entry.details).ok();
    }
  }
  if (!options.shortcuts) return contents;
  for (std::size_t i = 0; i < contents.listing.files.size(); ++i) {
    const std::string& file = contents.listing.files[i];
    if (!read_with_details(file)) continue;
    if (options.cancel != nullptr && options.cancel->load()) break;
    FolderContents::Shortcut& shortcut = contents.shortcuts.emplace_back();
    ShortcutReader reader(ShortcutKindOf(file));
    // Only the head of an oversized shortcut is read; a line the limit cuts
    // short is not an address, and a property list it cuts holds none.
    std::uint64_t read = 0;
    const ChunkSink sink = [&](std::string_view chunk) {
      const auto room =
          static_cast<std::size_t>(kMaxShortcutSize - std::min(read, kMaxShortcutSize));
      read += chunk.size();
      reader.Feed(chunk.substr(0, room));
    };
    const std::string file_path = JoinPath(path, file);
    if (options.details) {
      FolderContents::Details& entry = contents.details[i];
      Status examined = Status::Ok();
      shortcut.status =
          fs.ReadAndExamine(file_path, sink, kMaxShortcutSize + 1, entry.details, examined);
      entry.examined = examined.ok();
    } else {
      shortcut.status = fs.ReadFile(file_path, sink, kMaxShortcutSize + 1);
    }
    if (shortcut.status.ok()) {
      shortcut.contents = reader.Finish(/*cut_short=*/read > kMaxShortcutSize);
    }
  }
  return contents;
}

FolderPrefetcher::FolderPrefetcher(FileSystem& fs, unsigned workers, LoadOptions options)
    : fs_(fs), options_(options) {
  for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

FolderPrefetcher::~FolderPrefetcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void FolderPrefetcher::Announce(const std::vector<std::string>& paths) {
  if (workers_.empty() || paths.empty()) return;
  std::lock_guard lock(mutex_);
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
    if (slots_.emplace(*it, Slot{}).second) queue_.push_front(*it);
  }
  if (idle_workers_ > 0) work_.notify_all();
}

FolderContents FolderPrefetcher::Take(const std::string& path) {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto slot = slots_.find(path);
    if (slot == slots_.end() || slot->second.state == State::kQueued) {
      // Not started: read it here. A worker that meets it in the queue finds no slot.
      if (slot != slots_.end()) slots_.erase(slot);
      lock.unlock();
      return LoadFolder(fs_, path, options_);
    }
    if (slot->second.state == State::kReady) {
      FolderContents contents = std::move(slot->second.contents);
      slots_.erase(slot);
      if (ahead_-- == kMaxReady && idle_workers_ > 0) work_.notify_all();
      return contents;
    }
    // A worker is reading it: read the next folder meanwhile, or wait.
    if (LoadNextQueued(lock)) continue;
    taker_waiting_ = true;
    done_.wait(lock);
    taker_waiting_ = false;
  }
}

bool FolderPrefetcher::LoadNextQueued(std::unique_lock<std::mutex>& lock) {
  while (!queue_.empty() && ahead_ < kMaxReady) {
    const std::string path = std::move(queue_.front());
    queue_.pop_front();
    auto slot = slots_.find(path);
    if (slot == slots_.end() || slot->second.state != State::kQueued) continue;
    slot->second.state = State::kLoading;
    ++ahead_;
    lock.unlock();
    FolderContents contents = LoadFolder(fs_, path, options_);
    lock.lock();
    // The slot stays while it is loading: Take waits for it rather than erasing it.
    slot = slots_.find(path);
    slot->second.contents = std::move(contents);
    slot->second.state = State::kReady;
    return true;
  }
  return false;
}

void FolderPrefetcher::Work() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (LoadNextQueued(lock)) {
      if (taker_waiting_) done_.notify_one();
      continue;
    }
    ++idle_workers_;
    work_.wait(lock);
    --idle_workers_;
  }
}

}  // namespace sylvadex
