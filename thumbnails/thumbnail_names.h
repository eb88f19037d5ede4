#pragma once

// What every thumbnail maker of this program agrees on, whatever library
// decodes the pictures: the names of the files in the thumbnail folder, the
// sizes of a thumbnail and of its copy at twice the size, and the plain
// reasons a picture is refused for. A folder of thumbnails made on one
// system is found again by a build on another, and a page lists the same
// sizes whichever made them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/thumbnailer.h"

namespace sylvadex {

// The longest side of a thumbnail, in pixels, unless the caller asks otherwise.
inline constexpr int kDefaultThumbnailSize = 240;

// What a thumbnail is written as: JPEG, or PNG for a picture with
// transparency, which JPEG cannot keep.
enum class ThumbnailFormat { kJpeg, kPng };

// ".jpg" or ".png".
std::string_view ThumbnailExtension(ThumbnailFormat format);

// The hash part of the names of the thumbnail of `source` at `size` pixels:
// 16 hex digits, from the picture's resolved path (or path), its size and
// modification time, the thumbnail size and a version of how thumbnails are
// made, so that a change to that can give every picture a new name.
std::string ThumbnailStem(const PictureSource& source, int size);

// "<stem>.jpg", or with `double_size` the copy's "<stem>-2x.jpg"; ".png"
// for that format.
std::string ThumbnailFileName(std::string_view stem, ThumbnailFormat format, bool double_size);

// Whether `name` is a thumbnail's, or its copy's at twice the size.
bool IsThumbnailName(std::string_view name);

// ".<stem>.<process>.<number>.tmp": the hidden name a thumbnail `name` is
// written under before it is renamed into place, by process `process`.
std::string ThumbnailTemporaryName(std::string_view name, std::uint64_t process,
                                   std::uint64_t number);

// The process part of a temporary's name; empty when `name` is not one.
std::string_view ThumbnailTemporaryProcess(std::string_view name);

// A temporary file older than this belongs to no build still running: a
// build writes each one in well under a second.
inline constexpr std::int64_t kStaleTemporarySeconds = 60 * 60;

// The most pixels a picture may have, as its header declares them. Decoding
// is bounded by the picture's size, not the file's: a PNG of a few hundred
// kilobytes can declare 60000 x 60000 pixels and take tens of seconds. 100
// megapixels is above what phones and nearly all cameras make.
inline constexpr std::uint64_t kMaxThumbnailPixels = 100'000'000;

// The reason a picture over that bound is refused, empty when it is not.
std::string TooManyPixelsReason(std::uint64_t width, std::uint64_t height);

// The plain reasons for a picture that cannot be decoded.
inline constexpr std::string_view kEndsEarlyReason = "It is damaged: the picture ends early";
inline constexpr std::string_view kDamagedReason = "It is damaged or cannot be decoded";

// "Cannot make a thumbnail of '<path>': <reason>."
Status ThumbnailFailure(const std::string& path, std::string_view reason);

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// `picture` scaled to fit a square of `box` pixels, its aspect kept and the
// shorter side rounded to the nearest pixel (at least one); never enlarged.
PixelSize FitWithin(PixelSize picture, int box);

// The files made of a picture `upright` (its size once turned as its EXIF
// orientation says) for thumbnails of `size` pixels. The picture is first
// made at up to twice the size; when that is at least `size` on its longest
// side it is kept as the copy for dense screens and the thumbnail is made
// from it, else it is the thumbnail itself (a picture smaller than the
// thumbnail, shown whole).
struct ThumbnailPlan {
  PixelSize thumbnail;
  PixelSize double_size;  // {0, 0} when there is no copy
  bool has_double() const { return double_size.width > 0; }
};
ThumbnailPlan PlanThumbnail(PixelSize upright, int size);

// The thumbnail an earlier build made as `format` of the picture whose
// names have `stem`, for thumbnails of `size` pixels, from the sizes
// `read_size` reads from the headers of its files (false: no such file, or
// not one of `format`). A thumbnail whose longest side is `size` was made
// with its copy at twice the size, written before it: without the copy
// it is not taken, and is made again.
bool FindMadeThumbnail(
    std::string_view stem, ThumbnailFormat format, int size,
    const std::function<bool(const std::string& name, int& width, int& height)>& read_size,
    Thumbnail& found);

// The lower-case extension of `file_name` without its dot; empty when it
// has none.
std::string PictureExtension(std::string_view file_name);

}  // namespace sylvadex
