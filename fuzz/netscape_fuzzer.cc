// The Netscape bookmark file reader (bookmarks/netscape_bookmarks.cc),
// streaming through libxml2's HTML push parser. Besides the tree's own
// promises (bookmark_checks.h): the tree does not depend on how the file's
// bytes are split into pieces as they are read, for a file clear of the
// malformed forms libxml2 reads differently in pieces (html_pieces.h).

#include "bookmarks/bookmark_files.h"
#include "fuzz/bookmark_checks.h"
#include "fuzz/html_pieces.h"

namespace {

bool SameTree(const sylvadex::BookmarkTree& a, const sylvadex::BookmarkTree& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& x = a.node(i);
    const auto& y = b.node(i);
    if (x.is_folder != y.is_folder || x.title != y.title || x.url != y.url || x.added != y.added ||
        x.parent != y.parent || x.children != y.children) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sylvadex;
  const std::string_view text = fuzz::AsText(data, size);
  fuzz::OneFileSystem whole(text, size);
  BookmarkTree tree;
  const Status status = ReadNetscapeBookmarks(whole, fuzz::OneFileSystem::kPath, tree);
  if (!status.ok()) {
    fuzz::Require(!status.message().empty(), "a failure says why");
    return 0;
  }
  fuzz::CheckBookmarkTree(tree, size);
  if (!fuzz::ReadAlikeInPieces(text, true)) return 0;

  // The same bytes read in small pieces, the size taken from the input. As
  // in a real read, the first piece holds the whole <!DOCTYPE> line.
  const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 61;
  const std::size_t first = text.find_first_not_of(" \t\n\r\f");
  const std::size_t doctype_end =
      first != std::string_view::npos && text.substr(first, 2) == "<!" ? text.find('>') + 1 : 0;
  fuzz::OneFileSystem pieces(text, piece, doctype_end);
  BookmarkTree again;
  fuzz::Require(ReadNetscapeBookmarks(pieces, fuzz::OneFileSystem::kPath, again).ok(),
                "a file read whole is read in pieces too");
  fuzz::Require(SameTree(tree, again), "the tree does not depend on the read's pieces");
  return 0;
}
