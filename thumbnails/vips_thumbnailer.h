#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/status.h"
#include "core/thumbnailer.h"
#include "thumbnails/thumbnail_names.h"

// libvips's image, declared as libvips declares it: its header stays out of
// this one.
struct _VipsImage;
using VipsImage = _VipsImage;

namespace sylvadex {

// Starts libvips for this process, once, however many threads ask at the same
// time: warnings are kept off the terminal, each operation runs on one worker
// thread (callers make thumbnails on several threads themselves, about one
// per processor) and the operation cache is off, so that memory stays
// bounded by the pictures being made. Later calls return the first outcome.
Status StartVips();

// Why libvips could not read a picture, in plain words, from the text it
// left in its error buffer: the system's reason when a read below libvips
// failed, else that the picture ends early when it is cut short, else that
// it is damaged. libvips's own text stays out of the message: it names the
// file a second time and speaks of its loaders rather than of the picture.
std::string DecodeFailureReason(std::string_view vips_text);

// Makes thumbnails with libvips into one folder beside the page, whose
// longest side is at most `size` pixels (never enlarged, turned upright as
// the picture's EXIF orientation says, the first frame of an animation,
// metadata left out), and beside each one larger than the thumbnail a copy
// at up to twice the size for dense screens. They are JPEG files, or PNG
// files for a picture with transparency, which is kept; an alpha band that
// is opaque everywhere is dropped.
//
// A thumbnail's name is a hash of the picture's path, size, modification
// time and the thumbnail size, and its format's extension ("<hash>.jpg",
// the copy "<hash>-2x.jpg"), so a build finds the thumbnails an earlier
// build made of unchanged pictures and reads only their headers. New ones
// are written under a hidden temporary name and renamed into place, so the
// final name never holds part of a file.
class VipsThumbnailer final : public Thumbnailer {
 public:
  // `folder` is the thumbnail folder beside the page (ThumbnailFolder()); it
  // is created, one level, when the first thumbnail is made. The C library
  // keeps one heap for every thread from then on, so that the memory of the
  // pictures decoded goes back to be used again, whatever thread freed it.
  explicit VipsThumbnailer(std::string folder, int size = kDefaultThumbnailSize);
  VipsThumbnailer(const VipsThumbnailer&) = delete;
  VipsThumbnailer& operator=(const VipsThumbnailer&) = delete;

  // JPEG, PNG, GIF, WebP and TIFF; BMP, HEIC, HEIF and AVIF when this
  // libvips has the loaders for them.
  bool Reads(std::string_view file_name) const override;
  // See thumbnails/decode_memory.h for what each kind of picture takes.
  std::uint64_t DecodeMemory(const PictureSource& source) override;
  Status Make(const PictureSource& source, Thumbnail& thumbnail) override;
  // Removes the thumbnails in the folder that this build did not use, and
  // the temporary files of this process and those an interrupted build left
  // (last written more than an hour ago: a younger one may be another
  // running build's), and the folder when it used none and nothing else is
  // in it. Call once no Make is running.
  Status RemoveUnused() override;
  // Removes this process's temporary files in the folder, and the folder
  // when this build created it and it is empty; the finished thumbnails
  // stay. Call once no Make is running.
  void DropUnfinished() override;

  // The name the thumbnail of `source` has in the folder as a JPEG. As a
  // PNG it ends in ".png" instead; its copy at twice the size has "-2x"
  // before the extension.
  std::string NameFor(const PictureSource& source) const;

  using Format = ThumbnailFormat;

  const std::string& folder() const { return folder_; }
  int size() const { return size_; }

 private:
  Status EnsureFolder();
  void Record(const Thumbnail& thumbnail);
  // The hash part of the names of the thumbnail of `source`.
  std::string StemFor(const PictureSource& source) const;
  bool FindMade(const std::string& stem, Format format, Thumbnail& thumbnail) const;
  Status Write(VipsImage* image, Format format, const std::string& name,
               const std::string& picture_path);

  // libvips starts when it is first needed (a picture to make, or a BMP or
  // HEIF name to answer for), not with the thumbnailer: that takes several
  // tens of milliseconds, which a tree without pictures need not wait for.
  struct Started {
    Status status = Status::Ok();  // the outcome of StartVips()
    bool reads_bmp = false;
    bool reads_heif = false;
  };
  const Started& Start() const;

  const std::string folder_;
  const int size_;
  mutable std::once_flag start_once_;
  mutable Started started_;  // set once, under start_once_

  std::mutex mutex_;  // guards what follows
  bool folder_ready_ = false;
  bool created_folder_ = false;
  std::uint64_t next_temporary_ = 0;
  std::unordered_set<std::string> used_;  // names made or found this build
};

}  // namespace sylvadex
