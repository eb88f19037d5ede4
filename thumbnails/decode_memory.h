#pragma once

#include <cstdint>
#include <string_view>

namespace sylvadex {

// What a picture's header says of it, as libvips read it.
struct PictureLayout {
  std::string_view loader;  // the libvips loader's class ("VipsForeignLoadHeifSource")
  std::uint64_t width = 0;  // pixels
  std::uint64_t height = 0;
  std::uint64_t bands = 0;           // 3 for colour, 4 with transparency
  std::uint64_t bytes_per_band = 0;  // 1, or 2 for 16 bits
  bool interlaced = false;           // a progressive JPEG, an interlaced PNG
  bool av1 = false;                  // HEIF holding AV1 (AVIF), rather than HEVC (HEIC)
};

// About the most memory, in bytes, that making a thumbnail of at most
// `thumbnail_size` pixels of `picture` takes at once, from what this libvips
// was measured to take (4000x3000 pictures, one thread each, above the
// program's own):
// - JPEG shrinks by up to 8 while it is decoded a few rows at a time: 3 MB.
//   A progressive one keeps every coefficient of the picture until its last
//   scan: 36 MB.
// - WebP decodes at the shrunk size: 4 MB. Plain PNG and TIFF are read a
//   few rows at a time: 13-15 MB, some thousand rows of the picture.
// - HEIC and AVIF are decoded whole and held up to three times over (the
//   decoder's planes, the picture converted to RGB, libvips's copy of it):
//   118 MB for HEIC, 142 MB for HEIC with transparency, 93 MB for AVIF,
//   whose decoder keeps less.
// - An interlaced PNG is decoded whole: 42 MB. GIF decodes into a canvas of
//   four bytes a pixel. A loader not named here counts as HEIC does.
// The figures here are at least those, and little more: held to a budget,
// the pictures take no more than it, and as many as can share it do.
std::uint64_t EstimateDecodeMemory(const PictureLayout& picture, int thumbnail_size);

// The same for the Windows Imaging Component, for a picture of `width` x
// `height` pixels. Its decoders give the picture's pixels whole, whatever
// part of them is asked for first, and what it takes is reckoned, not
// measured: that frame at up to four bytes a pixel, a second copy of it for
// the pixel format converter and the scaler reading it (for a format the
// decoder does not give as the converter's), and the picture at
// `thumbnail_size`, twice over, with the same as `EstimateDecodeMemory`
// for the decoder's own state.
std::uint64_t EstimateWicDecodeMemory(std::uint64_t width, std::uint64_t height,
                                      int thumbnail_size);

}  // namespace sylvadex
