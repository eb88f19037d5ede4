#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "os/native_file_system.h"
#include "pages/page_builder.h"
#include "thumbnails/vips_thumbnailer.h"
#include "tests/core/temp_folder.h"
#include "tests/core/thumbnail_size_cases.h"

namespace sylvadex {
namespace {

using testing::TempFolder;

// What a test picture looks like. The pixels are black; with an alpha band
// they are fully transparent.
struct PictureShape {
  int width = 400;
  int height = 300;
  int bands = 3;
  int orientation = 0;  // EXIF orientation, 0 for none
  int frames = 1;       // frames of an animation, stacked as libvips keeps them
};

// Writes a picture at `path` with the saver libvips picks for its suffix;
// returns libvips's reason when it cannot.
std::string WritePicture(const std::string& path, const PictureShape& shape) {
  VipsImage* image = nullptr;
  if (vips_black(&image, shape.width, shape.height * shape.frames, "bands", shape.bands, nullptr) !=
      0) {
    return vips_error_buffer();
  }
  if (shape.orientation != 0) vips_image_set_int(image, "orientation", shape.orientation);
  if (shape.frames > 1) vips_image_set_int(image, "page-height", shape.height);
  const int result = vips_image_write_to_file(image, path.c_str(), nullptr);
  g_object_unref(image);
  if (result != 0) {
    std::string reason = vips_error_buffer();
    vips_error_clear();
    return reason.empty() ? "no reason" : reason;
  }
  return {};
}

// The bytes of a TIFF at `scratch` whose header reads but whose compressed
// pixels are overwritten with garbage, so that it fails only once decoded.
std::string CorruptTiff(const std::string& scratch) {
  VipsImage* image = nullptr;
  EXPECT_EQ(vips_gaussnoise(&image, 400, 300, nullptr), 0);
  EXPECT_EQ(vips_tiffsave(image, scratch.c_str(), "compression",
                          VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE, nullptr),
            0);
  g_object_unref(image);
  std::string bytes = testing::ReadWholeFile(scratch);
  EXPECT_GT(bytes.size(), 100'000u);
  for (std::size_t i = 1000; i < bytes.size() / 2; ++i) bytes[i] = '\xAB';
  return bytes;
}

// The PNG chunk `type` holding `data`, with its length and CRC.
std::string PngChunk(std::string_view type, std::string_view data) {
  const auto big_endian = [](std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
    return bytes;
  };
  std::uint32_t crc = 0xffffffffu;
  for (const char c : std::string(type) + std::string(data)) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return big_endian(static_cast<std::uint32_t>(data.size())) + std::string(type) +
         std::string(data) + big_endian(crc ^ 0xffffffffu);
}

// A PNG of a few dozen bytes whose header declares `width` x `height`
// one-bit grey pixels; its compressed data holds only the first row's start.
std::string PngDeclaring(std::uint32_t width, std::uint32_t height) {
  std::string header;
  for (const std::uint32_t value : {width, height}) {
    for (int i = 0; i < 4; ++i) header += static_cast<char>((value >> (24 - 8 * i)) & 0xff);
  }
  header += std::string("\x01\x00\x00\x00\x00", 5);  // depth 1, grey, no interlace
  // A zlib stream of one stored block of four zero bytes, and its Adler-32.
  const std::string pixels("\x78\x01\x01\x04\x00\xfb\xff\x00\x00\x00\x00\x00\x04\x00\x01", 15);
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + PngChunk("IDAT", pixels) +
         PngChunk("IEND", "");
}

// The bytes of a small JPEG made at `scratch`, with the size in its frame
// header changed to `width` x `height`.
std::string JpegDeclaring(const std::string& scratch, int width, int height) {
  EXPECT_EQ(WritePicture(scratch, {.width = 64, .height = 48}), "");
  std::string bytes = testing::ReadWholeFile(scratch);
  // Walk the segments up to the frame header (SOF0..SOF2).
  std::size_t at = 2;
  while (at + 9 < bytes.size() && bytes[at] == '\xFF') {
    const auto marker = static_cast<unsigned char>(bytes[at + 1]);
    const std::size_t length = static_cast<unsigned char>(bytes[at + 2]) * 256u +
                               static_cast<unsigned char>(bytes[at + 3]);
    if (marker >= 0xC0 && marker <= 0xC2) {
      bytes[at + 5] = static_cast<char>(height >> 8);
      bytes[at + 6] = static_cast<char>(height & 0xff);
      bytes[at + 7] = static_cast<char>(width >> 8);
      bytes[at + 8] = static_cast<char>(width & 0xff);
      return bytes;
    }
    at += 2 + length;
  }
  ADD_FAILURE() << "no frame header in " << scratch;
  return bytes;
}

PictureSource SourceOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return PictureSource{
      path,
      static_cast<std::uint64_t>(st.st_size),
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
      {}};
}

// The names in `folder`, sorted; empty when it does not exist.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Makes the file at `path` look last written `age` ago.
void SetAge(const std::string& path, std::chrono::seconds age) {
  const auto then = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch()) -
                    age;
  const timeval times[2] = {{static_cast<time_t>(then.count()), 0},
                            {static_cast<time_t>(then.count()), 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

// What a thumbnail file holds, as read back with libvips.
struct Written {
  std::string loader;
  int width = 0;
  int height = 0;
  bool has_orientation = false;
  double average = 0;
};

Written ReadBack(const std::string& path) {
  Written written;
  VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
  if (image == nullptr) {
    ADD_FAILURE() << "cannot read back " << path << ": " << vips_error_buffer();
    vips_error_clear();
    return written;
  }
  const char* loader = nullptr;
  if (vips_image_get_string(image, "vips-loader", &loader) == 0) written.loader = loader;
  written.width = vips_image_get_width(image);
  written.height = vips_image_get_height(image);
  written.has_orientation = vips_image_get_typeof(image, "orientation") != 0;
  EXPECT_EQ(vips_avg(image, &written.average, nullptr), 0);
  g_object_unref(image);
  return written;
}

// The files of a thumbnail in its folder, sorted as Entries() sorts them:
// the thumbnail and its copy at twice the size, when it has one.
std::vector<std::string> Files(const std::vector<Thumbnail>& thumbnails,
                               std::vector<std::string> others = {}) {
  for (const Thumbnail& thumbnail : thumbnails) {
    others.push_back(thumbnail.file_name);
    if (!thumbnail.double_file_name.empty()) others.push_back(thumbnail.double_file_name);
  }
  std::sort(others.begin(), others.end());
  return others;
}

// The value of each band of the pixel at `x`, `y` of the picture at `path`.
std::vector<double> PixelAt(const std::string& path, int x, int y) {
  VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
  if (image == nullptr) {
    ADD_FAILURE() << "cannot read " << path << ": " << vips_error_buffer();
    vips_error_clear();
    return {};
  }
  double* values = nullptr;
  int count = 0;
  EXPECT_EQ(vips_getpoint(image, &values, &count, x, y, nullptr), 0);
  std::vector<double> pixel(values, values + count);
  g_free(values);
  g_object_unref(image);
  return pixel;
}

// Writes at `path` a picture of `width` x `height` red pixels whose alpha is
// `inside` in a middle square of half the height and `outside` elsewhere
// (the corners), with 8 or 16 bits a band and `bands` of 2 (grey) or 4.
void WriteMasked(const std::string& path, int width, int height, int bands, bool sixteen_bits,
                 double inside, double outside) {
  VipsImage* alpha = nullptr;
  ASSERT_EQ(vips_black(&alpha, width, height, nullptr), 0);
  VipsImage* base = nullptr;
  ASSERT_EQ(vips_linear1(alpha, &base, 1.0, outside, nullptr), 0);
  g_object_unref(alpha);
  double ink[] = {inside};
  ASSERT_EQ(vips_draw_rect(base, ink, 1, width / 2 - height / 4, height / 4, height / 2, height / 2,
                           "fill", TRUE, nullptr),
            0);
  VipsImage* colour = nullptr;
  double red[] = {200, 30, 30};
  VipsImage* black = nullptr;
  ASSERT_EQ(vips_black(&black, width, height, "bands", bands - 1, nullptr), 0);
  std::vector<double> ones(static_cast<std::size_t>(bands - 1), 1.0);
  ASSERT_EQ(vips_linear(black, &colour, ones.data(), red, bands - 1, nullptr), 0);
  g_object_unref(black);
  VipsImage* joined = nullptr;
  ASSERT_EQ(vips_bandjoin2(colour, base, &joined, nullptr), 0);
  g_object_unref(colour);
  g_object_unref(base);
  VipsImage* typed = nullptr;
  if (sixteen_bits) {
    VipsImage* scaled = nullptr;
    ASSERT_EQ(vips_linear1(joined, &scaled, 257.0, 0.0, nullptr), 0);
    ASSERT_EQ(vips_cast(scaled, &typed, VIPS_FORMAT_USHORT, nullptr), 0);
    g_object_unref(scaled);
  } else {
    ASSERT_EQ(vips_cast(joined, &typed, VIPS_FORMAT_UCHAR, nullptr), 0);
  }
  g_object_unref(joined);
  VipsImage* tagged = nullptr;
  const VipsInterpretation interpretation =
      bands >= 3 ? (sixteen_bits ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB)
                 : (sixteen_bits ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W);
  ASSERT_EQ(vips_copy(typed, &tagged, "interpretation", interpretation, nullptr), 0);
  g_object_unref(typed);
  const int written = vips_image_write_to_file(tagged, path.c_str(), nullptr);
  g_object_unref(tagged);
  ASSERT_EQ(written, 0) << vips_error_buffer();
}

class ThumbnailerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Status started = StartVips();
    ASSERT_TRUE(started.ok()) << started.message();
  }

  // A picture in the tree beside the page.
  std::string Picture(const std::string& name, const PictureShape& shape = {}) {
    const std::string path = temp_.MakeFolder("tree") + "/" + name;
    const std::string reason = WritePicture(path, shape);
    EXPECT_EQ(reason, "") << path;
    return path;
  }

  // Makes the thumbnail of the picture at `path` as it is now.
  Thumbnail MakeOf(VipsThumbnailer& thumbnailer, const std::string& path) {
    Thumbnail thumbnail;
    const Status status = thumbnailer.Make(SourceOf(path), thumbnail);
    EXPECT_TRUE(status.ok()) << status.message();
    return thumbnail;
  }

  TempFolder temp_;
  const std::string folder_ = temp_.path() + "/page_files";
};

// Each kind of picture, and a name with the characters libvips would take
// for options in a file name.
class ThumbnailFormats : public ThumbnailerTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(ThumbnailFormats, MakesAJpegWhoseLongestSideIsTheThumbnailSize) {
  const std::string name = GetParam();
  VipsThumbnailer thumbnailer(folder_);
  if (!thumbnailer.Reads(name)) GTEST_SKIP() << "this libvips cannot load " << name;
  if (vips_foreign_find_save(("x" + name.substr(name.rfind('.'))).c_str()) == nullptr) {
    vips_error_clear();
    GTEST_SKIP() << "this libvips cannot save " << name;
  }
  const std::string path = Picture(name, {.width = 400, .height = 300});

  const Thumbnail thumbnail = MakeOf(thumbnailer, path);
  EXPECT_EQ(thumbnail.width, 240);
  EXPECT_EQ(thumbnail.height, 180);
  EXPECT_EQ(Entries(folder_), Files({thumbnail}));
  const Written written = ReadBack(folder_ + "/" + thumbnail.file_name);
  EXPECT_EQ(written.loader, "jpegload");
  EXPECT_EQ(written.width, 240);
  EXPECT_EQ(written.height, 180);
  // The copy for dense screens: the whole picture, smaller than twice 240.
  EXPECT_EQ(thumbnail.double_file_name,
            thumbnail.file_name.substr(0, 16) + "-2x" + thumbnail.file_name.substr(16));
  const Written double_size = ReadBack(folder_ + "/" + thumbnail.double_file_name);
  EXPECT_EQ(double_size.loader, "jpegload");
  EXPECT_EQ(double_size.width, 400);
  EXPECT_EQ(double_size.height, 300);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ThumbnailFormats,
                         ::testing::Values("p.jpg", "P.JPEG", "p.jpe", "p.png", "p.gif", "p.webp",
                                           "p.tif", "p.TIFF", "p.bmp", "p.heic", "p.avif",
                                           "odd [shrink=8] name, 'x'.jpg"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                           std::string name = param_info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name + "_" + std::to_string(param_info.index);
                         });

// Each thumbnail, and its copy at twice the size: a picture smaller than
// the thumbnail is shown whole and needs no copy; one of just that size
// has one anyway, since only the thumbnail's header is read when it is used
// again and it cannot tell that picture from a larger one.
TEST_F(ThumbnailerTest, ShrinksToFitButNeverEnlarges) {
  const struct {
    int width, height, want_width, want_height, want_double_width, want_double_height;
  } cases[] = {
      {400, 300, 240, 180, 400, 300}, {300, 400, 180, 240, 300, 400},
      {100, 50, 100, 50, 0, 0},       {240, 240, 240, 240, 240, 240},
      {2400, 100, 240, 10, 480, 20},  {4000, 3000, 240, 180, 480, 360},
      {239, 100, 239, 100, 0, 0},
  };
  VipsThumbnailer thumbnailer(folder_);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string path =
        Picture(std::to_string(c.width) + "x" + std::to_string(c.height) + ".png",
                {.width = c.width, .height = c.height});
    const Thumbnail thumbnail = MakeOf(thumbnailer, path);
    EXPECT_EQ(thumbnail.width, c.want_width);
    EXPECT_EQ(thumbnail.height, c.want_height);
    const Written written = ReadBack(folder_ + "/" + thumbnail.file_name);
    EXPECT_EQ(written.width, c.want_width);
    EXPECT_EQ(written.height, c.want_height);
    EXPECT_EQ(thumbnail.double_file_name.empty(), c.want_double_width == 0);
    if (!thumbnail.double_file_name.empty()) {
      const Written double_size = ReadBack(folder_ + "/" + thumbnail.double_file_name);
      EXPECT_EQ(double_size.width, c.want_double_width);
      EXPECT_EQ(double_size.height, c.want_double_height);
    }
  }
}

// The sizes the WIC maker gives on Windows too.
TEST_F(ThumbnailerTest, MakesTheSizesEveryThumbnailMakerGives) {
  for (const testing::ThumbnailSizeCase& c : testing::kThumbnailSizeCases) {
    SCOPED_TRACE(c.name);
    VipsThumbnailer thumbnailer(folder_, c.size);
    const std::string path =
        Picture(std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height) + ".png",
                {.width = c.picture.width, .height = c.picture.height});
    const Thumbnail thumbnail = MakeOf(thumbnailer, path);
    EXPECT_EQ(thumbnail.width, c.thumbnail.width);
    EXPECT_EQ(thumbnail.height, c.thumbnail.height);
    const Written written = ReadBack(folder_ + "/" + thumbnail.file_name);
    EXPECT_EQ(written.width, c.thumbnail.width);
    EXPECT_EQ(written.height, c.thumbnail.height);
    ASSERT_EQ(thumbnail.double_file_name.empty(), c.double_size.width == 0);
    if (!thumbnail.double_file_name.empty()) {
      const Written double_size = ReadBack(folder_ + "/" + thumbnail.double_file_name);
      EXPECT_EQ(double_size.width, c.double_size.width);
      EXPECT_EQ(double_size.height, c.double_size.height);
    }
  }
}

TEST_F(ThumbnailerTest, SizeIsTheLongestSide) {
  VipsThumbnailer thumbnailer(folder_, 100);
  const Thumbnail thumbnail = MakeOf(thumbnailer, Picture("p.png", {.width = 400, .height = 300}));
  EXPECT_EQ(thumbnail.width, 100);
  EXPECT_EQ(thumbnail.height, 75);
}

TEST_F(ThumbnailerTest, TurnsAnExifRotatedPictureUprightAndDropsTheTag) {
  VipsThumbnailer thumbnailer(folder_);
  const std::string path = Picture("rotated.jpg", {.width = 400, .height = 300, .orientation = 6});
  const Thumbnail thumbnail = MakeOf(thumbnailer, path);
  EXPECT_EQ(thumbnail.width, 180);
  EXPECT_EQ(thumbnail.height, 240);
  // A browser that honours the tag would otherwise turn it a second time.
  const Written written = ReadBack(folder_ + "/" + thumbnail.file_name);
  EXPECT_EQ(written.width, 180);
  EXPECT_FALSE(written.has_orientation);
}

TEST_F(ThumbnailerTest, TakesTheFirstFrameOfAnAnimation) {
  VipsThumbnailer thumbnailer(folder_);
  const std::string path = Picture("moving.gif", {.width = 40, .height = 30, .frames = 3});
  const Thumbnail thumbnail = MakeOf(thumbnailer, path);
  EXPECT_EQ(thumbnail.width, 40);
  EXPECT_EQ(thumbnail.height, 30);
}

// A picture that is see-through in places stays so, in a PNG of eight bits
// a band, so that the page shows through it in either colour scheme (on
// white it was a white box on a dark page); its copy at twice the size too.
// An alpha band that hides nothing is dropped, and the picture is a JPEG.
TEST_F(ThumbnailerTest, KeepsTransparencyInAPngAndDropsAnAlphaThatHidesNothing) {
  const struct {
    const char* name;
    int bands;
    bool sixteen_bits;
    double outside;     // alpha of the corners, 255 for opaque
    int width, height;  // of the picture
    bool transparent;
  } cases[] = {
      {"logo.png", 4, false, 0, 600, 300, true},     {"grey.png", 2, false, 0, 400, 300, true},
      {"deep.png", 4, true, 0, 600, 300, true},      {"shadow.png", 4, false, 128, 600, 300, true},
      {"small.png", 4, false, 0, 200, 150, true},    {"leaf.webp", 4, false, 0, 600, 300, true},
      {"solid.png", 4, false, 255, 600, 300, false}, {"solid16.tif", 4, true, 255, 600, 300, false},
  };
  VipsThumbnailer thumbnailer(folder_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp_.MakeFolder("tree") + "/" + c.name;
    WriteMasked(path, c.width, c.height, c.bands, c.sixteen_bits, 255, c.outside);
    const Thumbnail thumbnail = MakeOf(thumbnailer, path);
    const std::string made = thumbnail.file_name;
    ASSERT_EQ(made.size(), 20u);
    EXPECT_EQ(made.substr(16), c.transparent ? ".png" : ".jpg");
    std::vector<std::string> files = {made};
    if (!thumbnail.double_file_name.empty()) files.push_back(thumbnail.double_file_name);
    EXPECT_EQ(files.size(), std::max(c.width, c.height) >= 240 ? 2u : 1u);
    for (const std::string& file : files) {
      SCOPED_TRACE(file);
      EXPECT_EQ(file.substr(file.size() - 4), made.substr(16));
      const Written written = ReadBack(folder_ + "/" + file);
      EXPECT_EQ(written.loader, c.transparent ? "pngload" : "jpegload");
      const std::vector<double> corner = PixelAt(folder_ + "/" + file, 0, 0);
      const std::vector<double> middle =
          PixelAt(folder_ + "/" + file, written.width / 2, written.height / 2);
      if (c.transparent) {
        // Grey and alpha, or red, green, blue and alpha, eight bits each.
        ASSERT_EQ(corner.size(), c.bands == 2 ? 2u : 4u);
        EXPECT_NEAR(corner.back(), c.outside, 1.0) << "the corner's alpha";
        EXPECT_NEAR(middle.back(), 255.0, 1.0) << "the middle's alpha";
        if (c.bands == 4) {
          EXPECT_NEAR(middle[0], 200.0, 2.0) << "the middle's red";
        }
      } else {
        ASSERT_EQ(corner.size(), 3u);
        EXPECT_NEAR(middle[0], 200.0, 8.0) << "the middle's red";
        EXPECT_LT(corner[1], 60.0) << "the corner's green: the picture, not white";
      }
    }
  }
}

TEST_F(ThumbnailerTest, ReadsPictureExtensionsInAnyCase) {
  VipsThumbnailer thumbnailer(folder_);
  const struct {
    const char* name;
    bool reads;
  } cases[] = {
      {"a.jpg", true},  {"a.JPG", true},  {"a.Jpeg", true},  {"a.jpe", true},  {"a.png", true},
      {"a.GIF", true},  {"a.webp", true}, {"a.tif", true},   {"a.TiFF", true}, {"x.y.png", true},
      {"a.txt", false}, {"a.url", false}, {"jpg", false},    {"a.", false},    {"a.png.txt", false},
      {"a.svg", false}, {"a.pdf", false}, {"a.jpgx", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(thumbnailer.Reads(c.name), c.reads) << c.name;
}

TEST_F(ThumbnailerTest, NameDependsOnPathSizeTimeAndThumbnailSize) {
  const PictureSource base{"/home/ann/photos/cat.jpg", 12345, 1'700'000'000'123'456'789, {}};
  VipsThumbnailer thumbnailer(folder_);
  const std::string name = thumbnailer.NameFor(base);
  EXPECT_EQ(name.size(), 20u);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 16u);
  EXPECT_EQ(name.substr(16), ".jpg");
  EXPECT_EQ(VipsThumbnailer(folder_ + "2").NameFor(base), name) << "another build, same picture";

  PictureSource other_path = base, other_size = base, other_time = base;
  other_path.path = "/home/ann/photos/cat2.jpg";
  other_size.size += 1;
  other_time.modified += 1;
  std::set<std::string> names = {name, thumbnailer.NameFor(other_path),
                                 thumbnailer.NameFor(other_size), thumbnailer.NameFor(other_time),
                                 VipsThumbnailer(folder_, 120).NameFor(base)};
  EXPECT_EQ(names.size(), 5u);

  // The resolved path, when known, names the picture: "./cat.jpg" from
  // inside the folder is the same picture as the absolute path.
  PictureSource as_typed = base;
  as_typed.path = "./cat.jpg";
  as_typed.resolved_path = base.path;
  EXPECT_EQ(thumbnailer.NameFor(as_typed), name);
  as_typed.resolved_path = "/home/bob/photos/cat.jpg";
  EXPECT_NE(thumbnailer.NameFor(as_typed), name);
}

TEST_F(ThumbnailerTest, ReusesTheThumbnailOfAnUnchangedPictureWithoutReadingIt) {
  const std::string path = Picture("p.jpg", {.width = 400, .height = 300});
  const PictureSource source = SourceOf(path);
  Thumbnail first;
  {
    VipsThumbnailer build(folder_);
    ASSERT_TRUE(build.Make(source, first).ok());
  }
  const std::string file = folder_ + "/" + first.file_name;
  struct stat before;
  ASSERT_EQ(::stat(file.c_str(), &before), 0);

  // The picture's bytes are gone; only the header of the thumbnail is read.
  temp_.Write("tree/p.jpg", "no longer a picture");
  VipsThumbnailer build(folder_);
  for (int round = 0; round < 2; ++round) {
    Thumbnail again;
    const Status status = build.Make(source, again);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(again.file_name, first.file_name);
    EXPECT_EQ(again.double_file_name, first.double_file_name);
    EXPECT_EQ(again.width, 240);
    EXPECT_EQ(again.height, 180);
  }
  struct stat after;
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(Entries(folder_), Files({first}));
}

// A thumbnail is used again only with its copy at twice the size beside it
// (the copy is written first, so it is there unless something removed it):
// without it both are made again, in the same format, under the same names.
TEST_F(ThumbnailerTest, AThumbnailWhoseDoubleSizeCopyIsGoneIsMadeAgain) {
  for (const char* name : {"p.jpg", "clear.png"}) {
    SCOPED_TRACE(name);
    const std::string path =
        Picture(name, {.width = 400, .height = 300, .bands = std::string(name) == "p.jpg" ? 3 : 4});
    Thumbnail first;
    {
      VipsThumbnailer build(folder_);
      first = MakeOf(build, path);
    }
    ASSERT_FALSE(first.double_file_name.empty());
    ASSERT_EQ(::unlink((folder_ + "/" + first.double_file_name).c_str()), 0);
    struct stat before;
    ASSERT_EQ(::stat((folder_ + "/" + first.file_name).c_str(), &before), 0);
    VipsThumbnailer build(folder_);
    const Thumbnail again = MakeOf(build, path);
    EXPECT_EQ(again.file_name, first.file_name);
    EXPECT_EQ(again.double_file_name, first.double_file_name);
    EXPECT_TRUE(Exists(folder_ + "/" + again.double_file_name));
    struct stat after;
    ASSERT_EQ(::stat((folder_ + "/" + again.file_name).c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the thumbnail was not made again";
  }
}

TEST_F(ThumbnailerTest, AChangedPictureGetsANewThumbnail) {
  const std::string path = Picture("p.png", {.width = 400, .height = 300});
  VipsThumbnailer thumbnailer(folder_);
  const Thumbnail old_one = MakeOf(thumbnailer, path);
  Picture("p.png", {.width = 300, .height = 400});
  PictureSource changed = SourceOf(path);
  changed.modified += 1;  // a file system with coarse times may not have moved it
  Thumbnail new_one;
  ASSERT_TRUE(thumbnailer.Make(changed, new_one).ok());
  EXPECT_NE(new_one.file_name, old_one.file_name);
  EXPECT_EQ(new_one.width, 180);
  EXPECT_EQ(new_one.height, 240);
}

TEST_F(ThumbnailerTest, APictureThatCannotBeReadFailsNamingItAndLeavesNoFile) {
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const struct {
    const char* name;
    std::string contents;
  } cases[] = {
      {"noise.jpg", noise},
      {"bad-pixels.tif", CorruptTiff(temp_.path() + "/good.tif")},
      {"empty.png", ""},
      {"jpeg-header-only.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11)},
      {"portable-pixmap.png", "P3\n1 1\n255\n0 0 0\n"},
      {"drawing.gif", "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'/>"},
  };
  VipsThumbnailer thumbnailer(folder_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp_.Write(std::string("tree/") + c.name, c.contents);
    Thumbnail thumbnail;
    const Status status = thumbnailer.Make(SourceOf(path), thumbnail);
    ASSERT_FALSE(status.ok());
    const std::string prefix = "Cannot make a thumbnail of '" + path + "': ";
    EXPECT_EQ(status.message().substr(0, prefix.size()), prefix) << status.message();
    EXPECT_GT(status.message().size(), prefix.size() + 1) << "a reason";
    EXPECT_EQ(status.message().back(), '.');
    EXPECT_EQ(status.message().find('\n'), std::string::npos) << status.message();
    EXPECT_EQ(Entries(folder_), std::vector<std::string>{});
  }
  // A file no loader of libvips recognises is said to be of an unknown kind.
  Thumbnail thumbnail;
  EXPECT_NE(thumbnailer.Make(SourceOf(temp_.path() + "/tree/noise.jpg"), thumbnail)
                .message()
                .find("not a known file format"),
            std::string::npos);
}

// Why a picture could not be read, in the words a user gets: the reason the
// system gave when it refused the file, else whether the picture ends early,
// else that it is damaged; never libvips's own text, which names the file a
// second time and speaks of its loaders.
TEST(DecodeFailureReasonTest, GivesAPlainReasonForLibvipsText) {
  const struct {
    const char* vips_text;
    const char* reason;
  } cases[] = {
      {"VipsJpeg: Premature end of input file\n", "It is damaged: the picture ends early"},
      {"VipsJpeg: Premature end of JPEG file\n", "It is damaged: the picture ends early"},
      {"webp2vips: truncated file\n", "It is damaged: the picture ends early"},
      {"gifload: Unexpected end of file\n", "It is damaged: the picture ends early"},
      // A read that failed below libvips keeps the system's reason.
      {"VipsSource: unable to read from descriptor\nPermission denied\n", "Permission denied"},
      {"VipsForeignLoad: unable to open \"/t/a.jpg\"\nNo such file or directory\n",
       "No such file or directory"},
      {"VipsSource: read error\nInput/output error\n", "Input/output error"},
      {"vipspng: libpng read error\n", "It is damaged or cannot be decoded"},
      {"tiff2vips: TIFFReadEncodedStrip: Decoding error at scanline 0\n",
       "It is damaged or cannot be decoded"},
      {"VipsForeignLoad: \"/t/a.jpg\" is not a known file format\n",
       "It is damaged or cannot be decoded"},
      {"", "It is damaged or cannot be decoded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vips_text);
    EXPECT_EQ(DecodeFailureReason(c.vips_text), c.reason);
  }
}

TEST_F(ThumbnailerTest, APictureThatCannotBeReadGetsAPlainReasonNamingItOnce) {
  VipsImage* noise = nullptr;
  ASSERT_EQ(vips_gaussnoise(&noise, 800, 600, nullptr), 0);
  const std::string whole_jpeg = temp_.path() + "/whole.jpg";
  const std::string whole_png = temp_.path() + "/whole.png";
  ASSERT_EQ(vips_image_write_to_file(noise, whole_jpeg.c_str(), nullptr), 0);
  ASSERT_EQ(vips_image_write_to_file(noise, whole_png.c_str(), nullptr), 0);
  g_object_unref(noise);
  const std::string jpeg = testing::ReadWholeFile(whole_jpeg);
  const std::string png = testing::ReadWholeFile(whole_png);
  ASSERT_GT(jpeg.size(), 100'000u);
  ASSERT_GT(png.size(), 100'000u);

  const struct {
    const char* name;
    std::string contents;  // empty: a link to a picture that is gone
    const char* reason;
  } cases[] = {
      // Cut as `head -c` would: libvips would otherwise fill the missing rows
      // with grey and say nothing.
      {"half.jpg", jpeg.substr(0, jpeg.size() / 2), "It is damaged: the picture ends early"},
      {"header-and-a-little.jpg", jpeg.substr(0, 700), "It is damaged: the picture ends early"},
      // libpng says only that it could not read a PNG cut short.
      {"half.png", png.substr(0, png.size() / 2), "It is damaged or cannot be decoded"},
      {"bad-pixels.tif", CorruptTiff(temp_.path() + "/good.tif"),
       "It is damaged or cannot be decoded"},
      {"gone.jpg", "", "No such file or directory"},
  };
  VipsThumbnailer thumbnailer(folder_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        temp_.Write(std::string("tree/") + c.name, c.contents.empty() ? jpeg : c.contents);
    const PictureSource source = SourceOf(path);
    if (c.contents.empty()) {
      // The walk found the picture; by the time its thumbnail is made, only
      // a link to where it was is left.
      ASSERT_EQ(::unlink(path.c_str()), 0);
      ASSERT_EQ(::symlink((temp_.path() + "/nowhere.jpg").c_str(), path.c_str()), 0);
    }
    Thumbnail thumbnail;
    const Status status = thumbnailer.Make(source, thumbnail);
    EXPECT_EQ(status.message(),
              "Cannot make a thumbnail of '" + path + "': " + std::string(c.reason) + ".");
    EXPECT_EQ(Entries(folder_), std::vector<std::string>{});
  }
}

TEST_F(ThumbnailerTest, APipeOrFolderPutInAPicturesPlaceIsRefusedWithoutWaiting) {
  using namespace std::chrono_literals;
  const struct {
    const char* name;
    bool pipe;  // else a folder
    const char* reason;
  } cases[] = {
      {"pipe.png", true, "It is not a regular file"},
      {"folder.jpg", false, "It is a folder"},
  };
  VipsThumbnailer thumbnailer(folder_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The walk found a picture; by the time its thumbnail is made, something
    // else has its name. Opening a pipe no one writes to would wait forever.
    const std::string path = Picture(c.name);
    const PictureSource source = SourceOf(path);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(c.pipe ? ::mkfifo(path.c_str(), 0600) : ::mkdir(path.c_str(), 0700), 0);

    std::future<Status> made = std::async(std::launch::async, [&thumbnailer, &source] {
      Thumbnail thumbnail;
      return thumbnailer.Make(source, thumbnail);
    });
    if (made.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "Make still waits on " << path;
      // Let it go: a writer ends the open() it waits in, and a plain file in
      // the pipe's place keeps the next open() from waiting again.
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      ::rename(temp_.Write("plain", "not a picture").c_str(), path.c_str());
      if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(made.get().message(), "Cannot make a thumbnail of '" + path + "': " + c.reason + ".");
    EXPECT_EQ(Entries(folder_), std::vector<std::string>{});
  }
}

TEST_F(ThumbnailerTest, APictureDeclaringMoreThanTheBoundIsRefusedFromItsHeader) {
  const struct {
    const char* name;
    std::string contents;
    const char* size;
  } cases[] = {
      // A few dozen bytes that would otherwise be decoded as 3.6 gigapixels.
      {"bomb.png", PngDeclaring(60000, 60000), "60000 x 60000"},
      // Just over the bound: 108 megapixels.
      {"large.jpg", JpegDeclaring(temp_.path() + "/small.jpg", 12000, 9000), "12000 x 9000"},
  };
  VipsThumbnailer thumbnailer(folder_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp_.Write(std::string("tree/") + c.name, c.contents);
    Thumbnail thumbnail;
    EXPECT_EQ(thumbnailer.Make(SourceOf(path), thumbnail).message(),
              "Cannot make a thumbnail of '" + path + "': It is " + c.size +
                  " pixels, more than the 100 megapixels Sylvadex makes thumbnails of.");
    EXPECT_EQ(Entries(folder_), std::vector<std::string>{});
  }
}

// A thumbnail that cannot be written (a full disk, a file size limit) is a
// failure to write it, naming the file and the system's reason, not a
// damaged picture; nothing is left in the folder.
TEST_F(ThumbnailerTest, AThumbnailThatCannotBeWrittenIsNotBlamedOnThePicture) {
  const std::string path = Picture("p.jpg");
  VipsThumbnailer thumbnailer(folder_);
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit tiny = before;
  tiny.rlim_cur = 32;  // less than any picture file's header
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  Thumbnail thumbnail;
  const Status made = thumbnailer.Make(SourceOf(path), thumbnail);
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, handler);
  ASSERT_FALSE(made.ok());
  const std::string& message = made.message();
  EXPECT_EQ(message.rfind("Cannot write the thumbnail '" + folder_ + "/", 0), 0u) << message;
  EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
  EXPECT_EQ(message.find("damaged"), std::string::npos) << message;
  EXPECT_EQ(Entries(folder_), std::vector<std::string>{});
}

TEST_F(ThumbnailerTest, FailsNamingTheFolderWhenItCannotBeMade) {
  const std::string file = temp_.Write("plain_files", "x");
  const struct {
    std::string folder;
    std::string reason;
  } cases[] = {
      {temp_.path() + "/missing/page_files", "No such file or directory"},
      {file, "Not a directory"},
  };
  const std::string path = Picture("p.png");
  for (const auto& c : cases) {
    VipsThumbnailer thumbnailer(c.folder);
    Thumbnail thumbnail;
    EXPECT_EQ(thumbnailer.Make(SourceOf(path), thumbnail).message(),
              "Cannot create the thumbnail folder '" + c.folder + "': " + c.reason + ".");
  }
}

TEST_F(ThumbnailerTest, RemoveUnusedKeepsOnlyWhatThisBuildUsed) {
  const std::string kept = Picture("kept.png"), dropped = Picture("dropped.png");
  // A picture with transparency: its thumbnail and copy are PNG files.
  const std::string clear = Picture("clear.png", {.bands = 4});
  std::string kept_name, dropped_name;
  Thumbnail kept_thumbnail;
  {
    VipsThumbnailer first_build(folder_);
    kept_thumbnail = MakeOf(first_build, kept);
    kept_name = kept_thumbnail.file_name;
    dropped_name = MakeOf(first_build, dropped).file_name;
    EXPECT_EQ(MakeOf(first_build, clear).file_name.substr(16), ".png");
  }
  // Left behind by a build that was killed while writing, and a file of the user's.
  const std::string leftover = "." + dropped_name.substr(0, 16) + ".4242.0.tmp";
  SetAge(temp_.Write("page_files/" + leftover, "half a thumbnail"), std::chrono::hours(2));
  temp_.Write("page_files/notes.txt", "mine");

  VipsThumbnailer second_build(folder_);
  EXPECT_EQ(MakeOf(second_build, kept).file_name, kept_name);
  const Thumbnail added = MakeOf(second_build, Picture("added.png"));
  const Status removed = second_build.RemoveUnused();
  ASSERT_TRUE(removed.ok()) << removed.message();
  EXPECT_EQ(Entries(folder_), Files({kept_thumbnail, added}, {"notes.txt"}));

  // A build that uses none removes them all, and the folder once it is empty.
  ASSERT_TRUE(VipsThumbnailer(folder_).RemoveUnused().ok());
  EXPECT_EQ(Entries(folder_), std::vector<std::string>{"notes.txt"});
  ASSERT_EQ(::unlink((folder_ + "/notes.txt").c_str()), 0);
  ASSERT_TRUE(VipsThumbnailer(folder_).RemoveUnused().ok());
  EXPECT_FALSE(Exists(folder_));
}

TEST_F(ThumbnailerTest, RemoveUnusedNamesTheFolderItCannotRead) {
  const std::string not_a_folder = temp_.Write("plain_files", "x");
  const struct {
    std::string folder;
    std::string reason;
    bool needs_permissions;
  } cases[] = {
      {not_a_folder, "Not a directory", false},
      {folder_, "Permission denied", true},
  };
  VipsThumbnailer built(folder_);
  MakeOf(built, Picture("p.png"));
  ASSERT_EQ(::chmod(folder_.c_str(), 0), 0);
  for (const auto& c : cases) {
    if (c.needs_permissions && ::geteuid() == 0) continue;  // root reads any folder
    EXPECT_EQ(VipsThumbnailer(c.folder).RemoveUnused().message(),
              "Cannot read the thumbnail folder '" + c.folder + "': " + c.reason + ".");
  }
  ::chmod(folder_.c_str(), 0755);
}

// Another build's temporary file may be in the middle of being written: only
// this process's and those older than any build runs are removed.
TEST_F(ThumbnailerTest, RemoveUnusedLeavesTheTemporaryFilesOfAnotherRunningBuild) {
  const std::string own = std::to_string(::getpid());
  const struct {
    std::string name;
    std::chrono::seconds age;
    bool removed;
  } cases[] = {
      {".0123456789abcdef.4242.0.tmp", std::chrono::seconds(5), false},
      {".0123456789abcdef.4242.1.tmp", std::chrono::minutes(50), false},
      {".0123456789abcdef.4242.2.tmp", std::chrono::minutes(70), true},
      {".0123456789abcdef." + own + ".0.tmp", std::chrono::seconds(5), true},
  };
  VipsThumbnailer build(folder_);
  const std::string used = MakeOf(build, Picture("p.png")).file_name;
  for (const auto& c : cases) SetAge(temp_.Write("page_files/" + c.name, "part"), c.age);
  ASSERT_TRUE(build.RemoveUnused().ok());
  const std::vector<std::string> left = Entries(folder_);
  for (const auto& c : cases) {
    EXPECT_EQ(std::find(left.begin(), left.end(), c.name) == left.end(), c.removed) << c.name;
  }
  EXPECT_NE(std::find(left.begin(), left.end(), used), left.end());
}

// The thumbnails are named by what they show, so a failed or cancelled
// build's finished ones are good for the next build; only its unfinished
// files go.
TEST_F(ThumbnailerTest, DropUnfinishedKeepsTheFinishedThumbnailsAndRemovesOwnTemporaries) {
  const std::string earlier = Picture("earlier.png");
  Thumbnail earlier_thumbnail;
  {
    VipsThumbnailer first_build(folder_);
    earlier_thumbnail = MakeOf(first_build, earlier);
  }
  VipsThumbnailer failed_build(folder_);
  EXPECT_EQ(MakeOf(failed_build, earlier).file_name, earlier_thumbnail.file_name);
  const Thumbnail new1_thumbnail = MakeOf(failed_build, Picture("new1.png"));
  const Thumbnail new2_thumbnail = MakeOf(failed_build, Picture("new2.jpg"));
  const std::string new1 = new1_thumbnail.file_name;
  const std::string new2 = new2_thumbnail.file_name;
  const std::string own_part =
      "." + new1.substr(0, 16) + "." + std::to_string(::getpid()) + ".7.tmp";
  const std::string others_part = "." + new2.substr(0, 16) + ".4242.0.tmp";
  temp_.Write("page_files/" + own_part, "part");
  temp_.Write("page_files/" + others_part, "part");
  failed_build.DropUnfinished();
  EXPECT_EQ(Entries(folder_),
            Files({earlier_thumbnail, new1_thumbnail, new2_thumbnail}, {others_part}));
}

TEST_F(ThumbnailerTest, DropUnfinishedRemovesTheFolderOnlyWhenThisBuildCreatedItAndItIsEmpty) {
  const std::string picture = Picture("p.png");
  const std::string not_a_picture = temp_.Write("tree/fake.png", "not a picture");
  {
    // Created for a picture that turned out not to be one: nothing to keep.
    VipsThumbnailer build(folder_);
    Thumbnail thumbnail;
    EXPECT_FALSE(build.Make(SourceOf(not_a_picture), thumbnail).ok());
    ASSERT_TRUE(Exists(folder_));
    build.DropUnfinished();
    EXPECT_FALSE(Exists(folder_));
  }
  {
    VipsThumbnailer build(folder_);
    const Thumbnail made = MakeOf(build, picture);
    build.DropUnfinished();
    EXPECT_EQ(Entries(folder_), Files({made}));
  }
  for (const std::string& name : Entries(folder_)) {
    ASSERT_EQ(::unlink((folder_ + "/" + name).c_str()), 0);
  }
  VipsThumbnailer build(folder_);
  Thumbnail thumbnail;
  EXPECT_FALSE(build.Make(SourceOf(not_a_picture), thumbnail).ok());
  build.DropUnfinished();
  EXPECT_TRUE(Exists(folder_)) << "a folder this build found stays";
}

// Cancels the build once `after` thumbnails are made; remembers the names
// of all it made.
class CancellingThumbnailer final : public Thumbnailer {
 public:
  CancellingThumbnailer(Thumbnailer& real, std::atomic<bool>& cancel, int after)
      : real_(real), cancel_(cancel), after_(after) {}
  bool Reads(std::string_view name) const override { return real_.Reads(name); }
  Status Make(const PictureSource& source, Thumbnail& thumbnail) override {
    const Status status = real_.Make(source, thumbnail);
    std::lock_guard<std::mutex> lock(mutex_);
    if (status.ok()) made.push_back(thumbnail.file_name);
    if (static_cast<int>(made.size()) >= after_) cancel_.store(true);
    return status;
  }
  Status RemoveUnused() override { return real_.RemoveUnused(); }
  void DropUnfinished() override { real_.DropUnfinished(); }

  std::vector<std::string> made;

 private:
  Thumbnailer& real_;
  std::atomic<bool>& cancel_;
  const int after_;
  std::mutex mutex_;
};

TEST_F(ThumbnailerTest, ACancelledBuildKeepsItsFinishedThumbnailsAndTheNextBuildUsesThem) {
  constexpr int kPictures = 16;
  for (int i = 0; i < kPictures; ++i) Picture("p" + std::to_string(i) + ".png");
  const std::string page = temp_.Write("page.html", "the previous page");
  Fields fields;
  fields.start_path = temp_.path() + "/tree";
  fields.out_filename = page;
  fields.tables = true;
  NativeFileSystem fs;

  std::atomic<bool> cancel{false};
  std::vector<std::string> kept;
  {
    VipsThumbnailer real(folder_);
    CancellingThumbnailer cancelling(real, cancel, 3);
    BuildControl control;
    control.cancel = &cancel;
    control.thumbnailer = &cancelling;
    WalkCounts counts;
    EXPECT_EQ(BuildPages(fields, std::tm{}, fs, counts, control).kind(), StatusKind::kCancelled);
    kept = cancelling.made;
  }
  EXPECT_EQ(testing::ReadWholeFile(page), "the previous page");
  ASSERT_GE(kept.size(), 3u);
  std::map<std::string, ino_t> inodes;
  for (const std::string& name : kept) {
    struct stat st;
    ASSERT_EQ(::stat((folder_ + "/" + name).c_str(), &st), 0) << name << " was thrown away";
    inodes[name] = st.st_ino;
  }
  for (const std::string& name : Entries(folder_)) {
    EXPECT_EQ(name.front() == '.', false) << "an unfinished file is left: " << name;
  }

  // The next build finds them: a thumbnail made again would be a new file.
  VipsThumbnailer real(folder_);
  std::atomic<bool> never{false};
  CancellingThumbnailer counting(real, never, kPictures + 1);
  BuildControl control;
  control.thumbnailer = &counting;
  WalkCounts counts;
  const Status built = BuildPages(fields, std::tm{}, fs, counts, control);
  ASSERT_TRUE(built.ok()) << built.message();
  EXPECT_EQ(counting.made.size(), static_cast<std::size_t>(kPictures));
  for (const auto& [name, inode] : inodes) {
    struct stat st;
    ASSERT_EQ(::stat((folder_ + "/" + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_ino, inode) << name << " was made again";
  }
}

TEST_F(ThumbnailerTest, MakesThumbnailsOnManyThreadsAtOnce) {
  constexpr int kPictures = 20;
  constexpr int kThreads = 8;
  std::vector<std::string> paths;
  for (int i = 0; i < kPictures; ++i) {
    paths.push_back(Picture("p" + std::to_string(i) + (i % 2 ? ".jpg" : ".png"),
                            {.width = 300 + 10 * i, .height = 200}));
  }
  VipsThumbnailer thumbnailer(folder_);
  std::vector<Thumbnail> thumbnails(kPictures);
  std::vector<std::string> failures(kPictures);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < kPictures; i += kThreads) {
        const Status status = thumbnailer.Make(SourceOf(paths[i]), thumbnails[i]);
        if (!status.ok()) failures[i] = status.message();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<std::string> names;
  for (int i = 0; i < kPictures; ++i) {
    EXPECT_EQ(failures[i], "");
    EXPECT_EQ(thumbnails[i].width, 240) << paths[i];
    EXPECT_EQ(thumbnails[i].height, (200 * 240 + (300 + 10 * i) / 2) / (300 + 10 * i)) << paths[i];
    names.insert(thumbnails[i].file_name);
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kPictures));
  EXPECT_EQ(Entries(folder_), Files(thumbnails))
      << "every thumbnail and its copy in place and no temporary file left";
  ASSERT_TRUE(thumbnailer.RemoveUnused().ok());
  EXPECT_EQ(Entries(folder_).size(), static_cast<std::size_t>(2 * kPictures));
}

}  // namespace
}  // namespace sylvadex
