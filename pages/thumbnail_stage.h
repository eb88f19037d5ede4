#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/thumbnailer.h"
#include "pages/memory_budget.h"
#include "walk/walk_events.h"
#include "walk/walker.h"

namespace sylvadex {

// The memory set aside for decoding pictures at one time, whatever the
// number of processors. HEIC and AVIF pictures are decoded whole, at 90-140
// MB each for 12 megapixels (thumbnails/decode_memory.h): one on each of
// eight threads took 640-700 MB, on sixteen 750 MB. The memory a picture is
// reckoned to take is at least what it takes, so the pictures being made
// take at most this together, and with the program's own 35 MB and what the
// C library keeps aside a build stays under 400 MB. Two phone pictures fit
// in it at once, or a 24-megapixel one and a phone one, or dozens of JPEGs
// (they shrink while they load); a picture reckoned larger is made alone.
inline constexpr std::uint64_t kDecodeMemory = std::uint64_t{300} << 20;

// Sits between the walk and a layout: makes the thumbnails of the pictures
// on worker threads, one per processor, and passes every event on in the
// walk's order once the thumbnails before it are done. At most a bounded
// number of pictures wait at any time, and the pictures being made at one
// time take at most `memory` bytes together, as the thumbnailer reckons them
// (Thumbnailer::DecodeMemory): a worker waits before a large picture until
// enough is free. So memory stays bounded whatever the tree and however many
// processors there are. A picture the thumbnailer cannot read is passed on
// as a plain file, and the reason is added to counts.warnings.
class ThumbnailStage final : public WalkSink {
 public:
  // The start folder as the walk was given it, and resolved (see
  // PictureSource::resolved_path); both empty: the pictures' paths as walked.
  struct StartFolder {
    std::string walked;
    std::string resolved;
  };

  ThumbnailStage(Thumbnailer& thumbnailer, WalkSink& next, WalkCounts& counts,
                 const WalkProgress& progress, StartFolder start = {}, unsigned threads = 0,
                 std::uint64_t memory = kDecodeMemory);
  ~ThumbnailStage() override;
  ThumbnailStage(const ThumbnailStage&) = delete;
  ThumbnailStage& operator=(const ThumbnailStage&) = delete;

  Status BeginFolder(const FolderEvent& folder) override;
  Status Item(const ItemEvent& item) override;
  Status EndFolder() override;

  // Waits for the thumbnails still being made and passes on what is left.
  Status Finish();

 private:
  struct Pending {
    enum class Kind { kBegin, kItem, kEnd } kind;
    FolderEvent folder;
    ItemEvent item;
    bool done = true;  // for a picture, once its thumbnail is made or refused
    Status result = Status::Ok();
  };

  // Whether every event so far has been passed on.
  bool NothingWaiting();
  // Passes on the events at the front that are ready; with `wait`, waits for
  // the front until fewer than `keep` are left.
  Status Flush(std::size_t keep);
  void Work();

  Thumbnailer& thumbnailer_;
  WalkSink& next_;
  WalkCounts& counts_;
  const WalkProgress& progress_;
  const StartFolder start_;
  std::size_t max_waiting_;
  MemoryBudget memory_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<Pending>> order_;  // every event not yet passed on
  std::deque<std::shared_ptr<Pending>> jobs_;   // pictures not yet started
  std::size_t waiting_pictures_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace sylvadex
