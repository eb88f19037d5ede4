#include "thumbnails/decode_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vips/vips.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "core/thumbnailer.h"
#include "pages/thumbnail_stage.h"
#include "tests/core/temp_folder.h"
#include "thumbnails/vips_thumbnailer.h"

namespace sylvadex {
namespace {

constexpr std::uint64_t kMB = 1'000'000;

TEST(EstimateDecodeMemory, IsAtLeastWhatEachKindWasMeasuredToTakeAndNotFarAbove) {
  // Peak memory of one thumbnail of a 4000x3000 picture, above the
  // program's own, measured with this libvips (GNU time, one thread).
  struct Case {
    const char* name;
    PictureLayout picture;
    double measured_mb;
  };
  const Case cases[] = {
      {"JPEG", {"VipsForeignLoadJpegSource", 4000, 3000, 3, 1, false}, 2.7},
      {"progressive JPEG", {"VipsForeignLoadJpegSource", 4000, 3000, 3, 1, true}, 36.0},
      {"WebP", {"VipsForeignLoadWebpSource", 4000, 3000, 3, 1, false}, 4.1},
      {"PNG", {"VipsForeignLoadPngSource", 4000, 3000, 3, 1, false}, 13.3},
      {"interlaced PNG", {"VipsForeignLoadPngSource", 4000, 3000, 3, 1, true}, 42.2},
      {"TIFF", {"VipsForeignLoadTiffSource", 4000, 3000, 3, 1, false}, 14.6},
      {"HEIC", {"VipsForeignLoadHeifSource", 4000, 3000, 3, 1, false}, 118.0},
      {"AVIF", {"VipsForeignLoadHeifSource", 4000, 3000, 3, 1, false, true}, 93.5},
      {"HEIC with transparency", {"VipsForeignLoadHeifSource", 4000, 3000, 4, 1, false}, 141.7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto measured = static_cast<std::uint64_t>(c.measured_mb * kMB);
    const std::uint64_t estimate = EstimateDecodeMemory(c.picture, kDefaultThumbnailSize);
    EXPECT_GE(estimate, measured);
    EXPECT_LE(estimate, 2 * measured + 8 * kMB);
  }
}

TEST(EstimateDecodeMemory, GrowsWithThePictureAndItsBandsAndBounds) {
  const PictureLayout phone{"VipsForeignLoadHeifSource", 4000, 3000, 3, 1, false};
  const std::uint64_t phone_memory = EstimateDecodeMemory(phone, kDefaultThumbnailSize);
  // Two phone pictures fit in the memory the thumbnail stage sets aside,
  // with room for a few JPEGs beside them.
  const PictureLayout camera{"VipsForeignLoadJpegSource", 4000, 3000, 3, 1, false};
  EXPECT_LE(2 * phone_memory + 3 * EstimateDecodeMemory(camera, kDefaultThumbnailSize),
            kDecodeMemory);

  struct Case {
    const char* name;
    PictureLayout picture;
    std::uint64_t at_least;
  };
  const Case cases[] = {
      {"four times the pixels",
       {"VipsForeignLoadHeifSource", 8000, 6000, 3, 1, false},
       4 * (phone_memory - 16 * kMB)},
      {"16 bits a band",
       {"VipsForeignLoadHeifSource", 4000, 3000, 3, 2, false},
       2 * (phone_memory - 16 * kMB)},
      {"a 16-bit TIFF holds longer rows",
       {"VipsForeignLoadTiffSource", 4000, 3000, 3, 2, false},
       24 * kMB},
      {"an unknown loader counts as a whole decoding",
       {"VipsForeignLoadSomething", 4000, 3000, 3, 1, false},
       phone_memory},
      {"a GIF's canvas of four bytes a pixel",
       {"VipsForeignLoadNsgifSource", 4000, 3000, 3, 1, false},
       2 * 4000 * 3000 * 4},
      // Whatever a header declares, the figure does not wrap around to a
      // small one.
      {"a header declaring the most",
       {"VipsForeignLoadHeifSource", 0x7fffffff, 0x7fffffff, 0xffff, 0xffff, false},
       std::uint64_t{1} << 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_GE(EstimateDecodeMemory(c.picture, kDefaultThumbnailSize), c.at_least);
  }
}

class DecodeMemoryOfFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const Status started = StartVips();
    ASSERT_TRUE(started.ok()) << started.message();
  }

  // A black picture at `name` in the tree, written as its suffix and the
  // options in brackets after it say; empty when this libvips cannot.
  std::string Picture(const std::string& name, int width, int height) {
    const std::string path = temp_.MakeFolder("tree") + "/" + name;
    VipsImage* image = nullptr;
    EXPECT_EQ(vips_black(&image, width, height, "bands", 3, nullptr), 0);
    const int written = vips_image_write_to_file(image, path.c_str(), nullptr);
    g_object_unref(image);
    vips_error_clear();
    return written == 0 ? path.substr(0, path.find('[')) : std::string();
  }

  static PictureSource SourceOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {
        path, static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtime), {}};
  }

  testing::TempFolder temp_;
  const std::string folder_ = temp_.path() + "/page_files";
};

TEST_F(DecodeMemoryOfFiles, ReadsTheHeaderOfEachKindAndIsNothingOnceTheThumbnailIsMade) {
  constexpr int kWidth = 1200;
  constexpr int kHeight = 900;
  constexpr std::uint64_t kPictureBytes = std::uint64_t{kWidth} * kHeight * 3;
  VipsThumbnailer thumbnailer(folder_);
  // Each kind, written with the saver's options in brackets.
  const char* const names[] = {"p.jpg", "progressive.jpg[interlace]",
                               "p.png", "interlaced.png[interlace]",
                               "p.tif", "p.heic",
                               "p.avif"};
  std::map<std::string, std::uint64_t> memory;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string path = Picture(name, kWidth, kHeight);
    if (path.empty() || !thumbnailer.Reads(path)) {
      std::printf("this libvips cannot write or read %s: left out\n", name);
      continue;
    }
    const PictureSource source = SourceOf(path);
    memory[name] = thumbnailer.DecodeMemory(source);
    EXPECT_GT(memory[name], 0u);
    Thumbnail thumbnail;
    ASSERT_TRUE(thumbnailer.Make(source, thumbnail).ok());
    EXPECT_EQ(thumbnailer.DecodeMemory(source), 0u) << "found made, it decodes nothing";
  }
  // The picture is read for its copy at twice the thumbnail's size, so a
  // JPEG shrinks on loading by half as much as for the thumbnail alone.
  PictureLayout jpeg;
  jpeg.loader = "VipsForeignLoadJpegFile";
  jpeg.width = kWidth;
  jpeg.height = kHeight;
  jpeg.bands = 3;
  jpeg.bytes_per_band = 1;
  EXPECT_EQ(memory["p.jpg"], EstimateDecodeMemory(jpeg, 2 * kDefaultThumbnailSize));
  // Shrunk while loaded, or read a few rows at a time.
  EXPECT_LT(memory["p.jpg"], 16 * kMB);
  EXPECT_LT(memory["p.png"], 16 * kMB);
  EXPECT_LT(memory["p.tif"], 16 * kMB);
  // Held whole: the header's word that the picture is interlaced is heard.
  EXPECT_GE(memory["progressive.jpg[interlace]"], memory["p.jpg"] + kPictureBytes);
  EXPECT_GE(memory["interlaced.png[interlace]"], memory["p.png"] + kPictureBytes);
  for (const char* name : {"p.heic", "p.avif"}) {
    if (memory.contains(name)) {
      EXPECT_GE(memory[name], memory["p.png"] + 2 * kPictureBytes) << name;
    }
  }
  // AV1's decoder keeps less than HEVC's.
  if (memory.contains("p.heic") && memory.contains("p.avif")) {
    EXPECT_LT(memory["p.avif"], memory["p.heic"]);
  }
  // What cannot be read is left for Make to refuse, with its reason.
  EXPECT_EQ(thumbnailer.DecodeMemory(SourceOf(temp_.MakeFolder("tree"))), 0u);
  EXPECT_EQ(thumbnailer.DecodeMemory({temp_.path() + "/missing.heic", 1, 1, {}}), 0u);
}

}  // namespace
}  // namespace sylvadex
