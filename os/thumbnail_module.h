#pragma once

#include <memory>
#include <string>

#include "core/status.h"
#include "core/thumbnailer.h"

namespace sylvadex {

// The thumbnail maker lives in a module of its own, loaded only when a
// build needs thumbnails, so that sylvadex-cli starts without loading
// libvips and the hundred libraries it brings (several tens of
// milliseconds on every run otherwise). The module sits beside the
// executable, or where `cmake --install` puts it (lib/sylvadex/ or
// lib/<multiarch>/sylvadex/ under the prefix, found from the executable).
inline constexpr const char* kThumbnailModuleName = "libsylvadex-vips.so";

// Loads the module (once) and makes a thumbnail maker for `folder` with the
// longest side `size`. On failure the message names the module and the reason.
Status LoadThumbnailer(const std::string& folder, int size, std::unique_ptr<Thumbnailer>& made);

}  // namespace sylvadex
