#include "thumbnails/decode_memory.h"

#include <algorithm>

namespace sylvadex {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// What any decoding takes besides the picture's rows: the loader's state and
// libvips's buffers.
constexpr std::uint64_t kBase = std::uint64_t{4} << 20;

// The rows of the picture that libvips's shrinking holds while a picture is
// read from top to bottom, with the loader's own: about 13 MB measured for a
// 4000-pixel-wide PNG or TIFF.
constexpr std::uint64_t kStreamRows = 1024;

// A header may declare anything; past these the figure is far above any
// budget all the same, and the products below cannot overflow.
constexpr std::uint64_t kMostBands = 16;
constexpr std::uint64_t kMostBytesPerBand = 8;
constexpr std::uint64_t kMostPixelsAcross = std::uint64_t{1} << 24;

std::uint64_t CeilDivide(std::uint64_t value, std::uint64_t by) { return (value + by - 1) / by; }

}  // namespace

std::uint64_t EstimateDecodeMemory(const PictureLayout& picture, int thumbnail_size) {
  const std::uint64_t size = static_cast<std::uint64_t>(std::max(thumbnail_size, 1));
  const std::uint64_t pixel =
      std::clamp<std::uint64_t>(picture.bands, 1, kMostBands) *
      std::clamp<std::uint64_t>(picture.bytes_per_band, 1, kMostBytesPerBand);
  const std::uint64_t width = std::min(picture.width, kMostPixelsAcross);
  const std::uint64_t height = std::min(picture.height, kMostPixelsAcross);
  const std::uint64_t whole = width * height * pixel;
  // How many times smaller a shrink-on-load may read the picture, keeping it
  // at least the thumbnail's size.
  const std::uint64_t shrink = std::max<std::uint64_t>(std::max(width, height) / size, 1);
  const std::string_view loader = picture.loader;

  if (StartsWith(loader, "VipsForeignLoadJpeg")) {
    std::uint64_t jpeg_shrink = 1;
    while (jpeg_shrink < 8 && jpeg_shrink * 2 <= shrink) jpeg_shrink *= 2;
    const std::uint64_t rows = CeilDivide(width, jpeg_shrink) * pixel * kStreamRows;
    // A progressive JPEG keeps every coefficient (two bytes each, at most
    // one per sample) until its last scan.
    return kBase + rows + (picture.interlaced ? 2 * whole : 0);
  }
  if (StartsWith(loader, "VipsForeignLoadWebp")) {
    // Decoded whole, at the shrunk size, with transparency.
    const std::uint64_t shrunk_width = CeilDivide(width, shrink);
    const std::uint64_t shrunk_height = CeilDivide(height, shrink);
    return kBase + shrunk_width * shrunk_height * 4 + shrunk_width * 4 * kStreamRows;
  }
  const std::uint64_t rows = kBase + width * pixel * kStreamRows;
  if (StartsWith(loader, "VipsForeignLoadPng")) {
    return rows + (picture.interlaced ? whole + whole / 4 : 0);
  }
  if (StartsWith(loader, "VipsForeignLoadTiff")) return rows;
  if (StartsWith(loader, "VipsForeignLoadNsgif") || StartsWith(loader, "VipsForeignLoadGif")) {
    return rows + 2 * width * height * 4;
  }
  // HEIC and any other loader: the picture whole, three times over; AVIF,
  // two and a half.
  return rows + (picture.av1 ? 5 * whole / 2 : 3 * whole);
}

std::uint64_t EstimateWicDecodeMemory(std::uint64_t width, std::uint64_t height,
                                      int thumbnail_size) {
  const std::uint64_t size = static_cast<std::uint64_t>(std::max(thumbnail_size, 1));
  const std::uint64_t whole =
      std::min(width, kMostPixelsAcross) * std::min(height, kMostPixelsAcross) * 4;
  const std::uint64_t made =
      std::min(size, kMostPixelsAcross) * std::min(size, kMostPixelsAcross) * 4;
  return kBase + 2 * whole + 2 * made;
}

}  // namespace sylvadex
