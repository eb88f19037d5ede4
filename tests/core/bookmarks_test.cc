// Bookmark files read into a tree, and the tree told to a build as walk
// events: the parsers on real-world shapes and hostile input, the events,
// and pages, bookmark files and link lists built from it.

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bookmarks/bookmark_files.h"
#include "bookmarks/bookmark_source.h"
#include "bookmarks/bookmark_tree_source.h"
#include "links/shortcut_links.h"
#include "pages/bookmark_writer.h"
#include "pages/page_builder.h"
#include "shortcuts/shortcut.h"
#include "walk/walker.h"
#include "tests/core/fake_file_system.h"

namespace sylvadex {
namespace {

using testing::FakeFileSystem;

// Reads `content` as a bookmark file of `format`, Netscape or Chromium.
Status ReadFileOfFormat(BookmarkFormat format, const std::string& content, BookmarkTree& tree) {
  // The path is fixed because the tests that call this expect messages to begin with '/b/file' in
  // quotes. A new file system is made for each call, so no case sees another's content.
  FakeFileSystem fs;
  fs.AddFile("/b/file", content);
  // A format other than kNetscape goes to the Chromium reader. kPlaces would therefore be parsed
  // as JSON, so callers must keep to the two formats named above.
  return format == BookmarkFormat::kNetscape ? ReadNetscapeBookmarks(fs, "/b/file", tree)
                                             : ReadChromiumBookmarks(fs, "/b/file", tree);
}

// The tree as one line per node, indented two spaces a level: "Title/" for
// a folder, "Title <url>" for a bookmark, each with "@seconds" when dated,
// and "----" for a separator.
std::string Outline(const BookmarkTree& tree) {
  // Walks the tree in document order with an explicit stack instead of recursion. Children are
  // pushed last to first, so the first child is popped first and its own children go on top of its
  // siblings. With A and B under the root the stack holds B, A; A comes off, A's children go above
  // B, and A's whole subtree is printed before B.
  std::string out;
  std::vector<std::size_t> pending(tree.node(BookmarkTree::kRoot).children.rbegin(),
                                   tree.node(BookmarkTree::kRoot).children.rend());
  while (!pending.empty()) {
    const BookmarkTree::Node& node = tree.node(pending.back());
    pending.pop_back();
    // The root is never pushed, so depth is at least 1 here and the top level gets no indent. A
    // node at depth 3 gets 2 * (3 - 1) = 4 spaces.
    out.append(2 * (node.depth - 1), ' ');
    if (node.is_separator) {
      out += "----\n";
      continue;
    }
    out += node.title;
    out += node.is_folder ? "/" : " <" + node.url + ">";
    // Dates are nanoseconds since 1970 and 0 stands for no date, so an undated node prints no "@".
    // The division gives whole seconds: 1600000000000000000 prints as @1600000000.
    if (node.added != 0) out += " @" + std::to_string(node.added / 1000000000);
    out += "\n";
    pending.insert(pending.end(), node.children.rbegin(), node.children.rend());
  }
  return out;
}

// As a browser exports it, with the oddities browsers really write: no
// </DT>, <p> inside lists, a description after a heading, separators, an
// icon whose value the reader's pieces cut, an empty folder with no list,
// a link left open, a list with no heading, and a stray </DL>.
constexpr char kNetscapeFile[] = R"(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<!-- This is an automatically generated file. -->
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<H1>Bookmarks</H1>
<DL><p>
    <DT><H3 ADD_DATE="1600000000" LAST_MODIFIED="1600000100" PERSONAL_TOOLBAR_FOLDER="true">Bookmarks bar</H3>
    <DD>Things I use
    <DL><p>
        <DT><A HREF="https://example.org/?a=1&amp;b=2" ADD_DATE="1600000001" ICON="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAA">Tom &amp; Jerry&#39;s &quot;page&quot;</A>
        <HR>
        <DT><H3 ADD_DATE="1600000002">Straße / Café</H3>
        <DL><p>
            <DT><A HREF="https://example.net/日本">日本語   の
               ページ</A>
            <DT><A HREF="https://example.com/open">Left open
        </DL><p>
        <DT><H3>Empty</H3>
        <DT><A HREF="">No address</A>
        <DT><A HREF="place:sort=8&maxResults=10">Most Visited</A>
        <DT><A HREF="https://example.org/last">Last</A>
    </DL><p>
    <DT><A HREF="https://example.org/top" ADD_DATE="1600000003">Top</A>
    <DL><p>
        <DT><A HREF="https://example.org/loose">In a list with no heading</A>
    </DL><p>
</DL><p>
</DL>
<DT><A HREF="https://example.org/after">After the stray end</A>
)";

// Two entries of the sample must not appear in the outline: the link with an empty address and the
// one with a "place:" address. The folder "Empty" stays although it has no list. The list with no
// heading opens no folder, so its bookmark lands at the level around it, here the top, as does the
// one after the stray end.
TEST(NetscapeBookmarks, FoldersAndBookmarksInFileOrderWithEntitiesAndDates) {
  FakeFileSystem fs;
  fs.AddFile("/b/bookmarks.html", kNetscapeFile);
  // Starts as a value the detection should not give, so the check below fails if
  // DetectBookmarkFormat returns success without setting the format.
  BookmarkFormat format = BookmarkFormat::kPlaces;
  ASSERT_TRUE(DetectBookmarkFormat(fs, "/b/bookmarks.html", format).ok());
  EXPECT_EQ(format, BookmarkFormat::kNetscape);
  BookmarkTree tree;
  const Status status = ReadNetscapeBookmarks(fs, "/b/bookmarks.html", tree);
  ASSERT_TRUE(status.ok()) << status.message();
  // The expected titles have their entities decoded and their white space collapsed: the title
  // broken over two lines in the sample comes out with single spaces. Addresses are decoded too,
  // so "a=1&amp;b=2" becomes "a=1&b=2".
  EXPECT_EQ(Outline(tree),
            "Bookmarks bar/ @1600000000\n"
            "  Tom & Jerry's \"page\" <https://example.org/?a=1&b=2> @1600000001\n"
            "  ----\n"
            "  Straße / Café/ @1600000002\n"
            "    日本語 の ページ <https://example.net/日本>\n"
            "    Left open <https://example.com/open>\n"
            "  Empty/\n"
            "  Last <https://example.org/last>\n"
            "Top <https://example.org/top> @1600000003\n"
            "In a list with no heading <https://example.org/loose>\n"
            "After the stray end <https://example.org/after>\n");
  // What the heading of the bar says besides its title.
  const BookmarkTree::Node& bar = tree.node(tree.node(BookmarkTree::kRoot).children[0]);
  // Comes from the PERSONAL_TOOLBAR_FOLDER attribute of the heading, not from its title.
  EXPECT_TRUE(bar.toolbar);
  // LAST_MODIFIED is in seconds and the node holds nanoseconds: 1600000100 times 1,000,000,000. It
  // differs from ADD_DATE by 100 seconds in the sample, so mixing up the two attributes would
  // show.
  EXPECT_EQ(bar.modified, 1'600'000'100'000'000'000);
  // The text of the <DD> that follows the heading, without the line break and indentation before
  // the next list.
  EXPECT_EQ(bar.description, "Things I use");
}

TEST(NetscapeBookmarks, TextIsUtf8UnlessTheFileDeclaresAnotherEncoding) {
  // Titles written as UTF-8 bytes: C3 A9 is é and the two groups of three bytes are 日 and 本. The
  // first case below puts this list in a file that declares no encoding, where a reader falling
  // back to a one-byte encoding would give several wrong characters for each.
  const std::string list =
      "<DL><p><DT><H3>Caf\xC3\xA9</H3><DL><p><DT><A HREF=\"http://x/\">"
      "\xE6\x97\xA5\xE6\x9C\xAC</A></DL></DL>\n";
  // In the second case the bytes E9, 93 and 94 are é and the curly quotes in windows-1252 but are
  // not valid UTF-8 where they stand. The expected outline can therefore only come from honouring
  // the declared charset.
  const std::pair<std::string, std::string> cases[] = {
      {"<!DOCTYPE NETSCAPE-Bookmark-file-1>\n" + list, "Café/\n  日本 <http://x/>\n"},
      {"<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" "
       "CONTENT=\"text/html; charset=windows-1252\">\n<DL><p><DT><H3>Caf\xE9 \x93quoted\x94</H3>"
       "</DL>\n",
       "Café “quoted”/\n"},
  };
  for (const auto& [content, outline] : cases) {
    SCOPED_TRACE(content);
    FakeFileSystem fs;
    fs.AddFile("/b/bookmarks.html", content);
    BookmarkTree tree;
    const Status status = ReadNetscapeBookmarks(fs, "/b/bookmarks.html", tree);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(Outline(tree), outline);
  }
}

// Other tests lean on this text as well. The broken-file test cuts it just before the first
// "other" in quotes, which must stay the name of the second root for the cut to fall inside
// "roots", and the size-limit test needs it to be longer than 100 bytes.
constexpr char kChromiumFile[] = R"({
   "checksum": "0123456789abcdef",
   "roots": {
      "bookmark_bar": {
         "children": [ {
            "date_added": "13300000000000000",
            "guid": "a", "id": "4", "name": "Zeta first", "type": "url",
            "url": "https://example.org/z"
         }, {
            "children": [ {
               "date_added": "13300000002000000", "id": "6",
               "name": "Nested \u00e9 \"quoted\"", "type": "url", "url": "https://example.org/n"
            } ],
            "date_added": "13300000001000000", "id": "5", "name": "Alpha folder", "type": "folder"
         }, {
            "id": "7", "name": "", "type": "url", "url": "https://example.org/untitled"
         } ],
         "date_added": "13200000000000000", "id": "1", "name": "Bookmarks bar", "type": "folder"
      },
      "other": {
         "children": [ { "id": "8", "name": "Other one", "type": "url", "url": "https://example.org/o",
                         "date_added": "not a number" } ],
         "id": "2", "name": "Other bookmarks", "type": "folder"
      },
      "synced": { "children": [ ], "id": "3", "name": "Mobile bookmarks", "type": "folder" }
   },
   "version": 1
}
)";

// The "synced" root has no children and must vanish, while "other" stays. A date that is not a
// number, or is missing, leaves the node undated instead of failing the read. The untitled
// bookmark keeps its empty title, so its outline line starts with three spaces: two of indent and
// one before the address.
TEST(ChromiumBookmarks, RootsInChromiumsOrderChildrenInFileOrderEmptyRootsLeftOut) {
  FakeFileSystem fs;
  // Detection has to see past a byte-order mark and a line break to the opening brace. The content
  // is added again without them before it is parsed, so the parse below runs on plain JSON.
  fs.AddFile("/b/Bookmarks", std::string("\xEF\xBB\xBF\n") + kChromiumFile);
  BookmarkFormat format = BookmarkFormat::kPlaces;
  ASSERT_TRUE(DetectBookmarkFormat(fs, "/b/Bookmarks", format).ok());
  EXPECT_EQ(format, BookmarkFormat::kChromium);
  BookmarkTree tree;
  // The byte-order mark is no part of JSON.
  fs.AddFile("/b/Bookmarks", kChromiumFile);
  const Status status = ReadChromiumBookmarks(fs, "/b/Bookmarks", tree);
  ASSERT_TRUE(status.ok()) << status.message();
  // 13300000000000000 microseconds after 1601 is 1655526400 seconds after 1970.
  EXPECT_EQ(Outline(tree),
            "Bookmarks bar/ @1555526400\n"
            "  Zeta first <https://example.org/z> @1655526400\n"
            "  Alpha folder/ @1655526401\n"
            "    Nested é \"quoted\" <https://example.org/n> @1655526402\n"
            "   <https://example.org/untitled>\n"
            "Other bookmarks/\n"
            "  Other one <https://example.org/o>\n");
}

TEST(ChromiumBookmarks, MembersNotReadArePassedOverWhateverTheyHold) {
  // Metadata that holds the names of the members read, lists of nodes and
  // more nesting, before and after the members read.
  constexpr char kFile[] = R"({
     "sync_metadata": {"children": [{"type": "url", "url": "http://sync/"}], "roots": {}},
     "roots": {
        "other": {
           "meta_info": {"name": "meta", "children": [[{"type": "folder"}], {"url": 5}]},
           "children": [ {"type": "url", "name": "Kept", "url": "https://example.org/k",
                          "unsynced": [{"name": {"children": []}}, null, 1.5, true]} ],
           "type": "folder", "name": "Other", "guid": {"name": "not this"}
        }
     },
     "version": {"children": [1, 2, 3]}
  })";
  FakeFileSystem fs;
  fs.AddFile("/b/Bookmarks", kFile);
  BookmarkTree tree;
  const Status status = ReadChromiumBookmarks(fs, "/b/Bookmarks", tree);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(Outline(tree), "Other/\n  Kept <https://example.org/k>\n");
}

// Builds `levels` openings, then `middle`, then `levels` closings: Nested("[", "]", 2, "x") is
// "[[x]]". An empty `close` leaves everything open, which the case of a hundred thousand lists
// uses.
std::string Nested(const std::string& open, const std::string& close, int levels,
                   const std::string& middle = "") {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  text += middle;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

// Hostile or broken files give a message naming the file and what is wrong
// with it, and never crash (the sanitizer build runs these too).
TEST(BookmarkFiles, BrokenAndHostileFilesGiveAMessage) {
  // Opens the outer list, which has no heading and so does not count as a folder level. The 101
  // headings added below are then exactly one more than the 100 allowed.
  const std::string netscape_head = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  // One folder up to and including the bracket of its children. It has to be closed with "]}",
  // list before object.
  const std::string chromium_node = R"({"type": "folder", "name": "f", "children": [)";
  struct Case {
    const char* name;
    BookmarkFormat format;
    std::string content;
    const char* message;
  };
  // The two nesting limits of the Chromium reader are met separately. 101 folders take 2 levels
  // for the outer objects and 2 * 101 for the nodes and their lists, 204 in all, which does not
  // exceed the JSON bound of 204, so the folder limit answers. The bare brackets go past the JSON
  // bound without making a single folder.
  const Case cases[] = {
      {"netscape too deep", BookmarkFormat::kNetscape,
       netscape_head + Nested("<DT><H3>f</H3><DL><p>", "</DL><p>", 101),
       "its folders nest more than 100 deep"},
      {"netscape lists nested a hundred thousand deep", BookmarkFormat::kNetscape,
       netscape_head + Nested("<DL><p>", "", 100000), ""},
      {"json nested too deep", BookmarkFormat::kChromium,
       R"({"roots": {"other": )" + Nested(chromium_node, "]}", 101) + "}}",
       "its folders nest more than 100 deep"},
      {"json arrays nested a million deep", BookmarkFormat::kChromium,
       R"({"roots": )" + Nested("[", "]", 1000000) + "}", "nests more than 204 levels deep"},
      {"json cut short", BookmarkFormat::kChromium,
       std::string(kChromiumFile).substr(0, std::string(kChromiumFile).find("\"other\"")),
       "unexpected end of input"},
      {"json roots a list", BookmarkFormat::kChromium, R"({"roots": []})", "no \"roots\" object"},
      {"json not an object", BookmarkFormat::kChromium, R"([1, 2])", "no \"roots\" object"},
      {"json children not a list", BookmarkFormat::kChromium,
       R"({"roots": {"other": {"type": "folder", "children": "x"}}})",
       "a folder's \"children\" is not a list"},
      {"json name a number", BookmarkFormat::kChromium,
       R"({"roots": {"other": {"type": "folder", "children": [{"type": "url", "name": 5, "url": "http://a/"}]}}})",
       "a bookmark's name is not text"},
      {"json address missing", BookmarkFormat::kChromium,
       R"({"roots": {"other": {"type": "folder", "children": [{"type": "url", "name": "a"}]}}})",
       "a bookmark's address is missing or not text"},
      {"json child not an object", BookmarkFormat::kChromium,
       R"({"roots": {"other": {"type": "folder", "children": [7]}}})",
       "a bookmark is not an object"},
      {"json unknown type", BookmarkFormat::kChromium,
       R"({"roots": {"other": {"type": "folder", "children": [{"type": "x"}]}}})",
       "neither \"url\" nor \"folder\""},
      {"json bad bytes", BookmarkFormat::kChromium, "{\"roots\": {\"other\": \"\xFF\"}}",
       "invalid string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BookmarkTree tree;
    const Status status = ReadFileOfFormat(c.format, c.content, tree);
    // An empty message marks a case that must be read without an error.
    if (*c.message == '\0') {
      // Lists with no headings open no folders: nothing to refuse.
      EXPECT_TRUE(status.ok()) << status.message();
      continue;
    }
    ASSERT_FALSE(status.ok());
    // Searching backwards from position 0 can match only at the start, so this checks a prefix:
    // the message must open with the quoted path. The line after it looks for the reason anywhere
    // in the text.
    EXPECT_EQ(status.message().rfind("'/b/file' ", 0), 0u) << status.message();
    EXPECT_NE(status.message().find(c.message), std::string::npos) << status.message();
  }
}

TEST(BookmarkFiles, AFileOverTheSizeLimitIsRefusedUnread) {
  FakeFileSystem fs;
  fs.AddFile("/b/big.html", kNetscapeFile);
  fs.AddFile("/b/Bookmarks", kChromiumFile);
  // Far below the length of both samples, so the limit passed in is what refuses them and no large
  // file has to be built.
  const std::uint64_t limit = 100;
  BookmarkTree tree;
  // Both reads run before the loop body starts, since the list is built first, and they share one
  // tree. That does no harm here because both are expected to be refused and the tree is not
  // looked at. The message gives the limit, not the size of the file.
  for (const Status& status : {ReadNetscapeBookmarks(fs, "/b/big.html", tree, limit),
                               ReadChromiumBookmarks(fs, "/b/Bookmarks", tree, limit)}) {
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.message().find("is too large for a bookmark file: it is over 100 bytes"),
              std::string::npos)
        << status.message();
  }
}

// The bookmarks and folders of one file are bounded, whatever its kind; a
// folder of a great many bookmarks takes time in proportion to their number.
TEST(BookmarkFiles, MoreBookmarksAndFoldersThanATreeHoldsAreRefused) {
  // The bound comes from the constant, but the messages expected below spell out 250000, so a
  // change of kMaxNodes has to be made in both places.
  const std::size_t limit = BookmarkTree::kMaxNodes;
  // Room for the whole result is reserved first, as these texts run to megabytes: 250001 links of
  // 14 characters make 3,500,014 bytes.
  const auto repeated = [](const std::string& text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
  };
  // One Chromium folder ("other", itself a node) of `count` bookmarks.
  const auto chromium = [&](std::size_t count, const std::string& child) {
    // A comma follows every child and the last one is taken off again, as JSON allows none before
    // the closing bracket: two children "{}" give "{},{}," and then "{},{}". With a count of 0 the
    // text is empty, and pop_back on an empty string is undefined, hence the test.
    std::string children = repeated(child + ",", count);
    if (!children.empty()) children.pop_back();
    return R"({"roots": {"other": {"type": "folder", "children": [)" + children + "]}}}";
  };
  const std::string netscape_head = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
  const std::string url = R"({"type":"url","url":"u"})";
  struct Case {
    const char* name;
    BookmarkFormat format;
    std::string content;
    // Also chooses the branch in the loop below: a number other than 0 means the read must succeed
    // with that many nodes.
    std::size_t nodes;  // the folders and bookmarks read, or 0 for a refusal
    const char* message;
  };
  // The limit itself is allowed and one more is not. In the Chromium cases the folder "other"
  // takes one place: `limit` bookmarks make limit + 1 nodes and are refused, while limit - 1 empty
  // objects make exactly the limit, so the complaint is about their missing type. The last case
  // holds 2,000,000 numbers, and is refused for its count and not because a number is no bookmark.
  const Case cases[] = {
      {"netscape bookmarks at the limit", BookmarkFormat::kNetscape,
       netscape_head + repeated("<DT><A HREF=x>", limit), limit, ""},
      {"netscape bookmarks past the limit", BookmarkFormat::kNetscape,
       netscape_head + repeated("<DT><A HREF=x>", limit + 1), 0, "holds more than 250000"},
      {"netscape folders past the limit", BookmarkFormat::kNetscape,
       netscape_head + repeated("<DT><H3>f</H3>", limit + 1), 0, "holds more than 250000"},
      {"json bookmarks in one folder past the limit", BookmarkFormat::kChromium,
       chromium(limit, url), 0, "holds more than 250000 bookmarks and folders"},
      {"json empty objects in one folder", BookmarkFormat::kChromium, chromium(limit - 1, "{}"), 0,
       "a bookmark's type is neither"},
      {"json values past what the nodes need", BookmarkFormat::kChromium, chromium(8 * limit, "0"),
       0, "holds more than 250000 bookmarks and folders"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BookmarkTree tree;
    const Status status = ReadFileOfFormat(c.format, c.content, tree);
    if (c.nodes != 0) {
      ASSERT_TRUE(status.ok()) << status.message();
      // size() counts the root, which is not one of the file's nodes: at the limit of 250000 it is
      // 250001.
      EXPECT_EQ(tree.size(), c.nodes + 1);  // and the root
      continue;
    }
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message().rfind("'/b/file' ", 0), 0u) << status.message();
    EXPECT_NE(status.message().find(c.message), std::string::npos) << status.message();
  }
}

TEST(BookmarkFiles, KindsAreToldByContent) {
  struct Case {
    std::string content;
    const char* kind;  // "" for none
  };
  // The first content is given with its length, because it holds a zero byte at which a plain
  // string constructor would stop: 15 characters, the zero and "rest" make 20. The others show
  // that white space before the brace, a comment before the doctype and the doctype's letter case
  // do not matter, and that an ordinary HTML page with a definition list is not taken for
  // bookmarks.
  const Case cases[] = {
      {std::string("SQLite format 3\0rest", 20), "places"},
      {"  \r\n{\"roots\": {}}", "chromium"},
      {"<!-- made by hand -->\n<!doctype netscape-bookmark-file-1>\n<DL>", "netscape"},
      {"<!DOCTYPE html>\n<html><dl><dt>x</dl></html>", ""},
      {"Just some notes.\n", ""},
      {"", ""},
      {"SQLite format 2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    FakeFileSystem fs;
    // The name is the same for every content and ends in .html even for the database and the JSON,
    // so the answer cannot come from the extension.
    fs.AddFile("/b/notes.html", c.content);
    BookmarkFormat format = BookmarkFormat::kNetscape;
    const Status status = DetectBookmarkFormat(fs, "/b/notes.html", format);
    if (*c.kind == '\0') {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.message().rfind("'/b/notes.html' is not a bookmark file: ", 0), 0u)
          << status.message();
      continue;
    }
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(format, std::string(c.kind) == "places"     ? BookmarkFormat::kPlaces
                      : std::string(c.kind) == "chromium" ? BookmarkFormat::kChromium
                                                          : BookmarkFormat::kNetscape);
  }
}

// A tree with repeated and awkward titles, for the names it is given.
BookmarkTree AwkwardTree() {
  BookmarkTree tree;
  // AddFolder hands back the index of the new folder through its last argument, and that index is
  // the parent given to later calls.
  std::size_t news = 0, news2 = 0, empty = 0, ignored = 0;
  // Dates are given in nanoseconds, so this one is second 1 and the folder after it second 2.
  // Small distinct values make it plain in the recorded events whose date was told.
  tree.AddBookmark(BookmarkTree::kRoot, "Zebra", "https://z.example/", 1'000'000'000);
  // EXPECT and not ASSERT, because ASSERT returns from the function without a value and so cannot
  // be used in one that returns a tree. Bookmarks and folders are mixed at the top on purpose: the
  // walk is expected to tell the bookmarks first, so its order differs from the order of adding.
  EXPECT_TRUE(tree.AddFolder(BookmarkTree::kRoot, "News", 2'000'000'000, news));
  tree.AddBookmark(BookmarkTree::kRoot, "Zebra", "https://z2.example/", 0);
  tree.AddBookmark(BookmarkTree::kRoot, "a/b", "https://ab.example/", 0);
  tree.AddBookmark(BookmarkTree::kRoot, "see example.URL here", "https://u.example/", 0);
  tree.AddBookmark(BookmarkTree::kRoot, "", "https://untitled.example/p", 0);
  tree.AddBookmark(BookmarkTree::kRoot, "Zebra", "https://z3.example/", 0);
  EXPECT_TRUE(tree.AddFolder(BookmarkTree::kRoot, "News", 0, news2));
  EXPECT_TRUE(tree.AddFolder(BookmarkTree::kRoot, "", 0, empty));
  // `ignored` is used for both PRIVATE folders in turn. The bookmark of the first must be added
  // before the second call overwrites the index.
  EXPECT_TRUE(tree.AddFolder(BookmarkTree::kRoot, "PRIVATE", 0, ignored));
  tree.AddBookmark(ignored, "Secret", "https://secret.example/", 0);
  // A second folder of the excluded title, which a rename must not let through.
  EXPECT_TRUE(tree.AddFolder(BookmarkTree::kRoot, "PRIVATE", 0, ignored));
  tree.AddBookmark(ignored, "Secret too", "https://secret2.example/", 0);
  // The folders under the top are filled last, after all their siblings exist. A bookmark belongs
  // to the parent index it is given, whenever it is added, so "Daily" and "Weekly" must still come
  // out inside their own "News" folder.
  tree.AddBookmark(news, "Daily", "https://daily.example/", 1'600'000'000'000'000'000);
  tree.AddBookmark(news2, "Weekly", "https://weekly.example/", 0);
  return tree;
}

// A walk's events as an outline: "[name] path" for a folder with its
// counts and, when it has details, "@seconds"; "title <address>" for a
// bookmark, the same way; "end" where a folder ends.
class Recorder final : public WalkSink {
 public:
  Status BeginFolder(const FolderEvent& folder) override {
    // The line is written at the depth of the parent, and only then does the depth grow for what
    // the folder holds. EndFolder shrinks it first, so "end" lines up with the bracket that opened
    // the folder.
    Line() += "[" + folder.name + "] " + folder.path + " " + folder.absolute_path + " (" +
              std::to_string(folder.shortcuts) + " bookmarks, " +
              std::to_string(folder.subfolders) + " folders, " + std::to_string(folder.files) +
              " files)" + Seconds(folder.has_details, folder.modified) + "\n";
    ++depth_;
    return Status::Ok();
  }
  Status Item(const ItemEvent& item) override {
    // Checked for every item the tree sends: bookmarks come as shortcuts, and their name is the
    // title unchanged.
    EXPECT_EQ(item.kind, ItemKind::kShortcut);
    EXPECT_EQ(item.name, item.title);
    // Line() adds an indent each time it is called, so it is called once and the reference is used
    // for the rest of the line.
    std::string& line = Line();
    line += item.title;
    for (const std::string& address : item.addresses) line += " <" + address + ">";
    line += " " + item.path + " " + item.absolute_path + Seconds(item.has_details, item.modified) +
            "\n";
    return Status::Ok();
  }
  Status EndFolder() override {
    --depth_;
    Line() += "end\n";
    return Status::Ok();
  }
  std::string text;

 private:
  // Returns the whole recorded text, not a single line, after appending the indent for the current
  // depth. Whatever the caller adds lands at the end of the text.
  std::string& Line() { return text.append(2 * depth_, ' '); }
  static std::string Seconds(bool has_details, std::int64_t nanoseconds) {
    // Unlike Outline, this prints a date of 0 as "@0". That separates an undated node in a walk
    // with details from a walk told without them, which prints nothing.
    return has_details ? " @" + std::to_string(nanoseconds / 1'000'000'000) : "";
  }
  std::size_t depth_ = 0;
};

// The events of a tree: its bookmarks before its folders, each in the file's
// order, titles as they are however many share one, every folder named as
// the excluded one left out.
TEST(BookmarkTreeSource, TellsTheTreeInItsOwnOrderWithTitlesAsTheyAre) {
  // Both paths are given with a slash at the end. The events must carry them without it, and the
  // start folder's name must be the last part, "bookmarks.html", not an empty one.
  const BookmarkTreeSource source(AwkwardTree(), "/b/bookmarks.html/", "/abs/bookmarks.html/");
  WalkOptions options;
  // Written in another letter case than the two folders titled "PRIVATE", which must both be left
  // out.
  options.exclude = "Private";
  options.details = true;
  options.absolute_paths = true;
  Recorder recorder;
  WalkCounts counts;
  ASSERT_TRUE(source.Walk(options, recorder, counts).ok());
  // The start folder counts 6 bookmarks (three Zebras, a/b, the one with ".URL" and the untitled
  // one) and 3 folders, since the excluded ones are not counted. An untitled bookmark is told by
  // its address, an untitled folder as "(untitled)". Folders of the same title keep the same path.
  EXPECT_EQ(recorder.text,
            "[bookmarks.html] /b/bookmarks.html /abs/bookmarks.html (6 bookmarks, 3 folders, 0 "
            "files) @0\n"
            "  Zebra <https://z.example/> /b/bookmarks.html/Zebra /abs/bookmarks.html/Zebra @1\n"
            "  Zebra <https://z2.example/> /b/bookmarks.html/Zebra /abs/bookmarks.html/Zebra @0\n"
            "  a/b <https://ab.example/> /b/bookmarks.html/a/b /abs/bookmarks.html/a/b @0\n"
            "  see example.URL here <https://u.example/> /b/bookmarks.html/see example.URL here "
            "/abs/bookmarks.html/see example.URL here @0\n"
            "  https://untitled.example/p <https://untitled.example/p> "
            "/b/bookmarks.html/https://untitled.example/p "
            "/abs/bookmarks.html/https://untitled.example/p @0\n"
            "  Zebra <https://z3.example/> /b/bookmarks.html/Zebra /abs/bookmarks.html/Zebra @0\n"
            "  [News] /b/bookmarks.html/News /abs/bookmarks.html/News (1 bookmarks, 0 folders, 0 "
            "files) @2\n"
            "    Daily <https://daily.example/> /b/bookmarks.html/News/Daily "
            "/abs/bookmarks.html/News/Daily @1600000000\n"
            "  end\n"
            "  [News] /b/bookmarks.html/News /abs/bookmarks.html/News (1 bookmarks, 0 folders, 0 "
            "files) @0\n"
            "    Weekly <https://weekly.example/> /b/bookmarks.html/News/Weekly "
            "/abs/bookmarks.html/News/Weekly @0\n"
            "  end\n"
            "  [(untitled)] /b/bookmarks.html/(untitled) /abs/bookmarks.html/(untitled) (0 "
            "bookmarks, 0 folders, 0 files) @0\n"
            "  end\n"
            "end\n");
  // The start folder and its three, then 6 bookmarks at the top plus Daily and Weekly.
  EXPECT_EQ(counts.folders, 4u);
  EXPECT_EQ(counts.links, 8u);
  EXPECT_EQ(counts.left_out, std::vector<std::string>{});

  // Without details and absolute paths the events carry neither; a start
  // folder named as the excluded one leaves nothing at all.
  options.details = false;
  options.absolute_paths = false;
  Recorder plain;
  counts = WalkCounts{};
  ASSERT_TRUE(source.Walk(options, plain, counts).ok());
  // The two spaces before the bracket are where the empty absolute path stands. For the same
  // reason the Zebra line looked for below ends in a space.
  EXPECT_EQ(plain.text.substr(0, plain.text.find('\n')),
            "[bookmarks.html] /b/bookmarks.html  (6 bookmarks, 3 folders, 0 files)");
  EXPECT_NE(plain.text.find("  Zebra <https://z.example/> /b/bookmarks.html/Zebra \n"),
            std::string::npos)
      << plain.text;
  // The start folder is matched like any other, again ignoring case. The walk still succeeds; it
  // merely sends no events.
  options.exclude = "BOOKMARKS.HTML";
  Recorder none;
  ASSERT_TRUE(source.Walk(options, none, counts).ok());
  EXPECT_EQ(none.text, "");
}

// A walk of a tree is watched and stopped as a folder walk is; an address
// longer than a shortcut may hold is left out and named, or fails a strict
// build.
TEST(BookmarkTreeSource, ProgressCancelAndAnAddressTooLong) {
  BookmarkTree tree;
  std::size_t folder = 0, inner = 0;
  // 21 characters of address before the filling make it 65557 bytes, over the limit by just those
  // 21. The message spells out 65536, so it depends on kMaxAddressLength.
  const std::string long_address =
      "https://long.example/" + std::string(ShortcutParser::kMaxAddressLength, 'x');
  tree.AddBookmark(BookmarkTree::kRoot, "Long", long_address, 0);
  tree.AddBookmark(BookmarkTree::kRoot, "Short", "https://short.example/", 0);
  ASSERT_TRUE(tree.AddFolder(BookmarkTree::kRoot, "A", 0, folder));
  ASSERT_TRUE(tree.AddFolder(folder, "B", 0, inner));
  tree.AddBookmark(inner, "Deep", "https://deep.example/", 0);
  tree.AddBookmark(inner, "Also long", long_address, 0);
  tree.AddBookmark(inner, "", long_address, 0);
  // The tree is moved into the source, so `tree` must not be used below this line.
  const BookmarkTreeSource source(std::move(tree), "/b/Bookmarks", "/b/Bookmarks");
  // Named by title, the folders a browser shows it in and the file: a
  // bookmark has no path of its own.
  const std::string left_out =
      "The bookmark 'Long' at the top of '/b/Bookmarks' was left out: its address is longer "
      "than 65536 bytes.";
  const std::vector<std::string> all_left_out = {
      left_out,
      "The bookmark 'Also long' in 'A/B' of '/b/Bookmarks' was left out: its address is longer "
      "than 65536 bytes.",
      "An untitled bookmark in 'A/B' of '/b/Bookmarks' was left out: its address is longer than "
      "65536 bytes."};

  Recorder recorder;
  WalkCounts counts;
  // The progress function is called once per folder, with that folder already counted: 1 for the
  // start folder, 2 for A and 3 for B.
  std::vector<std::size_t> folders_so_far;
  ASSERT_TRUE(source
                  .Walk(WalkOptions{}, recorder, counts,
                        [&](const WalkCounts& so_far) { folders_so_far.push_back(so_far.folders); })
                  .ok());
  EXPECT_EQ(folders_so_far, (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_EQ(counts.left_out, all_left_out);
  // Short and Deep. The three bookmarks left out are not counted as links.
  EXPECT_EQ(counts.links, 2u);
  EXPECT_EQ(recorder.text.find("long.example"), std::string::npos);
  EXPECT_NE(recorder.text.find("Short <https://short.example/>"), std::string::npos);

  WalkOptions strict;
  strict.strict = true;
  Recorder refused;
  counts = WalkCounts{};
  // A strict walk ends with an error at the first bookmark it would leave out. That is 'Long' at
  // the top, and its message is the same text the ordinary walk puts in left_out.
  EXPECT_EQ(source.Walk(strict, refused, counts).message(), left_out);

  // Cancelled after the first folder: no other folder is begun.
  std::atomic<bool> cancel{false};
  WalkOptions cancelled;
  cancelled.cancel = &cancel;
  Recorder stopped;
  counts = WalkCounts{};
  // The progress call for the start folder sets the flag while the walk is running. The walk must
  // notice before it begins A, so the count stays at 1.
  const Status status =
      source.Walk(cancelled, stopped, counts, [&](const WalkCounts&) { cancel = true; });
  EXPECT_EQ(status.kind(), StatusKind::kCancelled);
  EXPECT_EQ(status.message(), kCancelledMessage);
  EXPECT_EQ(counts.folders, 1u);
  EXPECT_EQ(stopped.text.find("[A]"), std::string::npos) << stopped.text;
}

// The page of a tree: its folders as sections and its bookmarks as links,
// in the tree's order, read by several threads at once.
TEST(BookmarkTreeSource, PagesShowTheTreeInItsOwnOrder) {
  // This file system has the output folder but no /b/bookmarks.html. Whatever appears on the page
  // must have come from control.source, not from reading the start path.
  FakeFileSystem base;
  base.AddFolder("/out");
  Fields fields;
  fields.start_path = "/b/bookmarks.html";
  fields.out_filename = "/out/page.html";
  fields.exclude = "private";
  fields.as_of = false;
  std::tm now{};
  for (const bool tables : {false, true}) {
    SCOPED_TRACE(tables ? "tables" : "classic");
    fields.tables = tables;
    fields.paginate = tables;
    // BuildControl holds a plain pointer to the source, so the source is declared before it and
    // stays alive until the build has returned.
    const BookmarkTreeSource source(AwkwardTree(), fields.start_path, fields.start_path);
    BuildControl control;
    control.source = &source;
    WalkCounts counts;
    const Status status = BuildPages(fields, now, base, counts, control);
    ASSERT_TRUE(status.ok()) << status.message();
    const std::string page = base.written["/out/page.html"];
    // Several links share the title Zebra, so the later ones are looked for together with the end
    // of their address. The classic layout capitalises the start folder's heading, while the link
    // titles are the same in both layouts.
    const std::vector<std::string> in_order =
        tables ? std::vector<std::string>{">Zebra</a>",
                                          "https://z2.example/\">Zebra</a>",
                                          ">a/b</a>",
                                          ">see example.URL here</a>",
                                          ">https://untitled.example/p</a>",
                                          "https://z3.example/\">Zebra</a>",
                                          "<span class=\"name\">News</span>",
                                          "https://daily.example/\">Daily</a>",
                                          "<span class=\"name\">News</span>",
                                          "https://weekly.example/\">Weekly</a>",
                                          "<span class=\"name\">(untitled)</span>"}
               : std::vector<std::string>{"<H3>Bookmarks.html</H3>",
                                          ">Zebra</a>",
                                          "https://z2.example/\">Zebra</a>",
                                          ">a/b</a>",
                                          ">see example.URL here</a>",
                                          ">https://untitled.example/p</a>",
                                          "https://z3.example/\">Zebra</a>",
                                          "<H3>News</H3>",
                                          "https://daily.example/\">Daily</a>",
                                          "<H3>News</H3>",
                                          "https://weekly.example/\">Weekly</a>",
                                          "<H3>(untitled)</H3>"};
    std::size_t at = 0;
    for (const std::string& part : in_order) {
      const std::size_t found = page.find(part, at);
      ASSERT_NE(found, std::string::npos) << "'" << part << "' after " << at << " in\n" << page;
      // The next search starts behind the part just found. This is what makes the order count, and
      // why "News" listed twice needs two headings on the page.
      at = found + part.size();
    }
    // In lower case this matches the addresses secret.example and secret2.example, so a link from
    // either excluded folder would be found.
    EXPECT_EQ(page.find("secret"), std::string::npos);
    EXPECT_EQ(counts.folders, 4u);
    EXPECT_EQ(counts.links, 8u);
    // The time is looked for only up to "2020-09-1" because the page shows local time: 12:26 UTC
    // on the 13th is the 13th or 14th, or still the 13th, depending on the zone, and the shortened
    // text covers them.
    if (tables) {
      // The date a bookmark was added shows as its modification time.
      // 2020-09-13 12:26 UTC, in the local time zone.
      EXPECT_NE(page.find("daily.example</td><td class=\"modified\"><time datetime=\"2020-09-1"),
                std::string::npos)
          << page;
      // Those with no date have the host alone.
      EXPECT_NE(page.find("weekly.example/\">Weekly</a></td><td class=\"host\" colspan=\"2\">"),
                std::string::npos)
          << page;
    }
  }
}

// Titles that no file could be named: a slash, ".url" inside, dots alone,
// a star, a backslash, a leading dot.
constexpr char kTitlesFile[] = R"(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<DL><p>
    <DT><A HREF="https://acdc.example/" ADD_DATE="1600000001">AC/DC fan site</A>
    <DT><A HREF="https://notes.example/read.url">read.url notes</A>
    <DT><A HREF="https://dots.example/">..</A>
    <DT><A HREF="https://star.example/">*</A>
    <DT><A HREF="https://back.example/">a\b</A>
    <DT><A HREF="https://hidden.example/">.hidden</A>
    <DT><H3 ADD_DATE="1600000002">Work / Play</H3>
    <DL><p>
        <DT><A HREF="https://x.example/a%2Fb?q=1&amp;r=2">x/y.URL</A>
    </DL><p>
    <DT><H3>..</H3>
    <DL><p>
        <DT><A HREF="https://up.example/">up</A>
    </DL><p>
</DL><p>
)";

// What a build of the bookmark file `path` writes to `out`: the page in the
// layout `fields` chooses, the page as written to standard output, or the
// bookmark file; and the links a check would visit.
struct Built {
  // Starts as success, but BuildFromBookmarks overwrites it with the result of opening the file
  // before anything else. The text stays empty if that fails.
  Status status = Status::Ok();
  std::string text;
  WalkCounts counts;
};

// kPages and kBookmarks name the output by fields.out_filename and leave creating it to the build.
// For kWritePage the caller below creates the file and passes it in.
enum class Output { kPages, kWritePage, kBookmarks };

// Opens the bookmark file as a TreeSource, lends it to the chosen build through BuildControl, and
// reads back what was written under out_filename. `fs` holds both the input and the output, so a
// second call with the same output name would read from the same entry.
Built BuildFromBookmarks(FakeFileSystem& fs, const Fields& fields, Output output,
                         bool strict = false) {
  Built built;
  std::unique_ptr<TreeSource> tree;
  built.status = OpenBookmarkFile(fs, fields.start_path, tree);
  if (!built.status.ok()) return built;
  BuildControl control;
  // A borrowed pointer: `tree` keeps ownership and lives until this function returns, which is
  // after the build has finished with it.
  control.source = tree.get();
  control.strict = strict;
  switch (output) {
    case Output::kPages:
      built.status = BuildPages(fields, std::tm{}, fs, built.counts, control);
      break;
    case Output::kWritePage: {
      std::unique_ptr<AtomicFile> file;
      built.status = fs.CreateFileAtomically(fields.out_filename, file);
      // The page is written only if its file could be created. Otherwise `file` may hold nothing
      // to write to, and the status of the creation is the result.
      if (built.status.ok()) {
        built.status = WritePage(fields, std::tm{}, fs, *file, built.counts, control);
      }
      break;
    }
    case Output::kBookmarks:
      built.status = BuildBookmarks(fields, fs, built.counts, control);
      break;
  }
  built.text = fs.written[fields.out_filename];
  return built;
}

// Opens the bookmark file the same way as a build does, but asks for the list of links instead of
// a page. The source is again owned here and must outlive the call it is passed to.
Status CollectFromBookmarks(FakeFileSystem& fs, const Fields& fields,
                            std::vector<ShortcutLink>& links) {
  std::unique_ptr<TreeSource> tree;
  if (Status status = OpenBookmarkFile(fs, fields.start_path, tree); !status.ok()) return status;
  return CollectShortcutLinks(fields, fs, links, nullptr, tree.get());
}

// Each part is found in `text` after the one before it.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
  // A failed ASSERT leaves this function only, so the calling test goes on with its later checks.
  // Only the first part out of order is reported, as what follows it could not be placed.
  std::size_t at = 0;
  for (const std::string& part : parts) {
    const std::size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << "'" << part << "' after " << at << " in\n" << text;
    at = found + part.size();
  }
}

// Titles reach every layout, the page to standard output, the bookmark file
// and the link report as the file has them: nothing stands in for a slash
// or hides a ".url", so a search in the browser or the filter box finds them.
TEST(BookmarkSource, TitlesAndAddressesArriveAsInTheFile) {
  FakeFileSystem fs;
  fs.AddFile("/b/bookmarks.html", kTitlesFile);
  fs.AddFolder("/out");
  // One Fields object is changed step by step through this test, and each build inherits what the
  // earlier steps set. Moving a step means checking which of tables, paginate and out_filename it
  // relied on.
  Fields fields;
  fields.start_path = "/b/bookmarks.html";
  fields.as_of = false;
  const std::vector<std::string> links = {
      "<A HREF = \"https://acdc.example/\">AC/DC fan site</a>",
      "<A HREF = \"https://notes.example/read.url\">read.url notes</a>",
      "<A HREF = \"https://dots.example/\">..</a>",
      "<A HREF = \"https://star.example/\">*</a>",
      "<A HREF = \"https://back.example/\">a\\b</a>",
      "<A HREF = \"https://hidden.example/\">.hidden</a>",
  };
  // The classic layout changes the letter case of headings: "bookmarks.html" becomes
  // "Bookmarks.html" and "Work / Play" becomes "Work / play". The titles of links are left as they
  // are, so "x/y.URL" keeps its capitals.
  std::vector<std::string> classic = {"<H3>Bookmarks.html</H3>"};
  classic.insert(classic.end(), links.begin(), links.end());
  for (const char* part :
       {"<H3>Work / play</H3>", "<A HREF = \"https://x.example/a%2Fb?q=1&amp;r=2\">x/y.URL</a>",
        "<H3>..</H3>", "<A HREF = \"https://up.example/\">up</a>"}) {
    classic.emplace_back(part);
  }

  fields.out_filename = "/out/page.html";
  const Built page = BuildFromBookmarks(fs, fields, Output::kPages);
  ASSERT_TRUE(page.status.ok()) << page.status.message();
  ExpectInOrder(page.text, classic);
  // The character references for the division slash, which looks like a slash, and for the word
  // joiner, which is invisible. Either one in a title would keep a typed search from matching it.
  for (const char* stand_in : {"&#8725;", "&#8288;"}) {
    EXPECT_EQ(page.text.find(stand_in), std::string::npos) << stand_in << " in\n" << page.text;
  }
  // The start folder, "Work / Play" and the folder titled ".."; six links at the top and one in
  // each of the two folders.
  EXPECT_EQ(page.counts.folders, 3u);
  EXPECT_EQ(page.counts.links, 8u);

  // Standard output, and pages of pictures with no picture, get the same page.
  fields.out_filename = "/out/written.html";
  const Built written = BuildFromBookmarks(fs, fields, Output::kWritePage);
  ASSERT_TRUE(written.status.ok()) << written.status.message();
  EXPECT_EQ(written.text, page.text);
  fields.out_filename = "/out/paged.html";
  // Still the classic layout, since tables is not set yet. With no pictures to divide among pages,
  // the limit of 2 has nothing to act on and the text must be identical.
  fields.paginate = true;
  fields.pictures_per_page = "2";
  const Built paged = BuildFromBookmarks(fs, fields, Output::kPages);
  ASSERT_TRUE(paged.status.ok()) << paged.status.message();
  EXPECT_EQ(paged.text, page.text);

  fields.out_filename = "/out/table.html";
  fields.tables = true;
  const Built table = BuildFromBookmarks(fs, fields, Output::kPages);
  ASSERT_TRUE(table.status.ok()) << table.status.message();
  ExpectInOrder(
      table.text,
      {"<span class=\"name\">bookmarks.html</span>",
       "<a href=\"https://acdc.example/\">AC/DC fan site</a>",
       "<a href=\"https://notes.example/read.url\">read.url notes</a>",
       "<a href=\"https://dots.example/\">..</a>", "<a href=\"https://star.example/\">*</a>",
       "<a href=\"https://back.example/\">a\\b</a>",
       "<a href=\"https://hidden.example/\">.hidden</a>", "<span class=\"name\">Work / Play</span>",
       "<a href=\"https://x.example/a%2Fb?q=1&amp;r=2\">x/y.URL</a>",
       "<span class=\"name\">..</span>", "<a href=\"https://up.example/\">up</a>"});
  for (const char* stand_in : {"&#8725;", "&#8288;"}) {
    EXPECT_EQ(table.text.find(stand_in), std::string::npos) << stand_in << " in\n" << table.text;
  }

  // Both settings are put back before the bookmark file and the link list, which are not page
  // layouts.
  fields.tables = false;
  fields.paginate = false;
  fields.out_filename = "/out/links.bookmarks.html";
  const Built bookmarks = BuildFromBookmarks(fs, fields, Output::kBookmarks);
  ASSERT_TRUE(bookmarks.status.ok()) << bookmarks.status.message();
  // Most parts begin at the quote that closes an attribute, so they hold whatever date the link
  // carries. The two dated entries are spelled out in full to check that ADD_DATE is the file's
  // own seconds.
  ExpectInOrder(
      bookmarks.text,
      {"<DT><A HREF=\"https://acdc.example/\" ADD_DATE=\"1600000001\">AC/DC fan site</A>",
       "\">read.url notes</A>", "\">..</A>", "\">*</A>", "\">a\\b</A>", "\">.hidden</A>",
       "<DT><H3 ADD_DATE=\"1600000002\">Work / Play</H3>",
       "<DT><A HREF=\"https://x.example/a%2Fb?q=1&amp;r=2\">x/y.URL</A>", ">..</H3>", "\">up</A>"});

  std::vector<ShortcutLink> collected;
  ASSERT_TRUE(CollectFromBookmarks(fs, fields, collected).ok());
  std::vector<std::string> paths;
  for (const ShortcutLink& link : collected) paths.push_back(link.path + " " + link.address);
  // The path of a link is the titles of its folders and its own, joined by slashes, without the
  // start folder. "../up" is therefore the link "up" in the folder titled "..", not a step
  // upwards, and it cannot be split back into titles where a title holds a slash.
  EXPECT_EQ(
      paths,
      (std::vector<std::string>{
          "AC/DC fan site https://acdc.example/", "read.url notes https://notes.example/read.url",
          ".. https://dots.example/", "* https://star.example/", "a\\b https://back.example/",
          ".hidden https://hidden.example/", "Work / Play/x/y.URL https://x.example/a%2Fb?q=1&r=2",
          "../up https://up.example/"}));
}

// A bookmark has no path of its own: a warning about one names its title,
// the folders it is in and the file, not a path made of them.
TEST(BookmarkSource, WarningsNameABookmarkByTitleFoldersAndFile) {
  // Two script addresses, one at the top and one two folders down, and a harmless link beside the
  // second. The data address is written with entities, so it is judged after decoding.
  FakeFileSystem fs;
  fs.AddFile("/b/bookmarks.html",
             "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n"
             "<DT><A HREF=\"vbscript:msgbox(1)\">Top script</A>\n"
             "<DT><H3>Tools</H3>\n<DL><p>\n<DT><H3>Page / text</H3>\n<DL><p>\n"
             "<DT><A HREF=\"data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;\">Show title</A>\n"
             "<DT><A HREF=\"https://example.org/\">Fine</A>\n"
             "</DL><p>\n</DL><p>\n</DL><p>\n");
  fs.AddFolder("/out");
  Fields fields;
  fields.start_path = "/b/bookmarks.html";
  fields.out_filename = "/out/links.bookmarks.html";
  const Built built = BuildFromBookmarks(fs, fields, Output::kBookmarks);
  ASSERT_TRUE(built.status.ok()) << built.status.message();
  // The build succeeds and the warnings come in the file's order. Folder titles are joined by a
  // plain slash even where one holds a slash itself, so 'Tools/Page / text' is two folders.
  EXPECT_EQ(built.counts.warnings,
            (std::vector<std::string>{
                "The address of the bookmark 'Top script' at the top of '/b/bookmarks.html' would "
                "run script (vbscript:) and is left out of the bookmarks.",
                "The address of the bookmark 'Show title' in 'Tools/Page / text' of "
                "'/b/bookmarks.html' would run script (data:) and is left out of the "
                "bookmarks."}));
}

// A file cut short (as `head -c` cuts it) converts as far as it goes, with a
// warning naming the file and the folder it ends in; a strict build fails,
// writing nothing. Wherever the cut falls (inside a folder, inside a tag,
// inside the list of the whole file), libxml2's closing of what is open
// at the end of its input must not hide it; a whole file gives no warning.
TEST(BookmarkSource, AFileCutShortConvertsWithAWarningAndFailsAStrictBuild) {
  const std::string whole = kNetscapeFile;
  // Keeps what comes before the first occurrence of `part`. If the part is not there, the EXPECT
  // reports it and substr returns the whole file, so the test fails without reading out of range.
  const auto upto = [&](const std::string& part) {
    const std::size_t at = whole.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    return whole.substr(0, at);
  };
  const std::string inside_cafe =
      "'/b/bookmarks.html' ends inside the folder 'Bookmarks bar/Straße / Café', still open: the "
      "file may have been cut short, and what followed is missing.";
  const std::string inside_bar =
      "'/b/bookmarks.html' ends inside the folder 'Bookmarks bar', still open: the file may have "
      "been cut short, and what followed is missing.";
  const std::string inside_list =
      "'/b/bookmarks.html' ends before its list of bookmarks closes: the file may have been cut "
      "short, and what followed is missing.";
  struct Case {
    std::string content;
    std::string warning;  // empty: none
    std::string kept;     // an address on the page, read before the cut
    std::string lost;     // an address after the cut, not on the page
  };
  // "Empty" has a heading but no list, so a cut after it is still inside 'Bookmarks bar'. A cut in
  // the list that has no heading is inside no folder, so the message speaks of the list instead. A
  // file cut before its first list opens has nothing left open and gives no warning, and neither
  // do a comment after the end or closing tags without a final line break.
  const Case cases[] = {
      {whole, "", "https://example.org/after", ""},
      {whole + "<!-- a comment at the end -->\n", "", "https://example.org/after", ""},
      {upto("<DT><A HREF=\"https://example.com/open\""), inside_cafe, "https://example.net/",
       "https://example.com/open"},
      {upto("open\">Left open"), inside_cafe, "https://example.net/", "https://example.org/last"},
      {upto("\n        </DL><p>\n        <DT><H3>Empty"), inside_cafe, "https://example.com/open",
       "https://example.org/last"},
      {upto("<DT><A HREF=\"https://example.org/last\""), inside_bar, "https://example.com/open",
       "https://example.org/last"},
      {upto("<DT><A HREF=\"https://example.org/last\"") + "<!-- a comment cut short", inside_bar,
       "https://example.com/open", "https://example.org/last"},
      {upto("\n        <DT><A HREF=\"https://example.org/loose"), inside_list,
       "https://example.org/top", "https://example.org/loose"},
      {upto("<!-- This is"), "", "", "https://example.org/"},
      {"<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p><DT><H3>F</H3><DL><p><DT><A "
       "HREF=\"https://example.org/f\">f</A></DL></DL>",
       "", "https://example.org/f", ""},
  };
  for (const Case& cut : cases) {
    // The cases mostly start alike and differ where they end, so the last 60 bytes are shown. The
    // comparison comes first because subtracting 60 from a shorter size would wrap around.
    SCOPED_TRACE(cut.content.substr(cut.content.size() > 60 ? cut.content.size() - 60 : 0));
    FakeFileSystem fs;
    fs.AddFile("/b/bookmarks.html", cut.content);
    fs.AddFolder("/out");
    Fields fields;
    fields.start_path = "/b/bookmarks.html";
    fields.out_filename = "/out/page.html";
    fields.as_of = false;
    const Built built = BuildFromBookmarks(fs, fields, Output::kPages);
    ASSERT_TRUE(built.status.ok()) << built.status.message();
    // Exactly one warning, or none: a cut inside nested folders names the innermost open one and
    // does not report the outer ones as well.
    EXPECT_EQ(built.counts.warnings, cut.warning.empty() ? std::vector<std::string>{}
                                                         : std::vector<std::string>{cut.warning});
    if (!cut.kept.empty()) {
      EXPECT_NE(built.text.find("<A HREF = \"" + cut.kept), std::string::npos) << built.text;
    }
    if (!cut.lost.empty()) {
      EXPECT_EQ(built.text.find("<A HREF = \"" + cut.lost), std::string::npos) << built.text;
    }

    // The strict build gets a file system of its own. In the first one the ordinary build has
    // already written /out/page.html, and the check for empty text would find that page.
    FakeFileSystem strict_fs;
    strict_fs.AddFile("/b/bookmarks.html", cut.content);
    strict_fs.AddFolder("/out");
    const Built strict = BuildFromBookmarks(strict_fs, fields, Output::kPages, /*strict=*/true);
    if (cut.warning.empty()) {
      EXPECT_TRUE(strict.status.ok()) << strict.status.message();
    } else {
      // What is a warning in the ordinary build becomes the error of the strict one, word for
      // word.
      EXPECT_EQ(strict.status.message(), cut.warning);
      EXPECT_EQ(strict.text, "");
    }
  }
}

}  // namespace
}  // namespace sylvadex
