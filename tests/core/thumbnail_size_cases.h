#pragma once

// The sizes every thumbnail maker gives a picture: checked against the
// shared rule (thumbnail_names_test), and against the files libvips
// (thumbnailer_test) and WIC (tests/windows) write.

#include "thumbnails/thumbnail_names.h"

namespace sylvadex::testing {

struct ThumbnailSizeCase {
  const char* name;
  PixelSize picture;  // upright
  int size;           // the thumbnail size asked for
  PixelSize thumbnail;
  PixelSize double_size;  // {0, 0}: no copy at twice the size
};

inline constexpr ThumbnailSizeCase kThumbnailSizeCases[] = {
    {"landscape, its copy the whole picture", {400, 300}, 240, {240, 180}, {400, 300}},
    {"portrait", {300, 400}, 240, {180, 240}, {300, 400}},
    {"smaller than the thumbnail, shown whole", {100, 50}, 240, {100, 50}, {0, 0}},
    {"a pixel short of the thumbnail", {239, 100}, 240, {239, 100}, {0, 0}},
    {"just the thumbnail size", {240, 240}, 240, {240, 240}, {240, 240}},
    {"a camera's", {4000, 3000}, 240, {240, 180}, {480, 360}},
    {"a long strip", {2400, 100}, 240, {240, 10}, {480, 20}},
    {"a strip whose short side would round to nothing", {3000, 5}, 240, {240, 1}, {480, 1}},
    {"the copy's short side rounds up", {1001, 333}, 240, {240, 80}, {480, 160}},
    {"a half pixel rounds up, from the copy", {999, 501}, 240, {240, 121}, {480, 241}},
    {"another thumbnail size", {400, 300}, 100, {100, 75}, {200, 150}},
    {"between the size and twice it", {150, 120}, 100, {100, 80}, {150, 120}},
};

}  // namespace sylvadex::testing
