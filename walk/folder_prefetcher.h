#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/file_system.h"
#include "shortcuts/shortcut.h"
#include "core/status.h"

namespace sylvadex {

// What the walker needs from the disk for one folder: its entries, sorted
// (unless the listing has an order of its own), and what each of its
// shortcut files holds.
struct FolderContents {
  struct Shortcut {
    Status status = Status::Ok();
    ShortcutContents contents;
  };

  Status status = Status::Ok();
  Listing listing;                  // files and subfolders in page order
  std::vector<Shortcut> shortcuts;  // one per shortcut file, in file order
  // With LoadOptions::details, one per file, in file order; a file that
  // could not be examined has `examined` false.
  struct Details {
    bool examined = false;
    FileDetails details;
  };
  std::vector<Details> details;
  Details folder_details;  // with LoadOptions::details, the folder's own
};

// What to read besides the listing.
struct LoadOptions {
  bool shortcuts = true;       // what shortcut files hold
  bool details = false;        // each file's size and modification time, and the folder's
  bool folder_details = true;  // with details, the folder's too
  const std::atomic<bool>* cancel = nullptr;  // once set, the rest of the folder is not read
};

// The most of a shortcut file that is read. Real shortcuts are a few hundred
// bytes; a larger file (a sparse one can claim terabytes) is read only this far.
inline constexpr std::uint64_t kMaxShortcutSize = 1 << 20;

// Reads one folder's contents on the calling thread.
FolderContents LoadFolder(FileSystem& fs, const std::string& path, const LoadOptions& options = {});

// Reads folders ahead of the walk on worker threads, so that the disk work of
// the folders to come overlaps with the page text of the current one. The
// walk asks for folders in its own order with Take; results are the same as
// LoadFolder's whatever the timing. While the folder it wants is still being
// read, the walking thread reads the next announced folder itself rather
// than wait. At most kMaxReady folders are read ahead and not yet taken.
class FolderPrefetcher {
 public:
  static constexpr std::size_t kMaxReady = 64;

  FolderPrefetcher(FileSystem& fs, unsigned workers, LoadOptions options = {});
  ~FolderPrefetcher();
  FolderPrefetcher(const FolderPrefetcher&) = delete;
  FolderPrefetcher& operator=(const FolderPrefetcher&) = delete;

  // Announces the folders the walk will visit next, in visiting order; they
  // are read before anything announced earlier.
  void Announce(const std::vector<std::string>& paths);

  // The contents of `path`: read ahead, waited for, or read now.
  FolderContents Take(const std::string& path);

 private:
  enum class State { kQueued, kLoading, kReady };
  struct Slot {
    State state = State::kQueued;
    FolderContents contents;
  };

  void Work();
  // Reads the next announced folder that nobody has started; false when
  // there is none or enough are read ahead. Called with `lock` held.
  bool LoadNextQueued(std::unique_lock<std::mutex>& lock);

  FileSystem& fs_;
  const LoadOptions options_;
  std::mutex mutex_;
  std::condition_variable work_;                 // workers wait here for announced folders
  std::condition_variable done_;                 // the walking thread waits here for a folder
  std::deque<std::string> queue_;                // next to read at the front
  std::unordered_map<std::string, Slot> slots_;  // announced and not yet taken
  std::size_t ahead_ = 0;                        // folders loading or ready
  unsigned idle_workers_ = 0;
  bool taker_waiting_ = false;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace sylvadex
