#include "thumbnails/exif_orientation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sylvadex {
namespace {

// A TIFF structure whose first directory holds `tag` of `type` with `value`
// (its count 1), in either byte order; `entries` may claim more entries than
// are there.
std::string Tiff(bool little_endian, std::uint16_t tag, std::uint16_t type, std::uint16_t value,
                 std::uint16_t entries = 2, std::uint32_t directory = 8) {
  const auto number = [&](std::uint32_t v, int length) {
    std::string bytes;
    for (int i = 0; i < length; ++i) {
      const int shift = little_endian ? 8 * i : 8 * (length - 1 - i);
      bytes += static_cast<char>((v >> shift) & 0xff);
    }
    return bytes;
  };
  std::string tiff = little_endian ? std::string("II*\0", 4) : std::string("MM\0*", 4);
  tiff += number(directory, 4);
  tiff += number(entries, 2);
  // An unrelated tag first (ImageWidth), then the one asked for.
  tiff += number(256, 2) + number(3, 2) + number(1, 4) + number(640, 2) + number(0, 2);
  tiff += number(tag, 2) + number(type, 2) + number(1, 4) + number(value, 2) + number(0, 2);
  return tiff + number(0, 4);
}

std::string Segment(unsigned char marker, const std::string& payload) {
  const std::size_t length = payload.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xff)} +
         payload;
}

std::string Jpeg(const std::string& segments) {
  return "\xFF\xD8" + segments + Segment(0xDA, std::string(10, '\x11')) + "pixels\xFF\xD9";
}

std::string Exif(const std::string& tiff) {
  return Segment(0xE1, std::string("Exif\0\0", 6) + tiff);
}

TEST(ExifOrientation, ReadsTagTwoSeventyFourOfTheFirstDirectory) {
  const std::string xmp = Segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x/>");
  const std::string jfif = Segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
  const struct {
    const char* name;
    std::string bytes;
    int orientation;
  } cases[] = {
      {"JPEG, little-endian", Jpeg(jfif + Exif(Tiff(true, 274, 3, 6))), 6},
      {"JPEG, big-endian", Jpeg(Exif(Tiff(false, 274, 3, 8))), 8},
      {"JPEG, XMP before the EXIF", Jpeg(xmp + Exif(Tiff(true, 274, 3, 5))), 5},
      {"TIFF", Tiff(true, 274, 3, 3), 3},
      {"TIFF, big-endian", Tiff(false, 274, 3, 2), 2},
      {"upright", Jpeg(Exif(Tiff(true, 274, 3, 1))), 1},
      {"no EXIF", Jpeg(jfif), 1},
      {"another tag only", Jpeg(Exif(Tiff(true, 275, 3, 6))), 1},
      {"a value past 8", Jpeg(Exif(Tiff(true, 274, 3, 9))), 1},
      {"not a short", Jpeg(Exif(Tiff(true, 274, 4, 6))), 1},
      {"EXIF after the pixels", "\xFF\xD8" + Segment(0xDA, "x") + Exif(Tiff(true, 274, 3, 6)), 1},
      {"more entries claimed than there are", Jpeg(Exif(Tiff(true, 275, 3, 6, 60000))), 1},
      {"a directory past the end", Jpeg(Exif(Tiff(true, 274, 3, 6, 2, 0xFFFFFFF0u))), 1},
      {"cut inside the directory", Jpeg(Exif(Tiff(true, 274, 3, 6))).substr(0, 40), 1},
      {"a segment longer than the file",
       "\xFF\xD8\xFF\xE1\xFF\xFF"
       "Exif",
       1},
      {"not a picture", "GIF89a", 1},
      {"nothing", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExifOrientation(c.bytes), c.orientation);
  }
}

// The picture   a b c   seen as each orientation says.
//                d e f
TEST(TurnUpright, ShowsThePictureAsEachOrientationSays) {
  const std::vector<std::uint32_t> stored = {'a', 'b', 'c', 'd', 'e', 'f'};
  const struct {
    int orientation;
    const char* upright;  // row by row
    bool sideways;
  } cases[] = {
      {1, "abcdef", false}, {2, "cbafed", false}, {3, "fedcba", false}, {4, "defabc", false},
      {5, "adbecf", true},  {6, "daebfc", true},  {7, "fcebda", true},  {8, "cfbead", true},
      {0, "abcdef", false}, {9, "abcdef", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::vector<std::uint32_t> turned = TurnUpright(stored, 3, 2, c.orientation);
    EXPECT_EQ(std::string(turned.begin(), turned.end()), c.upright);
    EXPECT_EQ(TurnsSideways(c.orientation), c.sideways);
  }
}

}  // namespace
}  // namespace sylvadex
