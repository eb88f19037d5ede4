#include "platform/bookmark_source.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "bookmarks/bookmark_file_system.h"
#include "bookmarks/bookmark_files.h"

namespace sylvadex {
namespace {

// A folder only this user can enter, under the temporary folder, removed
// with what it holds when the object goes.
class PrivateFolder {
 public:
  PrivateFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
    pattern += "/sylvadex-bookmarks-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    } else {
      error_ = errno;
    }
  }
  ~PrivateFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::string& path() const { return path_; }
  int error() const { return error_; }

 private:
  std::string path_;
  int error_ = 0;
};

// Copies `from` to `to`; a missing `from` is no failure when `optional`.
Status CopyFile(const std::string& from, const std::string& to, bool optional) {
  std::error_code error;
  if (optional && !std::filesystem::exists(from, error)) return Status::Ok();
  if (!std::filesystem::copy_file(from, to, error) || error) {
    return Status::Failure("'" + from + "' could not be copied to be read: " +
                           error.message() + ".");
  }
  return Status::Ok();
}

Status ReadPlacesCopy(const std::string& path, BookmarkTree& tree) {
  const PrivateFolder folder;
  if (folder.path().empty()) {
    return Status::Failure("'" + path + "' could not be copied to be read: no private " +
                           "temporary folder could be made (" + std::strerror(folder.error()) +
                           ").");
  }
  // The log first. Should Firefox move the log into the database between the
  // two copies, the database copied second already holds what the copied log
  // says; copied the other way round, an older database would be read with a
  // log begun afresh after the move, and the pages moved would be missed.
  const std::string copy = folder.path() + "/places.sqlite";
  if (Status status = CopyFile(path + "-wal", copy + "-wal", /*optional=*/true); !status.ok()) {
    return status;
  }
  if (Status status = CopyFile(path, copy, /*optional=*/false); !status.ok()) return status;
  return ReadPlacesDatabase(copy, path, tree);
}

}  // namespace

bool NamesBookmarkFile(FileSystem& fs, const std::string& path) {
  FileDetails details;
  return !path.empty() && fs.Examine(path, details).ok() && !details.is_folder &&
         !details.is_special;
}

Status ReadBookmarkFile(FileSystem& fs, const std::string& path, BookmarkTree& tree) {
  BookmarkFormat format = BookmarkFormat::kNetscape;
  if (Status status = DetectBookmarkFormat(fs, path, format); !status.ok()) return status;
  switch (format) {
    case BookmarkFormat::kNetscape:
      return ReadNetscapeBookmarks(fs, path, tree);
    case BookmarkFormat::kChromium:
      return ReadChromiumBookmarks(fs, path, tree);
    case BookmarkFormat::kPlaces:
      return ReadPlacesCopy(path, tree);
  }
  return Status::Failure("'" + path + "' is not a bookmark file.");
}

Status OpenBookmarkFile(FileSystem& fs, const std::string& path, const std::string& exclude,
                        std::unique_ptr<FileSystem>& bookmarks) {
  BookmarkTree tree;
  if (Status status = ReadBookmarkFile(fs, path, tree); !status.ok()) return status;
  bookmarks = std::make_unique<BookmarkFileSystem>(fs, path, std::move(tree), exclude);
  return Status::Ok();
}

}  // namespace sylvadex
