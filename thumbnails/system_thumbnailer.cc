#include "thumbnails/system_thumbnailer.h"

#ifdef _WIN32
#include "thumbnails/wic_thumbnailer.h"
#else
#include "os/thumbnail_module.h"
#endif

namespace sylvadex {

Status MakeSystemThumbnailer(const std::string& folder, int size,
                             std::unique_ptr<Thumbnailer>& made) {
#ifdef _WIN32
  made = std::make_unique<WicThumbnailer>(folder, size);
  return Status::Ok();
#else
  return LoadThumbnailer(folder, size, made);
#endif
}

}  // namespace sylvadex
