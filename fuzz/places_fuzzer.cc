// Firefox's places.sqlite reader (bookmarks/places_bookmarks.cc). The input
// is written to a temporary file, which the reader opens read-only, and
// removed after. Besides the tree's own promises (bookmark_checks.h): the
// database file is left as it was, and a refusal names the file the user
// gave. Time is bounded by libFuzzer's -timeout: a database whose tables
// are views over an endless query must be refused or cut short by the
// reader itself.

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "bookmarks/bookmark_files.h"
#include "fuzz/bookmark_checks.h"

namespace {

// A temporary file holding `contents`, removed when it goes.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string_view contents) {
    const char* folder = std::getenv("TMPDIR");
    path_ = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
            "/sylvadex-places-fuzz-XXXXXX";
    const int descriptor = mkstemp(path_.data());
    sylvadex::fuzz::Require(descriptor >= 0, "a temporary file can be made");
    std::size_t written = 0;
    while (written < contents.size()) {
      const ssize_t wrote = write(descriptor, contents.data() + written, contents.size() - written);
      sylvadex::fuzz::Require(wrote > 0, "the temporary file can be written");
      written += static_cast<std::size_t>(wrote);
    }
    close(descriptor);
  }
  ~TemporaryFile() {
    unlink(path_.c_str());
    // SQLite may leave a journal or WAL beside a database it opened.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) unlink((path_ + suffix).c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sylvadex;
  const std::string_view bytes = fuzz::AsText(data, size);
  const TemporaryFile database(bytes);
  constexpr const char* kShown = "/home/someone/places.sqlite";
  BookmarkTree tree;
  const Status status = ReadPlacesDatabase(database.path(), kShown, tree);
  fuzz::Require(Contents(database.path()) == bytes, "the database is only read");
  if (!status.ok()) {
    fuzz::Require(status.message().find(kShown) != std::string::npos, "a refusal names the file");
    return 0;
  }
  fuzz::CheckBookmarkTree(tree, size);
  return 0;
}
