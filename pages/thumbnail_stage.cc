/*
 * Makes thumbnails in parallel while the sink behind it still gets its events one at a time and in
 * the walk's order. Each event that cannot go straight on is appended to order_, and a picture
 * also goes into jobs_, where a worker takes it, stores its result and sets done. Flush, on the
 * caller's thread, hands on the front events that are done. mutex_ guards both queues, the done
 * flags and the stop flag; next_ and counts_ are used only on the caller's thread and need no
 * lock. Finish must follow the last event, because the destructor passes nothing on.
 */
#include "pages/thumbnail_stage.h"

#include <algorithm>
#include <utility>

#include "core/names.h"

namespace sylvadex {

ThumbnailStage::ThumbnailStage(Thumbnailer& thumbnailer, WalkSink& next, WalkCounts& counts,
                               const WalkProgress& progress, StartFolder start, unsigned threads,
                               std::uint64_t memory)
    : thumbnailer_(thumbnailer),
      next_(next),
      counts_(counts),
      progress_(progress),
      start_(std::move(start)),
      memory_(memory) {
  // hardware_concurrency may return 0 when the number is not known, so at least one worker is
  // started; without one, Finish would wait for ever.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  max_waiting_ = 4 * static_cast<std::size_t>(threads);
  // The workers start last because Work uses the queues, the mutex and the memory budget at once.
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

ThumbnailStage::~ThumbnailStage() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Pictures not yet started are dropped; a worker in the middle of one finishes it before its
    // join returns.
    jobs_.clear();
  }
  work_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void ThumbnailStage::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    std::shared_ptr<Pending> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    // The item is read without the lock, since Flush leaves a queued picture alone until done is
    // set.
    PictureSource source{job->item.path, job->item.size, job->item.modified, {}};
    if (!start_.resolved.empty()) {
      source.resolved_path = Rebased(job->item.path, start_.walked, start_.resolved);
    }
    Thumbnail thumbnail;
    Status result = Status::Ok();
    {
      // The lease ends with this block, so its memory is given back before the worker waits for
      // the lock again.
      const MemoryBudget::Lease lease(memory_, thumbnailer_.DecodeMemory(source));
      result = thumbnailer_.Make(source, thumbnail);
    }
    lock.lock();
    job->result = std::move(result);
    if (job->result.ok()) job->item.thumbnail = std::move(thumbnail);
    job->done = true;
    done_.notify_all();
  }
}

bool ThumbnailStage::NothingWaiting() {
  std::lock_guard lock(mutex_);
  return order_.empty();
}

Status ThumbnailStage::BeginFolder(const FolderEvent& folder) {
  // With no event waiting before it, the event goes on at once, uncopied:
  // a tree with few pictures costs next to nothing here.
  if (NothingWaiting()) return next_.BeginFolder(folder);
  auto pending = std::make_shared<Pending>();
  pending->kind = Pending::Kind::kBegin;
  pending->folder = folder;
  {
    std::lock_guard lock(mutex_);
    order_.push_back(std::move(pending));
  }
  return Flush(max_waiting_);
}

Status ThumbnailStage::Item(const ItemEvent& item) {
  if (item.kind != ItemKind::kPicture && NothingWaiting()) return next_.Item(item);
  auto pending = std::make_shared<Pending>();
  pending->kind = Pending::Kind::kItem;
  pending->item = item;
  {
    std::lock_guard lock(mutex_);
    if (item.kind == ItemKind::kPicture) {
      pending->done = false;
      ++waiting_pictures_;
      // jobs_ takes its copy of the pointer first, because the push to order_ moves it away; both
      // queues then share one entry.
      jobs_.push_back(pending);
      work_.notify_one();
    }
    order_.push_back(std::move(pending));
  }
  return Flush(max_waiting_);
}

Status ThumbnailStage::EndFolder() {
  if (NothingWaiting()) return next_.EndFolder();
  auto pending = std::make_shared<Pending>();
  pending->kind = Pending::Kind::kEnd;
  {
    std::lock_guard lock(mutex_);
    order_.push_back(std::move(pending));
  }
  return Flush(max_waiting_);
}

Status ThumbnailStage::Finish() { return Flush(1); }

Status ThumbnailStage::Flush(std::size_t keep) {
  for (;;) {
    std::shared_ptr<Pending> front;
    {
      std::unique_lock lock(mutex_);
      if (order_.empty()) return Status::Ok();
      // Wait for the front only while too many pictures are waiting (or, at
      // the end, for all of them).
      if (!order_.front()->done) {
        // With eight threads max_waiting_ is 32, so the call that adds the 32nd waiting picture
        // stops here if the front is not done. Finish passes 1 and so waits for every picture.
        if (waiting_pictures_ < keep) return Status::Ok();
        done_.wait(lock, [&] { return order_.front()->done; });
      }
      front = std::move(order_.front());
      order_.pop_front();
      if (front->kind == Pending::Kind::kItem && front->item.kind == ItemKind::kPicture) {
        --waiting_pictures_;
      }
    }
    Status status = Status::Ok();
    switch (front->kind) {
      case Pending::Kind::kBegin:
        status = next_.BeginFolder(front->folder);
        break;
      case Pending::Kind::kEnd:
        status = next_.EndFolder();
        break;
      case Pending::Kind::kItem:
        if (front->item.kind == ItemKind::kPicture) {
          if (front->result.ok()) {
            ++counts_.thumbnails;
            if (progress_) progress_(counts_);
          } else {
            // Listed as a file instead, with the reason.
            counts_.warnings.push_back(front->result.message());
            front->item.kind = ItemKind::kFile;
            // The item moves from one count to the other, so their sum stays the same.
            --counts_.pictures;
            ++counts_.links;
          }
        }
        status = next_.Item(front->item);
        break;
    }
    if (!status.ok()) return status;
  }
}

}  // namespace sylvadex
