// The site manifest reader (publish/manifest.cc), which reads a file anyone
// with write access to the remote folder can change. Invariants: a manifest
// that is read formats to text that reads back to the same manifest, and
// formats the same again; every path accepted is one the site collector
// could have written: relative, "/"-separated segments none of which is
// empty, "." or "..", no leading "/" or "\", no control character (CR, LF
// and NUL included); each digest is empty or 64 lowercase hex digits; there
// are no more entries than lines; a refusal says why.

#include "fuzz/fuzz_support.h"
#include "publish/manifest.h"

namespace {

bool IsCollectorPath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment = path.substr(start, slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool IsDigest(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() != 64) return false;
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sylvadex;
  const std::string_view text = fuzz::AsText(data, size);
  Manifest manifest;
  const Status status = ParseManifest(text, manifest);
  if (!status.ok()) {
    fuzz::Require(!status.message().empty(), "a refusal says why");
    return 0;
  }
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  fuzz::Require(manifest.files.size() < lines || manifest.files.empty(),
                "no more entries than lines after the first");
  for (const auto& [path, entry] : manifest.files) {
    fuzz::Require(IsCollectorPath(path), "every path is one the site collector could have written");
    fuzz::Require(IsDigest(entry.sha256), "a digest is empty or 64 lowercase hex digits");
  }

  const std::string formatted = FormatManifest(manifest);
  Manifest again;
  fuzz::Require(ParseManifest(formatted, again).ok(), "a formatted manifest reads back");
  fuzz::Require(again == manifest, "a formatted manifest reads back to the same entries");
  fuzz::Require(FormatManifest(again) == formatted, "formatting is stable");
  return 0;
}
