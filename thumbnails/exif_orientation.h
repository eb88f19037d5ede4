#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace sylvadex {

// The EXIF orientation (1 to 8: how the stored pixels are turned and
// flipped to be shown upright) that the start of a JPEG or TIFF file
// declares, from the first image directory's tag 274; 1 when it declares
// none, or the bytes are not such a file or end before the tag. A JPEG
// keeps it in an APP1 "Exif" segment before its pixels: the first 64 KB of
// the file hold it. For a decoder that does not read it itself (WIC's, on
// some systems).
int ExifOrientation(std::string_view file_start);

// Whether a picture of `orientation` is shown with its width and height
// swapped (5 to 8).
bool TurnsSideways(int orientation);

// The pixels of a `width` x `height` picture stored row by row, turned and
// flipped upright as EXIF `orientation` says: its size is `height` x
// `width` when TurnsSideways. (WIC's own turning is not used: some systems
// give it for vertical flips only.)
std::vector<std::uint32_t> TurnUpright(const std::vector<std::uint32_t>& pixels, int width,
                                       int height, int orientation);

}  // namespace sylvadex
