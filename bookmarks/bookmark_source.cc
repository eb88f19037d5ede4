#include "bookmarks/bookmark_source.h"

#include "bookmarks/bookmark_files.h"
#include "bookmarks/bookmark_tree_source.h"

namespace sylvadex {

bool NamesBookmarkFile(FileSystem& fs, const std::string& path) {
  FileDetails details;
  return !path.empty() && fs.Examine(path, details).ok() && !details.is_folder &&
         !details.is_special;
}

Status ReadBookmarkFile(FileSystem& fs, const std::string& path, BookmarkTree& tree,
                        const std::atomic<bool>* cancel) {
  BookmarkFormat format = BookmarkFormat::kNetscape;
  if (Status status = DetectBookmarkFormat(fs, path, format); !status.ok()) return status;
  switch (format) {
    case BookmarkFormat::kChromium:
      return ReadChromiumBookmarks(fs, path, tree);
#if SYLVADEX_HAS_HTML_AND_PLACES_BOOKMARKS
    case BookmarkFormat::kNetscape:
      return ReadNetscapeBookmarks(fs, path, tree);
    case BookmarkFormat::kPlaces:
      return ReadPlacesCopy(fs, path, tree, cancel);
#else
    case BookmarkFormat::kNetscape:
    case BookmarkFormat::kPlaces:
      static_cast<void>(cancel);
      return UnreadBookmarkFormat(path, format);
#endif
  }
  return Status::Failure("'" + path + "' is not a bookmark file.");
}

Status OpenBookmarkFile(FileSystem& fs, const std::string& path,
                        std::unique_ptr<TreeSource>& bookmarks, const std::atomic<bool>* cancel) {
  BookmarkTree tree;
  if (Status status = ReadBookmarkFile(fs, path, tree, cancel); !status.ok()) return status;
  bookmarks = std::make_unique<BookmarkTreeSource>(std::move(tree), path, fs.AbsolutePath(path));
  return Status::Ok();
}

}  // namespace sylvadex
