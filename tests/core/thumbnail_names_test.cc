#include "thumbnails/thumbnail_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "pages/thumbnail_stage.h"
#include "tests/core/thumbnail_size_cases.h"
#include "thumbnails/decode_memory.h"

namespace sylvadex {
namespace {

TEST(PlanThumbnail, GivesEveryMakersSizes) {
  for (const testing::ThumbnailSizeCase& c : testing::kThumbnailSizeCases) {
    SCOPED_TRACE(c.name);
    const ThumbnailPlan plan = PlanThumbnail(c.picture, c.size);
    EXPECT_EQ(plan.thumbnail, c.thumbnail);
    EXPECT_EQ(plan.double_size, c.double_size);
    EXPECT_EQ(plan.has_double(), c.double_size.width > 0);
  }
}

TEST(FitWithin, KeepsTheAspectAndNeverEnlargesOrEmpties) {
  const struct {
    PixelSize picture;
    int box;
    PixelSize fitted;
  } cases[] = {
      {{480, 241}, 240, {240, 121}},  // 120.5 rounds up
      {{241, 480}, 240, {121, 240}}, {{10000, 1}, 240, {240, 1}}, {{1, 10000}, 240, {1, 240}},
      {{240, 100}, 240, {240, 100}}, {{5, 5}, 240, {5, 5}},       {{0, 0}, 240, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height));
    EXPECT_EQ(FitWithin(c.picture, c.box), c.fitted);
  }
}

// A thumbnail made on one system is found by a build on another: the name
// is the same 64-bit FNV-1a hash whatever the host's byte order and path
// separators, so these values (worked out apart from this code) must not
// change unless the name's version does.
TEST(ThumbnailStem, IsTheSameHashOnEveryHost) {
  const struct {
    PictureSource source;
    int size;
    const char* stem;
  } cases[] = {
      {{"/pictures/a.jpg", 12345, 1700000000123456789, {}}, 240, "57fa25c82d06f2f9"},
      {{"ignored", 1, -5, "C:\\Pictures\\\xC3\xA9t\xC3\xA9.jpg"}, 100, "45944371e336c91d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.path);
    EXPECT_EQ(ThumbnailStem(c.source, c.size), c.stem);
  }
  // Each part of the key counts.
  const PictureSource base{"/p.jpg", 10, 20, {}};
  const std::string stem = ThumbnailStem(base, 240);
  EXPECT_NE(ThumbnailStem({"/q.jpg", 10, 20, {}}, 240), stem);
  EXPECT_NE(ThumbnailStem({"/p.jpg", 11, 20, {}}, 240), stem);
  EXPECT_NE(ThumbnailStem({"/p.jpg", 10, 21, {}}, 240), stem);
  EXPECT_NE(ThumbnailStem(base, 241), stem);
  EXPECT_EQ(ThumbnailStem({"/walked/p.jpg", 10, 20, "/p.jpg"}, 240), stem);
}

TEST(ThumbnailNames, TellThumbnailsAndTemporariesFromOtherFiles) {
  const std::string stem = "0123456789abcdef";
  EXPECT_EQ(ThumbnailFileName(stem, ThumbnailFormat::kJpeg, false), stem + ".jpg");
  EXPECT_EQ(ThumbnailFileName(stem, ThumbnailFormat::kPng, true), stem + "-2x.png");
  const struct {
    std::string name;
    bool thumbnail;
  } names[] = {
      {stem + ".jpg", true},           {stem + ".png", true},          {stem + "-2x.jpg", true},
      {stem + "-2x.png", true},        {stem + ".gif", false},         {stem + "-3x.jpg", false},
      {"0123456789ABCDEF.jpg", false}, {"0123456789abcde.jpg", false}, {"page.html", false},
      {stem + ".jpg.tmp", false},
  };
  for (const auto& c : names) EXPECT_EQ(IsThumbnailName(c.name), c.thumbnail) << c.name;

  const std::string temporary =
      ThumbnailTemporaryName(ThumbnailFileName(stem, ThumbnailFormat::kPng, true), 4242, 7);
  EXPECT_EQ(temporary, "." + stem + ".4242.7.tmp");
  EXPECT_FALSE(IsThumbnailName(temporary));
  const struct {
    std::string name;
    std::string process;
  } temporaries[] = {
      {temporary, "4242"},           {"." + stem + ".12.0.tmp", "12"},
      {stem + ".12.0.tmp", ""},      {"." + stem + ".12.0.txt", ""},
      {"." + stem + ".x.0.tmp", ""}, {"." + stem + ".12.tmp", ""},
      {".0123.12.0.tmp", ""},
  };
  for (const auto& c : temporaries) {
    EXPECT_EQ(ThumbnailTemporaryProcess(c.name), c.process) << c.name;
  }
}

// A thumbnail of the full size is taken only with its copy at twice the
// size beside it; a smaller one (a small picture shown whole) has none.
TEST(FindMadeThumbnail, TakesAFullSizeThumbnailOnlyWithItsCopy) {
  const std::string stem = "0123456789abcdef";
  const struct {
    const char* name;
    std::map<std::string, PixelSize> files;
    bool found;
    Thumbnail thumbnail;
  } cases[] = {
      {"nothing made", {}, false, {}},
      {"full size with its copy",
       {{stem + ".jpg", {240, 180}}, {stem + "-2x.jpg", {480, 360}}},
       true,
       {stem + ".jpg", 240, 180, stem + "-2x.jpg"}},
      {"full size, its copy gone", {{stem + ".jpg", {180, 240}}}, false, {}},
      {"smaller, shown whole", {{stem + ".jpg", {100, 239}}}, true, {stem + ".jpg", 100, 239, ""}},
      {"only the copy", {{stem + "-2x.jpg", {480, 360}}}, false, {}},
      {"another format's", {{stem + ".png", {100, 50}}}, false, {}},
      {"a header of no size", {{stem + ".jpg", {0, 0}}}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Thumbnail found{"untouched", 1, 1, ""};
    const bool made = FindMadeThumbnail(
        stem, ThumbnailFormat::kJpeg, 240,
        [&](const std::string& name, int& width, int& height) {
          const auto file = c.files.find(name);
          if (file == c.files.end()) return false;
          width = file->second.width;
          height = file->second.height;
          return true;
        },
        found);
    EXPECT_EQ(made, c.found);
    const Thumbnail want = c.found ? c.thumbnail : Thumbnail{"untouched", 1, 1, ""};
    EXPECT_EQ(found.file_name, want.file_name);
    EXPECT_EQ(found.width, want.width);
    EXPECT_EQ(found.height, want.height);
    EXPECT_EQ(found.double_file_name, want.double_file_name);
  }
}

TEST(ThumbnailNames, PictureExtensionIsTheLastOneInLowerCase) {
  const struct {
    const char* name;
    const char* extension;
  } cases[] = {{"a.JPG", "jpg"},      {"a.b.Tiff", "tiff"},   {"noextension", ""},
               {"folder.d/file", ""}, {"folder.d\\file", ""}, {"C:\\x\\p.HEIC", "heic"}};
  for (const auto& c : cases) EXPECT_EQ(PictureExtension(c.name), c.extension) << c.name;
}

TEST(TooManyPixelsReason, RefusesOnlyPicturesAboveTheBound) {
  EXPECT_EQ(TooManyPixelsReason(10000, 10000), "");
  EXPECT_EQ(TooManyPixelsReason(10000, 10001),
            "It is 10000 x 10001 pixels, more than the 100 megapixels Sylvadex makes "
            "thumbnails of");
  EXPECT_EQ(ThumbnailFailure("p.jpg", kEndsEarlyReason).message(),
            "Cannot make a thumbnail of 'p.jpg': It is damaged: the picture ends early.");
}

TEST(EstimateWicDecodeMemory, HoldsThePictureTwiceAndStaysBounded) {
  const std::uint64_t phone = EstimateWicDecodeMemory(4000, 3000, 2 * kDefaultThumbnailSize);
  // The frame at four bytes a pixel, twice over.
  EXPECT_GE(phone, std::uint64_t{2} * 4000 * 3000 * 4);
  EXPECT_LE(phone, std::uint64_t{2} * 4000 * 3000 * 4 + (std::uint64_t{8} << 20));
  // Two such pictures at once fit in what the thumbnail stage sets aside.
  EXPECT_LE(2 * phone, kDecodeMemory);
  EXPECT_LT(EstimateWicDecodeMemory(400, 300, 480), phone);
  // A header may declare anything: far above any budget, never wrapped round.
  const std::uint64_t huge = EstimateWicDecodeMemory(UINT64_MAX, UINT64_MAX, 480);
  EXPECT_GT(huge, kDecodeMemory);
  EXPECT_GE(huge, EstimateWicDecodeMemory(1u << 24, 1u << 24, 480));
}

}  // namespace
}  // namespace sylvadex
