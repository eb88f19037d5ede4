// Makes the thumbnails of the pictures named on the command line through the
// thumbnail stage the page builder uses, with a chosen number of worker
// threads, so that a build's memory and time can be measured as on a machine
// with that many processors. The thumbnails go to a fresh folder, so each
// run decodes every picture.
//
//   sylvadex-bench-thumbnails THREADS FOLDER PICTURE...

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pages/thumbnail_stage.h"
#include "thumbnails/vips_thumbnailer.h"

namespace {

// Takes the stage's events and keeps nothing.
class Discard final : public sylvadex::WalkSink {
 public:
  sylvadex::Status BeginFolder(const sylvadex::FolderEvent&) override {
    return sylvadex::Status::Ok();
  }
  sylvadex::Status Item(const sylvadex::ItemEvent&) override { return sylvadex::Status::Ok(); }
  sylvadex::Status EndFolder() override { return sylvadex::Status::Ok(); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s THREADS FOLDER PICTURE...\n", argv[0]);
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  if (threads < 1) {
    std::fprintf(stderr, "%s: THREADS must be a number of at least 1\n", argv[0]);
    return 2;
  }
  sylvadex::VipsThumbnailer thumbnailer(argv[2]);
  Discard discard;
  sylvadex::WalkCounts counts;
  const sylvadex::WalkProgress progress;
  sylvadex::Status status = sylvadex::Status::Ok();
  {
    sylvadex::ThumbnailStage stage(thumbnailer, discard, counts, progress, {},
                                   static_cast<unsigned>(threads));
    for (int i = 3; i < argc && status.ok(); ++i) {
      sylvadex::ItemEvent item;
      item.kind = sylvadex::ItemKind::kPicture;
      item.path = argv[i];
      item.name = argv[i];
      struct stat st;
      if (::stat(argv[i], &st) == 0) {
        item.has_details = true;
        item.size = static_cast<std::uint64_t>(st.st_size);
        item.modified =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
      }
      ++counts.pictures;
      status = stage.Item(item);
    }
    if (status.ok()) status = stage.Finish();
  }
  for (const std::string& warning : counts.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.message().c_str());
    return 1;
  }
  std::printf("%zu thumbnails, %zu refused\n", counts.thumbnails, counts.warnings.size());
  return counts.warnings.empty() ? 0 : 1;
}
