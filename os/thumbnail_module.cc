#include "os/thumbnail_module.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "os/host.h"

namespace sylvadex {
namespace {

using MakeFunction = Thumbnailer* (*)(const char* folder, int size);

struct Module {
  MakeFunction make = nullptr;
  Status status = Status::Ok();
};

// Tries the places the module may be, in order; the module stays loaded for
// the rest of the run.
Module LoadModule() {
  const std::string folder = ExecutableFolder();
  // Beside the executable (the build tree), then where an install puts it.
  const std::string places[] = {folder + "/" + kThumbnailModuleName,
                                folder + "/" SYLVADEX_MODULE_FROM_BIN "/" + kThumbnailModuleName,
                                folder + "/../lib/sylvadex/" + kThumbnailModuleName};
  std::string reason;
  for (const std::string& place : places) {
    void* handle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      if (reason.empty()) reason = ::dlerror();
      continue;
    }
    void* symbol = ::dlsym(handle, "sylvadex_make_thumbnailer");
    if (symbol == nullptr) {
      return Module{nullptr, Status::Failure("Cannot load the thumbnail maker '" + place +
                                             "': It has no sylvadex_make_thumbnailer.")};
    }
    MakeFunction make = nullptr;
    std::memcpy(&make, &symbol, sizeof make);
    return Module{make, Status::Ok()};
  }
  return Module{nullptr, Status::Failure("Cannot load the thumbnail maker '" + places[0] +
                                         "': " + reason + ".")};
}

}  // namespace

Status LoadThumbnailer(const std::string& folder, int size, std::unique_ptr<Thumbnailer>& made) {
  static const Module module = LoadModule();
  if (!module.status.ok()) return module.status;
  made.reset(module.make(folder.c_str(), size));
  return Status::Ok();
}

}  // namespace sylvadex
