#include "thumbnails/vips_thumbnailer.h"

#include <dirent.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "core/text.h"
#include "thumbnails/decode_memory.h"
#include "thumbnails/thumbnail_names.h"

namespace sylvadex {
namespace {

// JPEG quality of the thumbnails: small files with no visible blocking at
// thumbnail size.
constexpr int kJpegQuality = 80;

constexpr std::array<ThumbnailFormat, 2> kFormats = {ThumbnailFormat::kJpeg, ThumbnailFormat::kPng};

// PNG compression of the thumbnails with transparency: zlib's default
// level, close to its smallest at a fraction of the time of level 9.
constexpr int kPngCompression = 6;

struct ImageUnref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using ImagePtr = std::unique_ptr<VipsImage, ImageUnref>;

struct SourceUnref {
  void operator()(VipsSource* source) const { g_object_unref(source); }
};
using SourcePtr = std::unique_ptr<VipsSource, SourceUnref>;

void DropMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

std::string Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (blank(text.back()) || text.back() == '.')) text.remove_suffix(1);
  return std::string(text);
}

// libvips keeps one error buffer for the whole process, which every thread
// appends to, which some of its own calls empty (looking for a loader does),
// and which drops what does not fit. Each failure takes the buffer's text and
// empties it, under one lock. Another thread's failure at the same moment
// can still mix its lines in, or take this one's first; the reason then
// falls back to the plainest one.
std::mutex vips_error_mutex;

std::string TakeVipsText() {
  std::lock_guard<std::mutex> lock(vips_error_mutex);
  std::string text;
  char* copy = vips_error_buffer_copy();
  if (copy != nullptr) text = copy;
  g_free(copy);
  return text;
}

// The first line of libvips's error text, for messages that are not about a
// picture (libvips failing to start); `fallback` when there is none.
std::string TakeVipsReason(const char* fallback) {
  const std::string text = TakeVipsText();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = Trimmed(std::string_view(text).substr(start, end - start));
    if (!line.empty()) return line;
    start = end + 1;
  }
  return fallback;
}

void DiscardVipsError() {
  std::lock_guard<std::mutex> lock(vips_error_mutex);
  vips_error_clear();
}

bool HasOperation(const char* nickname) { return vips_type_find("VipsOperation", nickname) != 0; }

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Whether the loader libvips picked for a picture (by its contents) is one
// for the kinds this program reads. A file named .jpg that turns out to be a
// document or a vector drawing is refused rather than handed to that
// format's library; the general-purpose loader only opens BMP files, for
// which this libvips has nothing of its own.
bool AcceptedLoader(std::string_view loader, std::string_view extension) {
  static constexpr std::array<std::string_view, 7> kLoaders = {
      "VipsForeignLoadJpeg", "VipsForeignLoadPng",  "VipsForeignLoadNsgif", "VipsForeignLoadGif",
      "VipsForeignLoadWebp", "VipsForeignLoadTiff", "VipsForeignLoadHeif"};
  for (std::string_view accepted : kLoaders) {
    if (StartsWith(loader, accepted)) return true;
  }
  return extension == "bmp" && StartsWith(loader, "VipsForeignLoadMagick");
}

// Whether the temporary `name` in `folder` is this process's, or one that a
// build which was killed left behind. Another build's may be in the middle
// of being written, however the builds are kept apart.
bool IsOwnOrStaleTemporary(const std::string& folder, std::string_view name) {
  const std::string_view process = ThumbnailTemporaryProcess(name);
  if (process.empty()) return false;
  if (process == std::to_string(::getpid())) return true;
  struct stat st;
  if (::lstat((folder + "/" + std::string(name)).c_str(), &st) != 0) return false;
  return ::time(nullptr) - st.st_mtime > kStaleTemporarySeconds;
}

// An open file, closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Opens the regular file at `path` for reading; on failure, `reason` says
// why in words. The file is opened without waiting, so that a pipe, or a
// device, put in a picture's place cannot hold the build in open(), and the
// descriptor itself is checked, so that what is read is what was checked.
// The descriptor then blocks again, as libvips's reads expect.
bool OpenRegularFile(const std::string& path, Descriptor& fd, std::string& reason) {
  fd.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
    reason = SystemReason(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = S_ISDIR(st.st_mode) ? "It is a folder" : "It is not a regular file";
    return false;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    reason = SystemReason(errno);
    return false;
  }
  return true;
}

// The width and height of the thumbnail at `path`, from its header alone;
// false when there is none or it is not a readable file of `format`.
bool ReadThumbnailHeader(const std::string& path, ThumbnailFormat format, int& width, int& height) {
  Descriptor fd;
  std::string reason;
  if (!OpenRegularFile(path, fd, reason)) return false;
  const SourcePtr source(vips_source_new_from_descriptor(fd.get()));
  VipsImage* raw = nullptr;
  const int read = source == nullptr ? -1
                   : format == ThumbnailFormat::kPng
                       ? vips_pngload_source(source.get(), &raw, nullptr)
                       : vips_jpegload_source(source.get(), &raw, nullptr);
  if (read != 0) {
    DiscardVipsError();
    return false;
  }
  const ImagePtr image(raw);
  width = vips_image_get_width(image.get());
  height = vips_image_get_height(image.get());
  return width > 0 && height > 0;
}

// The largest value a band of `image` holds: what opaque alpha and white are.
double MaxValue(VipsImage* image) {
  switch (vips_image_get_format(image)) {
    case VIPS_FORMAT_USHORT:
      return 65535.0;
    case VIPS_FORMAT_FLOAT:
    case VIPS_FORMAT_DOUBLE:
      return vips_image_get_interpretation(image) == VIPS_INTERPRETATION_scRGB ? 1.0 : 255.0;
    case VIPS_FORMAT_NOTSET:
    case VIPS_FORMAT_UCHAR:
    case VIPS_FORMAT_CHAR:
    case VIPS_FORMAT_SHORT:
    case VIPS_FORMAT_UINT:
    case VIPS_FORMAT_INT:
    case VIPS_FORMAT_COMPLEX:
    case VIPS_FORMAT_DPCOMPLEX:
    case VIPS_FORMAT_LAST:
    default:
      return 255.0;
  }
}

// Whether the alpha band of `image`, its last, is opaque everywhere: many
// pictures carry one they do not use, and lose nothing as a JPEG. When that
// cannot be told, the transparency is kept.
bool OpaqueEverywhere(VipsImage* image) {
  VipsImage* alpha = nullptr;
  if (vips_extract_band(image, &alpha, vips_image_get_bands(image) - 1, nullptr) != 0) {
    DiscardVipsError();
    return false;
  }
  double least = 0;
  const int found = vips_min(alpha, &least, nullptr);
  g_object_unref(alpha);
  if (found != 0) {
    DiscardVipsError();
    return false;
  }
  return least >= MaxValue(image);
}

}  // namespace

std::string DecodeFailureReason(std::string_view vips_text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < vips_text.size();) {
    std::size_t end = vips_text.find('\n', start);
    if (end == std::string_view::npos) end = vips_text.size();
    std::string line = Trimmed(vips_text.substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  // libvips puts the system's text on a line of its own after a read or an
  // open below it failed: the file changed or went while it was read.
  static constexpr std::array<int, 6> kSystemErrors = {EACCES, EPERM, ENOENT, EIO, ESTALE, ENXIO};
  for (const int error : kSystemErrors) {
    const std::string reason = SystemReason(error);
    for (const std::string& line : lines) {
      if (line == reason) return reason;
    }
  }
  // What the decoders say of a file cut short: libjpeg's "Premature end",
  // "truncated" and "unexpected end" elsewhere. (libpng says only that its
  // read failed.)
  static constexpr std::array<std::string_view, 4> kEndsEarly = {"premature end", "truncated",
                                                                 "unexpected end", "end of file"};
  for (const std::string& said : lines) {
    const std::string line = AsciiLower(said);
    for (std::string_view words : kEndsEarly) {
      if (line.find(words) != std::string::npos) return std::string(kEndsEarlyReason);
    }
  }
  return std::string(kDamagedReason);
}

Status StartVips() {
  static const Status started = [] {
    if (VIPS_INIT("sylvadex") != 0) {
      return Status::Failure("Cannot start libvips: " + TakeVipsReason("it gave no reason") + ".");
    }
    // Warnings about odd but readable pictures would otherwise go straight to
    // standard error, past the program's own messages.
    g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, DropMessage, nullptr);
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    return Status::Ok();
  }();
  return started;
}

VipsThumbnailer::VipsThumbnailer(std::string folder, int size)
    : folder_(std::move(folder)), size_(std::max(size, 1)) {
#ifdef __GLIBC__
  // A picture decoded whole is held in blocks of megabytes, which glibc
  // serves from a heap of the thread's own and keeps there once freed: with
  // several threads each kept the largest pictures it had decoded, and the
  // peak reached 575 MB with the decoding memory bounded. One heap for every
  // thread reuses what any of them freed. (Sending large blocks back to the
  // system at once bounded the peak as well, but cost 5% more time in page
  // faults.) Set here, before the threads that will make the thumbnails
  // start: a thread keeps the heap it was first given.
  mallopt(M_ARENA_MAX, 1);
#endif
}

const VipsThumbnailer::Started& VipsThumbnailer::Start() const {
  std::call_once(start_once_, [this] {
    started_.status = StartVips();
    if (started_.status.ok()) {
      started_.reads_bmp = HasOperation("magickload");
      started_.reads_heif = HasOperation("heifload");
    }
  });
  return started_;
}

bool VipsThumbnailer::Reads(std::string_view file_name) const {
  const std::string extension = PictureExtension(file_name);
  if (extension == "jpg" || extension == "jpeg" || extension == "jpe" || extension == "png" ||
      extension == "gif" || extension == "webp" || extension == "tif" || extension == "tiff") {
    return true;
  }
  if (extension == "bmp") return Start().reads_bmp;
  if (extension == "heic" || extension == "heif" || extension == "avif") {
    return Start().reads_heif;
  }
  return false;
}

std::string VipsThumbnailer::NameFor(const PictureSource& source) const {
  return ThumbnailFileName(StemFor(source), ThumbnailFormat::kJpeg, false);
}

std::string VipsThumbnailer::StemFor(const PictureSource& source) const {
  return ThumbnailStem(source, size_);
}

Status VipsThumbnailer::EnsureFolder() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (folder_ready_) return Status::Ok();
  if (::mkdir(folder_.c_str(), 0777) == 0) {
    created_folder_ = true;
  } else {
    const int error = errno;
    struct stat st;
    if (error != EEXIST) return SystemFailure("Cannot create the thumbnail folder", folder_, error);
    if (::stat(folder_.c_str(), &st) != 0) {
      return SystemFailure("Cannot create the thumbnail folder", folder_, errno);
    }
    if (!S_ISDIR(st.st_mode)) {
      return SystemFailure("Cannot create the thumbnail folder", folder_, ENOTDIR);
    }
  }
  folder_ready_ = true;
  return Status::Ok();
}

void VipsThumbnailer::Record(const Thumbnail& thumbnail) {
  std::lock_guard<std::mutex> lock(mutex_);
  used_.insert(thumbnail.file_name);
  if (!thumbnail.double_file_name.empty()) used_.insert(thumbnail.double_file_name);
}

// A thumbnail an earlier build made, from the headers of its files.
bool VipsThumbnailer::FindMade(const std::string& stem, Format format, Thumbnail& thumbnail) const {
  return FindMadeThumbnail(
      stem, format, size_,
      [&](const std::string& name, int& width, int& height) {
        return ReadThumbnailHeader(folder_ + "/" + name, format, width, height);
      },
      thumbnail);
}

// Writes `image` into the folder as `name`, through a hidden temporary file
// renamed into place. Its pixels are in memory already.
Status VipsThumbnailer::Write(VipsImage* image, Format format, const std::string& name,
                              const std::string& picture_path) {
  std::uint64_t number;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    number = next_temporary_++;
  }
  const std::string final_path = folder_ + "/" + name;
  const std::string temporary =
      folder_ + "/" + ThumbnailTemporaryName(name, static_cast<std::uint64_t>(::getpid()), number);

  // Encoded in memory first (a few tens of kilobytes), so that a failure to
  // write it, a full disk or a read-only folder, is told as that and not
  // blamed on the picture.
  void* encoded = nullptr;
  std::size_t length = 0;
  const int saved = format == ThumbnailFormat::kPng
                        ? vips_pngsave_buffer(image, &encoded, &length, "compression",
                                              kPngCompression, "strip", TRUE, nullptr)
                        : vips_jpegsave_buffer(image, &encoded, &length, "Q", kJpegQuality, "strip",
                                               TRUE, "optimize_coding", TRUE, nullptr);
  if (saved != 0) return ThumbnailFailure(picture_path, DecodeFailureReason(TakeVipsText()));
  const std::unique_ptr<void, decltype(&g_free)> owned(encoded, g_free);

  const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) return SystemFailure("Cannot write the thumbnail", temporary, errno);
  const char* data = static_cast<const char*>(encoded);
  for (std::size_t done = 0; done < length;) {
    const ssize_t put = ::write(out, data + done, length - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      const int error = put < 0 ? errno : EIO;
      ::close(out);
      ::unlink(temporary.c_str());
      return SystemFailure("Cannot write the thumbnail", temporary, error);
    }
    done += static_cast<std::size_t>(put);
  }
  if (::close(out) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return SystemFailure("Cannot write the thumbnail", temporary, error);
  }
  if (::rename(temporary.c_str(), final_path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return SystemFailure("Cannot write the thumbnail", final_path, error);
  }
  return Status::Ok();
}

std::uint64_t VipsThumbnailer::DecodeMemory(const PictureSource& source) {
  const Started& started = Start();
  if (!started.status.ok()) return 0;
  // A thumbnail made before (in either format) is taken without decoding.
  const std::string stem = StemFor(source);
  for (const ThumbnailFormat format : kFormats) {
    Thumbnail found;
    if (FindMade(stem, format, found)) return 0;
  }
  Descriptor fd;
  std::string reason;
  if (!OpenRegularFile(source.path, fd, reason)) return 0;
  const SourcePtr picture(vips_source_new_from_descriptor(fd.get()));
  const char* loader = picture == nullptr ? nullptr : vips_foreign_find_load_source(picture.get());
  if (loader == nullptr) {
    DiscardVipsError();
    // A BMP, which the general-purpose loader reads whole, at several bytes
    // a pixel for each byte of the file.
    return PictureExtension(source.path) == "bmp" && started.reads_bmp ? 4 * source.size : 0;
  }
  VipsImage* raw =
      vips_image_new_from_source(picture.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  if (raw == nullptr) {
    DiscardVipsError();
    return 0;
  }
  const ImagePtr header(raw);
  int interlaced = 0;
  if (vips_image_get_typeof(raw, "interlaced") != 0 &&
      vips_image_get_int(raw, "interlaced", &interlaced) != 0) {
    DiscardVipsError();
  }
  PictureLayout layout;
  layout.loader = loader;
  layout.width = static_cast<std::uint64_t>(std::max(vips_image_get_width(raw), 0));
  layout.height = static_cast<std::uint64_t>(std::max(vips_image_get_height(raw), 0));
  layout.bands = static_cast<std::uint64_t>(std::max(vips_image_get_bands(raw), 0));
  layout.bytes_per_band = vips_format_sizeof(vips_image_get_format(raw));
  layout.interlaced = interlaced != 0;
  const char* compression = nullptr;
  if (vips_image_get_typeof(raw, "heif-compression") != 0 &&
      vips_image_get_string(raw, "heif-compression", &compression) == 0) {
    layout.av1 = compression != nullptr && std::string_view(compression) == "av1";
  }
  // The picture is decoded at twice the thumbnail's size, for the copy
  // that dense screens take.
  return EstimateDecodeMemory(layout, 2 * size_);
}

Status VipsThumbnailer::Make(const PictureSource& source, Thumbnail& thumbnail) {
  const Started& started = Start();
  if (!started.status.ok()) return started.status;
  if (Status status = EnsureFolder(); !status.ok()) return status;
  const std::string stem = StemFor(source);
  for (const ThumbnailFormat format : kFormats) {
    Thumbnail found;
    if (FindMade(stem, format, found)) {
      Record(found);
      thumbnail = std::move(found);
      return Status::Ok();
    }
  }

  const auto failure = [&source](const std::string& reason) {
    return ThumbnailFailure(source.path, reason);
  };
  // libvips reads the picture through the descriptor checked here, never by
  // its name again.
  Descriptor fd;
  std::string reason;
  if (!OpenRegularFile(source.path, fd, reason)) return failure(reason);
  const SourcePtr picture(vips_source_new_from_descriptor(fd.get()));
  if (picture == nullptr) return failure(DecodeFailureReason(TakeVipsText()));
  const std::string extension = PictureExtension(source.path);
  // BMP is read by the general-purpose loader, which has no way to read from
  // a descriptor: it gets the same open file by its name under /proc.
  std::string by_name;
  const char* loader = vips_foreign_find_load_source(picture.get());
  if (loader == nullptr && extension == "bmp" && started.reads_bmp) {
    DiscardVipsError();
    by_name = "/proc/self/fd/" + std::to_string(fd.get());
    loader = vips_foreign_find_load(by_name.c_str());
  }
  if (loader == nullptr) {
    DiscardVipsError();
    return failure("It is not a known file format");
  }
  if (!AcceptedLoader(loader, extension)) {
    return failure("It is not a picture of a kind Sylvadex reads");
  }

  // The size the header declares, before any pixel is decoded.
  VipsImage* raw =
      by_name.empty()
          ? vips_image_new_from_source(picture.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr)
          : vips_image_new_from_file(by_name.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
  if (raw == nullptr) return failure(DecodeFailureReason(TakeVipsText()));
  const auto declared_width = static_cast<std::uint64_t>(std::max(vips_image_get_width(raw), 0));
  const auto declared_height = static_cast<std::uint64_t>(std::max(vips_image_get_height(raw), 0));
  g_object_unref(raw);
  if (const std::string too_many = TooManyPixelsReason(declared_width, declared_height);
      !too_many.empty()) {
    return failure(too_many);
  }

  // Shrink-on-load and a sequential read keep memory to a few rows of the
  // picture; only the first frame of an animation is read. The picture is
  // made at twice the thumbnail size, for screens of two or more pixels to
  // the CSS pixel, and the thumbnail is made from that: the picture is
  // decoded once. The result is turned upright as the EXIF orientation says
  // (the default). A picture cut short fails rather than becoming a
  // thumbnail whose missing rows are grey, which would pass for the picture
  // with no word of the damage. (From a source, libvips takes that from the
  // loader's options alone.)
  const int double_size = 2 * size_;
  raw = nullptr;
  const int thumbnailed =
      by_name.empty()
          ? vips_thumbnail_source(picture.get(), &raw, double_size, "height", double_size, "size",
                                  VIPS_SIZE_DOWN, "option_string", "fail_on=truncated", nullptr)
          : vips_thumbnail(by_name.c_str(), &raw, double_size, "height", double_size, "size",
                           VIPS_SIZE_DOWN, "fail_on", VIPS_FAIL_ON_TRUNCATED, nullptr);
  if (thumbnailed != 0) return failure(DecodeFailureReason(TakeVipsText()));
  ImagePtr image(raw);
  // Decoded here, so a damaged picture fails here. Twice 240 pixels square
  // is under a megabyte, and both files are made from it.
  raw = vips_image_copy_memory(image.get());
  if (raw == nullptr) return failure(DecodeFailureReason(TakeVipsText()));
  image.reset(raw);
  // Colour was made sRGB above; the profile left on the pixels would only
  // be applied a second time, to no effect, when the thumbnail is made.
  vips_image_remove(image.get(), VIPS_META_ICC_NAME);

  ThumbnailFormat format = ThumbnailFormat::kJpeg;
  if (vips_image_hasalpha(image.get())) {
    if (OpaqueEverywhere(image.get())) {
      // Nothing to show through: a JPEG, its unused alpha dropped.
      const double white = MaxValue(image.get());
      VipsArrayDouble* background = vips_array_double_new(&white, 1);
      const int flattened =
          vips_flatten(image.get(), &raw, "background", background, "max_alpha", white, nullptr);
      vips_area_unref(VIPS_AREA(background));
      if (flattened != 0) return failure(DecodeFailureReason(TakeVipsText()));
      image.reset(raw);
    } else {
      // A PNG keeps what the page's background shows through, light or
      // dark. Eight bits a band are enough for a thumbnail and half the
      // size of sixteen.
      format = ThumbnailFormat::kPng;
      if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
        const VipsInterpretation target = vips_image_get_bands(image.get()) >= 3
                                              ? VIPS_INTERPRETATION_sRGB
                                              : VIPS_INTERPRETATION_B_W;
        if (vips_colourspace(image.get(), &raw, target, nullptr) != 0) {
          return failure(DecodeFailureReason(TakeVipsText()));
        }
        image.reset(raw);
      }
    }
    raw = vips_image_copy_memory(image.get());
    if (raw == nullptr) return failure(DecodeFailureReason(TakeVipsText()));
    image.reset(raw);
  }
  Thumbnail made{ThumbnailFileName(stem, format, false),
                 vips_image_get_width(image.get()),
                 vips_image_get_height(image.get()),
                 {}};
  if (std::max(made.width, made.height) >= size_) {
    // Larger than the thumbnail: the copy at twice the size is written
    // first, so that a thumbnail in place always has its copy beside it.
    made.double_file_name = ThumbnailFileName(stem, format, true);
    if (Status written = Write(image.get(), format, made.double_file_name, source.path);
        !written.ok()) {
      return written;
    }
    if (vips_thumbnail_image(image.get(), &raw, size_, "height", size_, "size", VIPS_SIZE_DOWN,
                             nullptr) != 0) {
      return failure(DecodeFailureReason(TakeVipsText()));
    }
    image.reset(raw);
    raw = vips_image_copy_memory(image.get());
    if (raw == nullptr) return failure(DecodeFailureReason(TakeVipsText()));
    image.reset(raw);
    made.width = vips_image_get_width(image.get());
    made.height = vips_image_get_height(image.get());
  }
  if (Status written = Write(image.get(), format, made.file_name, source.path); !written.ok()) {
    return written;
  }
  Record(made);
  thumbnail = std::move(made);
  return Status::Ok();
}

Status VipsThumbnailer::RemoveUnused() {
  std::lock_guard<std::mutex> lock(mutex_);
  DIR* dir = ::opendir(folder_.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return Status::Ok();
    return SystemFailure("Cannot read the thumbnail folder", folder_, errno);
  }
  std::vector<std::string> unused;
  Status result = Status::Ok();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) result = SystemFailure("Cannot read the thumbnail folder", folder_, errno);
      break;
    }
    const std::string name = entry->d_name;
    if ((IsThumbnailName(name) && !used_.contains(name)) || IsOwnOrStaleTemporary(folder_, name)) {
      unused.push_back(name);
    }
  }
  ::closedir(dir);
  for (const std::string& name : unused) {
    const std::string path = folder_ + "/" + name;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && result.ok()) {
      result = SystemFailure("Cannot remove the unused thumbnail", path, errno);
    }
  }
  if (used_.empty() && result.ok()) {
    if (::rmdir(folder_.c_str()) == 0) {
      folder_ready_ = false;
      created_folder_ = false;
    } else if (errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT) {
      result = SystemFailure("Cannot remove the thumbnail folder", folder_, errno);
    }
  }
  return result;
}

void VipsThumbnailer::DropUnfinished() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Make removes its temporary on every way out; this is for one left by a
  // Make that could not (the disk gone from under it).
  if (DIR* dir = ::opendir(folder_.c_str()); dir != nullptr) {
    const std::string own = std::to_string(::getpid());
    std::vector<std::string> unfinished;
    while (const dirent* entry = ::readdir(dir)) {
      if (ThumbnailTemporaryProcess(entry->d_name) == own) unfinished.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : unfinished) ::unlink((folder_ + "/" + name).c_str());
  }
  if (created_folder_ && ::rmdir(folder_.c_str()) == 0) {
    created_folder_ = false;
    folder_ready_ = false;
  }
}

}  // namespace sylvadex
