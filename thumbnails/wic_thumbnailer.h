#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/status.h"
#include "core/thumbnailer.h"
#include "thumbnails/thumbnail_names.h"

namespace sylvadex {

// Makes thumbnails with the Windows Imaging Component (WIC), the picture
// codecs every Windows has, into one folder beside the page: the same files,
// under the same names and at the same sizes, as the libvips maker makes on
// Linux (thumbnails/thumbnail_names.h). Each is turned upright as the
// picture's EXIF orientation says and scaled with WIC's best filter, the
// first frame of an animation; beside each one larger than the thumbnail
// goes a copy at twice the size. They are JPEG files, or PNG for a picture
// with transparency (and for every picture on a system without a JPEG
// encoder). New files are written under a hidden temporary name and renamed
// into place, so the final name never holds part of a file; a build finds
// the thumbnails an earlier one made of unchanged pictures and reads only
// their headers.
//
// Each thread that asks it anything joins the process's multithreaded COM
// apartment once, for as long as the thread runs, and makes its own WIC
// factory: the thumbnail stage's workers need do nothing for it. (A thread
// in a single-threaded apartment already, a window's, keeps it.)
class WicThumbnailer final : public Thumbnailer {
 public:
  // `folder` is the thumbnail folder beside the page; it is created, one
  // level, when the first thumbnail is made.
  explicit WicThumbnailer(std::string folder, int size = kDefaultThumbnailSize);
  WicThumbnailer(const WicThumbnailer&) = delete;
  WicThumbnailer& operator=(const WicThumbnailer&) = delete;

  // JPEG, PNG, GIF, BMP and TIFF, which every WIC decodes, and WebP, HEIC,
  // HEIF and AVIF, which need a codec the system may not have: a picture of
  // those is tried, and refused with a warning that the system cannot decode
  // its kind when the codec is missing.
  bool Reads(std::string_view file_name) const override;
  // The picture's size from its header; see EstimateWicDecodeMemory.
  std::uint64_t DecodeMemory(const PictureSource& source) override;
  Status Make(const PictureSource& source, Thumbnail& thumbnail) override;
  // Removes the thumbnails in the folder that this build did not use, this
  // process's temporary files and those an interrupted build left (last
  // written more than an hour ago), and the folder when it used none and
  // nothing else is in it. Call once no Make is running.
  Status RemoveUnused() override;
  // Removes this process's temporary files in the folder, and the folder
  // when this build created it and it is empty. Call once no Make is running.
  void DropUnfinished() override;

  // The name the thumbnail of `source` has in the folder as a JPEG.
  std::string NameFor(const PictureSource& source) const;

  const std::string& folder() const { return folder_; }
  int size() const { return size_; }

 private:
  Status EnsureFolder();
  void Record(const Thumbnail& thumbnail);
  std::string PathOf(std::string_view name) const;
  bool FindMade(const std::string& stem, ThumbnailFormat format, Thumbnail& thumbnail) const;

  const std::string folder_;
  const int size_;

  std::mutex mutex_;  // guards what follows
  bool folder_ready_ = false;
  bool created_folder_ = false;
  std::uint64_t next_temporary_ = 0;
  std::unordered_set<std::string> used_;  // names made or found this build
};

}  // namespace sylvadex
