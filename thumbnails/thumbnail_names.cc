#include "thumbnails/thumbnail_names.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "core/text.h"

namespace sylvadex {
namespace {

// Part of every name's hash, so that a change to how thumbnails are made
// (quality, colour handling) can give every picture a new name. 2: a picture
// cut short is refused, where version 1 made a thumbnail grey below the cut;
// those must not be found again. 3: a copy at twice the size goes beside
// each thumbnail, and a picture with transparency keeps it in a PNG, where
// version 2 put it on white; a version 2 thumbnail has neither.
constexpr std::string_view kNameVersion = "sylvadex-thumbnail-3";

constexpr std::size_t kHashDigits = 16;

// Between the hash and the extension of the copy at twice the size.
constexpr std::string_view kDoubleMark = "-2x";

class Fnv1a {
 public:
  void Add(std::string_view bytes) {
    for (char c : bytes) {
      hash_ ^= static_cast<unsigned char>(c);
      hash_ *= 0x100000001b3ULL;
    }
  }
  // Fixed width and byte order, so that a name does not depend on the host.
  void Add(std::uint64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    Add(std::string_view(bytes, sizeof bytes));
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

bool IsHexDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string_view ThumbnailExtension(ThumbnailFormat format) {
  return format == ThumbnailFormat::kPng ? ".png" : ".jpg";
}

std::string ThumbnailStem(const PictureSource& source, int size) {
  Fnv1a hash;
  hash.Add(kNameVersion);
  const std::string& key = source.resolved_path.empty() ? source.path : source.resolved_path;
  hash.Add(std::uint64_t{key.size()});
  hash.Add(key);
  hash.Add(source.size);
  hash.Add(static_cast<std::uint64_t>(source.modified));
  hash.Add(static_cast<std::uint64_t>(size));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name(kHashDigits, '0');
  std::uint64_t value = hash.value();
  for (std::size_t i = kHashDigits; i-- > 0; value >>= 4) name[i] = kDigits[value & 0xf];
  return name;
}

std::string ThumbnailFileName(std::string_view stem, ThumbnailFormat format, bool double_size) {
  std::string name(stem);
  if (double_size) name += kDoubleMark;
  name += ThumbnailExtension(format);
  return name;
}

bool IsThumbnailName(std::string_view name) {
  if (name.size() < kHashDigits || !IsHexDigits(name.substr(0, kHashDigits))) return false;
  std::string_view end = name.substr(kHashDigits);
  if (end.substr(0, kDoubleMark.size()) == kDoubleMark) end.remove_prefix(kDoubleMark.size());
  return end == ThumbnailExtension(ThumbnailFormat::kJpeg) ||
         end == ThumbnailExtension(ThumbnailFormat::kPng);
}

std::string ThumbnailTemporaryName(std::string_view name, std::uint64_t process,
                                   std::uint64_t number) {
  return "." + std::string(name.substr(0, kHashDigits)) + "." + std::to_string(process) + "." +
         std::to_string(number) + ".tmp";
}

std::string_view ThumbnailTemporaryProcess(std::string_view name) {
  if (name.size() < 1 + kHashDigits + 1 || name.front() != '.') return {};
  name.remove_prefix(1);
  if (!IsHexDigits(name.substr(0, kHashDigits)) || name[kHashDigits] != '.') return {};
  name.remove_prefix(kHashDigits + 1);
  const auto dot = name.find('.');
  if (dot == std::string_view::npos || !IsDigits(name.substr(0, dot))) return {};
  const std::string_view process = name.substr(0, dot);
  name.remove_prefix(dot + 1);
  const bool ends_right = name.size() > 4 && name.substr(name.size() - 4) == ".tmp" &&
                          IsDigits(name.substr(0, name.size() - 4));
  return ends_right ? process : std::string_view();
}

std::string TooManyPixelsReason(std::uint64_t width, std::uint64_t height) {
  // Each side fits 32 bits in every format read, so the product cannot overflow.
  if (width * height <= kMaxThumbnailPixels) return {};
  return "It is " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels, more than the " + std::to_string(kMaxThumbnailPixels / 1'000'000) +
         " megapixels Sylvadex makes thumbnails of";
}

Status ThumbnailFailure(const std::string& path, std::string_view reason) {
  return Status::Failure("Cannot make a thumbnail of '" + path + "': " + std::string(reason) + ".");
}

PixelSize FitWithin(PixelSize picture, int box) {
  const int longest = std::max(picture.width, picture.height);
  if (longest <= box || longest <= 0) return picture;
  const double scale = static_cast<double>(box) / longest;
  const auto side = [&](int length) {
    if (length == longest) return box;
    return std::max(1, static_cast<int>(std::lround(length * scale)));
  };
  return PixelSize{side(picture.width), side(picture.height)};
}

ThumbnailPlan PlanThumbnail(PixelSize upright, int size) {
  size = std::max(size, 1);
  const PixelSize made = FitWithin(upright, 2 * size);
  if (std::max(made.width, made.height) < size) return ThumbnailPlan{made, {}};
  return ThumbnailPlan{FitWithin(made, size), made};
}

bool FindMadeThumbnail(
    std::string_view stem, ThumbnailFormat format, int size,
    const std::function<bool(const std::string& name, int& width, int& height)>& read_size,
    Thumbnail& found) {
  const std::string name = ThumbnailFileName(stem, format, false);
  int width = 0;
  int height = 0;
  if (!read_size(name, width, height) || width <= 0 || height <= 0) return false;
  Thumbnail made{name, width, height, {}};
  if (std::max(width, height) >= size) {
    made.double_file_name = ThumbnailFileName(stem, format, true);
    int double_width = 0;
    int double_height = 0;
    if (!read_size(made.double_file_name, double_width, double_height)) return false;
  }
  found = std::move(made);
  return true;
}

std::string PictureExtension(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos ||
      file_name.find_first_of("/\\", dot) != std::string_view::npos)
    return {};
  return AsciiLower(file_name.substr(dot + 1));
}

}  // namespace sylvadex
