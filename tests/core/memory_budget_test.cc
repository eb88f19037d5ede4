#include "pages/memory_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/thumbnailer.h"
#include "pages/thumbnail_stage.h"

namespace sylvadex {
namespace {

TEST(MemoryBudget, LetsInWhatFitsBesideTheOthersAndAnythingAlone) {
  // Each row acquires (+) or releases (-) in turn on a budget of 100, and
  // says whether the acquiring is let in at once.
  struct Step {
    std::int64_t bytes;  // negative: release
    bool let_in;
    std::uint64_t in_use_after;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"up to the limit exactly", {{60, true, 60}, {40, true, 100}, {1, false, 100}}},
      {"one more than fits waits", {{60, true, 60}, {41, false, 60}, {40, true, 100}}},
      {"what is given back makes room",
       {{60, true, 60}, {50, false, 60}, {-60, true, 0}, {50, true, 50}, {50, true, 100}}},
      {"more than the whole budget when nothing else is held",
       {{250, true, 250}, {1, false, 250}, {-250, true, 0}, {1, true, 1}}},
      {"more than the whole budget waits for everything to be given back",
       {{1, true, 1}, {250, false, 1}, {-1, true, 0}, {250, true, 250}}},
      {"nothing is always let in, even beside a picture over the budget",
       {{250, true, 250}, {0, true, 250}, {100, false, 250}, {-250, true, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryBudget budget(100);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& step = c.steps[i];
      if (step.bytes < 0) {
        budget.Release(static_cast<std::uint64_t>(-step.bytes));
      } else {
        EXPECT_EQ(budget.TryAcquire(static_cast<std::uint64_t>(step.bytes)), step.let_in);
      }
      EXPECT_EQ(budget.in_use(), step.in_use_after);
    }
  }
}

TEST(MemoryBudget, AcquireWaitsUntilEnoughIsGivenBack) {
  MemoryBudget budget(100);
  budget.Acquire(80);
  std::atomic<bool> let_in{false};
  std::uint64_t in_use_when_let_in = 0;
  std::thread waiter([&] {
    budget.Acquire(50);
    in_use_when_let_in = budget.in_use();
    let_in = true;
  });
  while (budget.waiting() == 0 && !let_in) std::this_thread::yield();
  EXPECT_FALSE(let_in);
  budget.Release(10);  // 70 held: 50 more still does not fit
  EXPECT_EQ(budget.waiting(), 1);
  EXPECT_FALSE(let_in);
  budget.Release(70);
  waiter.join();
  EXPECT_TRUE(let_in);
  EXPECT_EQ(in_use_when_let_in, 50u);
  EXPECT_EQ(budget.waiting(), 0);
  budget.Release(50);
  EXPECT_EQ(budget.in_use(), 0u);
}

// Passes the stage's events on to nothing, counting the pictures.
class CountingSink final : public WalkSink {
 public:
  Status BeginFolder(const FolderEvent&) override { return Status::Ok(); }
  Status Item(const ItemEvent& item) override {
    if (item.thumbnail.has_value()) ++thumbnails;
    return Status::Ok();
  }
  Status EndFolder() override { return Status::Ok(); }
  int thumbnails = 0;
};

// Reckons each picture's memory from its name, as a header would give it,
// and records what the pictures being made at one time held together.
class MeasuringThumbnailer final : public Thumbnailer {
 public:
  static constexpr std::uint64_t kSmall = 1;   // a JPEG that shrinks while it loads
  static constexpr std::uint64_t kLarge = 60;  // a HEIC decoded whole
  static constexpr std::uint64_t kHuge = 250;  // more than the whole budget
  static constexpr int kSmallTogether = 4;

  static std::uint64_t CostOf(const std::string& path) {
    if (path.find("huge") != std::string::npos) return kHuge;
    if (path.find("large") != std::string::npos) return kLarge;
    return kSmall;
  }

  bool Reads(std::string_view) const override { return true; }
  std::uint64_t DecodeMemory(const PictureSource& source) override { return CostOf(source.path); }
  Status Make(const PictureSource& source, Thumbnail& thumbnail) override {
    const std::uint64_t cost = CostOf(source.path);
    {
      std::unique_lock lock(mutex_);
      held_ += cost;
      ++making_;
      if (cost == kHuge) ++huge_making_;
      if (huge_making_ > 0 && making_ > 1) huge_had_company = true;
      if (huge_making_ == 0) most_held = std::max(most_held, held_);
      if (cost == kSmall) {
        ++small_making_;
        most_small_at_once = std::max(most_small_at_once, small_making_);
        changed_.notify_all();
        // Waits for other small pictures to be made beside this one, as they
        // must be: the large ones' memory leaves room for them. (The bound
        // only turns a wrong stage's hang into a failure.)
        changed_.wait_for(lock, std::chrono::seconds(20),
                          [&] { return most_small_at_once >= kSmallTogether; });
      }
    }
    // A large picture takes a while, so that with no bound the others would
    // be made beside it.
    if (cost != kSmall) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    {
      std::lock_guard lock(mutex_);
      held_ -= cost;
      --making_;
      if (cost == kHuge) --huge_making_;
      if (cost == kSmall) --small_making_;
    }
    thumbnail = Thumbnail{"t.jpg", 24, 16, {}};
    return Status::Ok();
  }
  Status RemoveUnused() override { return Status::Ok(); }
  void DropUnfinished() override {}

  // Read once the stage is done.
  std::uint64_t most_held = 0;  // while no huge picture was being made
  bool huge_had_company = false;
  int most_small_at_once = 0;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t held_ = 0;
  int making_ = 0;
  int huge_making_ = 0;
  int small_making_ = 0;
};

TEST(ThumbnailStage, PicturesMadeAtOnceFitTheMemoryWhileSmallOnesAreMadeTogether) {
  // Eight threads, as on a machine with eight processors, and room for one
  // large picture at a time beside small ones.
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i) names.push_back("small-" + std::to_string(i) + ".jpg");
  for (int i = 0; i < 8; ++i) names.push_back("large-" + std::to_string(i) + ".heic");
  names.push_back("huge.heic");
  for (int i = 0; i < 4; ++i) names.push_back("large-after-" + std::to_string(i) + ".heic");
  for (int i = 0; i < 8; ++i) names.push_back("small-after-" + std::to_string(i) + ".jpg");

  MeasuringThumbnailer thumbnailer;
  CountingSink sink;
  WalkCounts counts;
  const WalkProgress progress;
  {
    ThumbnailStage stage(thumbnailer, sink, counts, progress, {}, 8, 100);
    for (const std::string& name : names) {
      ItemEvent item;
      item.kind = ItemKind::kPicture;
      item.name = name;
      item.path = "/t/" + name;
      ++counts.pictures;
      ASSERT_TRUE(stage.Item(item).ok());
    }
    ASSERT_TRUE(stage.Finish().ok());
  }
  EXPECT_EQ(sink.thumbnails, static_cast<int>(names.size()));
  EXPECT_LE(thumbnailer.most_held, 100u);
  EXPECT_GE(thumbnailer.most_held, MeasuringThumbnailer::kLarge);
  EXPECT_FALSE(thumbnailer.huge_had_company);
  EXPECT_GE(thumbnailer.most_small_at_once, MeasuringThumbnailer::kSmallTogether);
}

}  // namespace
}  // namespace sylvadex
