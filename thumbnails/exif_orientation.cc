#include "thumbnails/exif_orientation.h"

#include <cstddef>
#include <cstdint>

namespace sylvadex {
namespace {

constexpr std::uint16_t kOrientationTag = 274;
constexpr std::uint16_t kShortType = 3;

// Reads numbers of a TIFF structure in its own byte order.
class TiffReader {
 public:
  TiffReader(std::string_view bytes, bool little_endian)
      : bytes_(bytes), little_endian_(little_endian) {}

  bool Fits(std::size_t at, std::size_t length) const {
    return at <= bytes_.size() && length <= bytes_.size() - at;
  }
  std::uint32_t Read(std::size_t at, std::size_t length) const {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < length; ++i) {
      const auto byte =
          static_cast<unsigned char>(bytes_[at + (little_endian_ ? length - 1 - i : i)]);
      value = (value << 8) | byte;
    }
    return value;
  }

 private:
  std::string_view bytes_;
  bool little_endian_;
};

// The orientation in the TIFF structure `tiff` (from its byte-order mark).
int TiffOrientation(std::string_view tiff) {
  if (tiff.size() < 8) return 1;
  bool little_endian;
  if (tiff.substr(0, 4) == std::string_view("II*\0", 4)) {
    little_endian = true;
  } else if (tiff.substr(0, 4) == std::string_view("MM\0*", 4)) {
    little_endian = false;
  } else {
    return 1;
  }
  const TiffReader reader(tiff, little_endian);
  const std::size_t directory = reader.Read(4, 4);
  if (!reader.Fits(directory, 2)) return 1;
  const std::size_t entries = reader.Read(directory, 2);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + 12 * i;
    if (!reader.Fits(entry, 12)) return 1;
    if (reader.Read(entry, 2) != kOrientationTag) continue;
    if (reader.Read(entry + 2, 2) != kShortType || reader.Read(entry + 4, 4) < 1) return 1;
    const std::uint32_t value = reader.Read(entry + 8, 2);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

}  // namespace

int ExifOrientation(std::string_view file_start) {
  if (file_start.substr(0, 2) != "\xFF\xD8") return TiffOrientation(file_start);
  // The JPEG's segments, up to its first scan: each a marker and a length.
  std::size_t at = 2;
  while (at + 4 <= file_start.size()) {
    if (file_start[at] != '\xFF') return 1;
    const auto marker = static_cast<unsigned char>(file_start[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 1;  // the pixels, or the end
    const std::size_t length = static_cast<unsigned char>(file_start[at + 2]) * 256u +
                               static_cast<unsigned char>(file_start[at + 3]);
    if (length < 2) return 1;
    const std::string_view segment = file_start.substr(at + 4, length - 2);
    if (marker == 0xE1 && segment.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
      return TiffOrientation(segment.substr(6));
    }
    at += 2 + length;
  }
  return 1;
}

bool TurnsSideways(int orientation) { return orientation >= 5 && orientation <= 8; }

std::vector<std::uint32_t> TurnUpright(const std::vector<std::uint32_t>& pixels, int width,
                                       int height, int orientation) {
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const std::size_t upright_width = TurnsSideways(orientation) ? h : w;
  std::vector<std::uint32_t> turned(pixels.size());
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      // Where the stored pixel (x, y) is seen.
      std::size_t to_x = x;
      std::size_t to_y = y;
      switch (orientation) {
        case 2:  // mirrored
          to_x = w - 1 - x;
          break;
        case 3:  // upside down
          to_x = w - 1 - x;
          to_y = h - 1 - y;
          break;
        case 4:  // mirrored upside down
          to_y = h - 1 - y;
          break;
        case 5:  // mirrored across the diagonal from the top left
          to_x = y;
          to_y = x;
          break;
        case 6:  // turned a quarter clockwise
          to_x = h - 1 - y;
          to_y = x;
          break;
        case 7:  // mirrored across the other diagonal
          to_x = h - 1 - y;
          to_y = w - 1 - x;
          break;
        case 8:  // turned a quarter anticlockwise
          to_x = y;
          to_y = w - 1 - x;
          break;
        default:
          break;
      }
      turned[to_y * upright_width + to_x] = pixels[y * w + x];
    }
  }
  return turned;
}

}  // namespace sylvadex
