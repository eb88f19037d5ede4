#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/status.h"

namespace sylvadex {

// A picture on the disk, as the walk found it.
struct PictureSource {
  std::string path;           // as the walk reached it
  std::uint64_t size = 0;     // bytes
  std::int64_t modified = 0;  // modification time, nanoseconds since 1970
  // The picture's path with its start folder resolved ("." and "..", links
  // followed), which its thumbnail's name is made from: one picture reached
  // by two spellings of the start folder keeps one thumbnail. Empty: `path`.
  std::string resolved_path;
};

// A thumbnail made for a picture: a file in the thumbnail folder.
struct Thumbnail {
  std::string file_name;  // name inside the thumbnail folder, no folder part
  int width = 0;          // pixels
  int height = 0;
  // A copy at up to twice the size, for screens with two or more device
  // pixels to the CSS pixel, in the same folder; it is shown at the size
  // above. Empty when the picture is smaller than the thumbnail size, which
  // then shows it whole.
  std::string double_file_name;
};

// Makes small copies of pictures for the table layout. The real one (in
// platform/) keeps them in one folder beside the page; its names depend on
// the picture's path, size and modification time and on the thumbnail size,
// so a picture that has not changed keeps its thumbnail across builds.
class Thumbnailer {
 public:
  virtual ~Thumbnailer() = default;

  // Whether `file_name` names a kind of picture this thumbnailer reads (by
  // its extension, in any case).
  virtual bool Reads(std::string_view file_name) const = 0;

  // About the most memory, in bytes, that Make takes at once for `source`,
  // from the picture's header: a picture decoded whole takes several times
  // its pixels. 0 when its thumbnail is made already, or the header cannot
  // be read (Make then says why). Called from several threads at once, each
  // time before Make, so that the pictures being made at one time fit in the
  // memory set aside for them.
  virtual std::uint64_t DecodeMemory(const PictureSource& /*source*/) { return 0; }

  // Makes the thumbnail of `source`, or finds the one an earlier build made
  // of it unchanged. On failure (a file that is not a picture after all, a
  // damaged one, a full disk) the message names the picture and the reason.
  // Called from several threads at once.
  virtual Status Make(const PictureSource& source, Thumbnail& thumbnail) = 0;

  // After the pages that use them are in place: removes the thumbnails that
  // no page of this build uses.
  virtual Status RemoveUnused() = 0;

  // After a failed or cancelled build: removes what this build left
  // unfinished (its temporary files), and the folder when this build made it
  // and nothing is in it. The thumbnails it finished stay: each is named by
  // the picture it shows, no page of the previous build is changed by them,
  // and the next build uses them rather than making them again.
  virtual void DropUnfinished() = 0;
};

}  // namespace sylvadex
