// The loadable module that holds the thumbnail maker (see thumbnail_module.h).

#include "thumbnails/vips_thumbnailer.h"

extern "C" __attribute__((visibility("default"))) sylvadex::Thumbnailer* sylvadex_make_thumbnailer(
    const char* folder, int size) {
  return new sylvadex::VipsThumbnailer(folder, size);
}
