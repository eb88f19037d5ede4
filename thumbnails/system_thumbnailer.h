#pragma once

#include <memory>
#include <string>

#include "core/status.h"
#include "core/thumbnailer.h"

namespace sylvadex {

// Makes this system's thumbnail maker for `folder`, with the longest side
// `size`: libvips, loaded as a module when first asked (os/thumbnail_module.h),
// on Linux; the Windows Imaging Component on Windows. Both programs ask
// here, so a build makes the same thumbnails from either. On failure the
// message says what could not be loaded and why. (A ThumbnailerSource, see
// jobs/build.h.)
Status MakeSystemThumbnailer(const std::string& folder, int size,
                             std::unique_ptr<Thumbnailer>& made);

}  // namespace sylvadex
