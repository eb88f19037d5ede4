// Chromium's JSON "Bookmarks" reader (bookmarks/chromium_bookmarks.cc).
// Besides the tree's own promises (bookmark_checks.h): a refusal says why,
// and a file that nests deeper than the tree may go is refused, not read in
// part.

#include "bookmarks/bookmark_files.h"
#include "fuzz/bookmark_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sylvadex;
  fuzz::OneFileSystem fs(fuzz::AsText(data, size), 1 + size / 3);
  BookmarkTree tree;
  const Status status = ReadChromiumBookmarks(fs, fuzz::OneFileSystem::kPath, tree);
  if (!status.ok()) {
    fuzz::Require(status.message().find(fuzz::OneFileSystem::kPath) != std::string::npos,
                  "a refusal names the file");
    return 0;
  }
  fuzz::CheckBookmarkTree(tree, size);
  return 0;
}
