// The options file reader (SYLDEX.OPT, settings/settings.cc), which a user
// may edit by hand. Invariants: whatever the file holds, the thumbnail size
// stays within kMinThumbnailSize..kMaxThumbnailSize; the options read are
// written out and read back to the same fields, and written the same
// again; and a file over kMaxSettingsSize is refused, naming it, with the
// fields left as they were.

#include <sstream>

#include "fuzz/fuzz_support.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sylvadex;
  fuzz::OneFileSystem fs(fuzz::AsText(data, size), 1 + size / 4);
  Fields fields;
  PublishFields publish;
  const Status status = LoadOptions(fs, fuzz::OneFileSystem::kPath, fields, publish);
  if (!status.ok()) {
    fuzz::Require(size > kMaxSettingsSize, "only a file over the size bound is refused");
    fuzz::Require(status.message().find(fuzz::OneFileSystem::kPath) != std::string::npos,
                  "a refusal names the file");
    fuzz::Require(fields == Fields() && publish == PublishFields(),
                  "a refused file changes nothing");
    return 0;
  }
  fuzz::Require(
      fields.thumbnail_size >= kMinThumbnailSize && fields.thumbnail_size <= kMaxThumbnailSize,
      "the thumbnail size is within its bounds");

  std::ostringstream written;
  WriteOptions(written, fields, publish);
  Fields fields_again;
  PublishFields publish_again;
  std::istringstream in(written.str());
  ReadOptions(in, fields_again, publish_again);
  fuzz::Require(fields_again == fields && publish_again == publish,
                "the options written read back the same");
  std::ostringstream rewritten;
  WriteOptions(rewritten, fields_again, publish_again);
  fuzz::Require(rewritten.str() == written.str(), "writing is stable");
  return 0;
}
