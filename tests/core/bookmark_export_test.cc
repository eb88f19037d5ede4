// A bookmark file written from a bookmark file, the route for moving
// bookmarks between browsers: what a browser keeps (titles exactly, repeated
// names, the toolbar, separators, descriptions, dates it knows, bookmarklets
// and the file's order) comes out as it went in, and the pages built from
// the same file are untouched by it.

#include <sqlite3.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bookmarks/bookmark_files.h"
#include "bookmarks/bookmark_source.h"
#include "bookmarks/bookmark_tree.h"
#include "bookmarks/bookmark_tree_source.h"
#include "pages/bookmark_writer.h"
#include "pages/page_builder.h"
#include "tests/core/fake_file_system.h"
#include "tests/core/temp_folder.h"

namespace sylvadex {
namespace {

using testing::FakeFileSystem;
using testing::TempFolder;

// Every field of every entry, one line each in the tree's order, indented by
// depth: "folder", "bookmark" or "separator", then the title and address in
// brackets, the times in whole seconds (as a bookmark file keeps them; "-"
// when unknown), "toolbar" for the toolbar and the description.
std::string Entries(const BookmarkTree& tree) {
  std::string out;
  std::vector<std::size_t> pending(tree.node(BookmarkTree::kRoot).children.rbegin(),
                                   tree.node(BookmarkTree::kRoot).children.rend());
  const auto seconds = [](std::int64_t nanoseconds) {
    return nanoseconds == 0 ? std::string("-") : std::to_string(nanoseconds / 1'000'000'000);
  };
  while (!pending.empty()) {
    const BookmarkTree::Node& node = tree.node(pending.back());
    pending.pop_back();
    out.append(2 * (node.depth - 1), ' ');
    if (node.is_separator) {
      out += "separator\n";
      continue;
    }
    out += node.is_folder ? "folder [" : "bookmark [";
    out += node.title + "]";
    if (!node.is_folder) out += " <" + node.url + ">";
    out += " added " + seconds(node.added) + " modified " + seconds(node.modified);
    if (node.toolbar) out += " toolbar";
    if (!node.description.empty()) out += " {" + node.description + "}";
    out += "\n";
    pending.insert(pending.end(), node.children.rbegin(), node.children.rend());
  }
  return out;
}

// `text` read as a Netscape bookmark file.
BookmarkTree ReadNetscape(const std::string& text) {
  FakeFileSystem fs;
  fs.AddFile("/in/bookmarks.html", text);
  BookmarkTree tree;
  const Status status = ReadNetscapeBookmarks(fs, "/in/bookmarks.html", tree);
  EXPECT_TRUE(status.ok()) << status.message();
  return tree;
}

// The bookmark file a build writes from `tree`, as read from a file; no
// warning expected.
std::string Export(BookmarkTree tree) {
  FakeFileSystem fs;
  fs.AddFolder("/out");
  const BookmarkTreeSource source(std::move(tree), "/in/bookmarks.html", "/in/bookmarks.html");
  Fields fields;
  fields.start_path = "/in/bookmarks.html";
  fields.out_filename = "/out/moved.bookmarks.html";
  BuildControl control;
  control.source = &source;
  WalkCounts counts;
  const Status status = BuildBookmarks(fields, fs, counts, control);
  EXPECT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(counts.warnings, std::vector<std::string>{});
  EXPECT_EQ(counts.left_out, std::vector<std::string>{});
  return fs.written["/out/moved.bookmarks.html"];
}

// As a browser exports it, with all a browser keeps: the toolbar marked,
// descriptions of a bookmark and of a folder (between its heading and its
// list), separators, dates given and not, a date with no LAST_MODIFIED, an
// empty title of a bookmark and of a folder, titles with a slash, entities
// that spell an entity, markup characters, non-ASCII text, two folders of one
// name, folders nested three deep, a bookmark after a folder, and a
// bookmarklet.
constexpr char kEverything[] = R"html(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<!-- This is an automatically generated file. -->
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<H1>Bookmarks Menu</H1>
<DL><p>
    <DT><A HREF="https://example.org/first" ADD_DATE="1600000000" LAST_MODIFIED="1600000500">First</A>
    <DD>Read this &amp; that
    <HR>
    <DT><H3 ADD_DATE="1600000001" LAST_MODIFIED="1600000002" PERSONAL_TOOLBAR_FOLDER="true">Bookmarks Toolbar</H3>
    <DD>The bar
    <DL><p>
        <DT><A HREF="https://acdc.example/" ADD_DATE="1600000003">AC/DC</A>
        <DT><A HREF="https://example.com/x"></A>
        <DT><A HREF="javascript:void(document.body.style.background=&quot;red&quot;)" ADD_DATE="1600000004">Make it red</A>
        <HR>
        <DT><H3 ADD_DATE="1600000005">Recipes</H3>
        <DL><p>
            <DT><A HREF="https://example.net/caf%C3%A9?a=1&amp;b=2">Café &amp; Crème &lt;3 «ü» 日本</A>
            <DT><H3></H3>
            <DL><p>
                <DT><A HREF="https://deep.example/a/b">Tom &amp;amp; Jerry &quot;quoted&quot;</A>
                <DD>Line one&#10;line two
            </DL><p>
        </DL><p>
        <DT><H3 LAST_MODIFIED="1600000006">Recipes</H3>
        <DL><p>
            <DT><A HREF="https://example.org/soup" ADD_DATE="1600000007">Soup</A>
        </DL><p>
        <DT><A HREF="https://after.example/">After the folders</A>
    </DL><p>
    <DT><A HREF="https://example.org/last">Last</A>
</DL><p>
)html";

constexpr char kEverythingFields[] =
    "bookmark [First] <https://example.org/first> added 1600000000 modified 1600000500 "
    "{Read this & that}\n"
    "separator\n"
    "folder [Bookmarks Toolbar] added 1600000001 modified 1600000002 toolbar {The bar}\n"
    "  bookmark [AC/DC] <https://acdc.example/> added 1600000003 modified -\n"
    "  bookmark [] <https://example.com/x> added - modified -\n"
    "  bookmark [Make it red] <javascript:void(document.body.style.background=\"red\")> "
    "added 1600000004 modified -\n"
    "  separator\n"
    "  folder [Recipes] added 1600000005 modified -\n"
    "    bookmark [Café & Crème <3 «ü» 日本] <https://example.net/caf%C3%A9?a=1&b=2> added - "
    "modified -\n"
    "    folder [] added - modified -\n"
    "      bookmark [Tom &amp; Jerry \"quoted\"] <https://deep.example/a/b> added - modified - "
    "{Line one\nline two}\n"
    "  folder [Recipes] added - modified 1600000006\n"
    "    bookmark [Soup] <https://example.org/soup> added 1600000007 modified -\n"
    "  bookmark [After the folders] <https://after.example/> added - modified -\n"
    "bookmark [Last] <https://example.org/last> added - modified -\n";

// Exported once, a browser's file keeps every field; exported again from
// the export, it is the same to the byte.
TEST(BookmarkExport, ANetscapeFileWrittenAgainIsTheSameAfterTheFirstPass) {
  const BookmarkTree original = ReadNetscape(kEverything);
  ASSERT_EQ(Entries(original), kEverythingFields);

  const std::string first = Export(original);
  EXPECT_EQ(Entries(ReadNetscape(first)), kEverythingFields) << first;
  const std::string second = Export(ReadNetscape(first));
  EXPECT_EQ(second, first);

  // How the parts a browser reads back are written.
  for (const char* part : {
           "    <DT><H3 ADD_DATE=\"1600000001\" LAST_MODIFIED=\"1600000002\" "
           "PERSONAL_TOOLBAR_FOLDER=\"true\">Bookmarks Toolbar</H3>\n    <DD>The bar\n"
           "    <DL><p>\n",
           "    <DT><A HREF=\"https://example.org/first\" ADD_DATE=\"1600000000\" "
           "LAST_MODIFIED=\"1600000500\">First</A>\n    <DD>Read this &amp; that\n    <HR>\n",
           "        <DT><A HREF=\"https://example.com/x\"></A>\n",
           "        <DT><A "
           "HREF=\"javascript:void(document.body.style.background=&quot;red&quot;)\" "
           "ADD_DATE=\"1600000004\">Make it red</A>\n",
           "            <DT><H3></H3>\n",
           ">Tom &amp;amp; Jerry &quot;quoted&quot;</A>\n",
           "        <DT><H3 LAST_MODIFIED=\"1600000006\">Recipes</H3>\n",
           "        </DL><p>\n        <DT><A HREF=\"https://after.example/\">After the "
           "folders</A>\n    </DL><p>\n",
       }) {
    EXPECT_NE(first.find(part), std::string::npos) << part << " in\n" << first;
  }
  for (const char* absent : {"ADD_DATE=\"0\"", "LAST_MODIFIED=\"0\"", "(untitled)", "(2)"}) {
    EXPECT_EQ(first.find(absent), std::string::npos) << absent << " in\n" << first;
  }
}

// Chromium's roots, a bookmark bar with times (microseconds since 1601,
// one with a fraction of a second) and no time, an empty name, a slash, a
// bookmarklet, two folders of one name, and nesting.
constexpr char kChromiumFile[] = R"json({
  "checksum": "0",
  "roots": {
    "bookmark_bar": {
      "children": [
        {"date_added": "13253760000000000", "date_modified": "13253760100000000",
         "name": "AC/DC", "type": "url", "url": "https://acdc.example/"},
        {"date_added": "13253760000654321", "name": "", "type": "url",
         "url": "https://example.com/x"},
        {"name": "Make it red", "type": "url",
         "url": "javascript:void(document.body.style.background=\"red\")"},
        {"children": [
           {"children": [
              {"date_added": "13253760200000000", "name": "Café & <Crème>", "type": "url",
               "url": "https://example.net/caf%C3%A9?a=1&b=2"}],
            "date_added": "13253760300000000", "date_modified": "0", "name": "",
            "type": "folder"}],
         "date_added": "13253760400000000", "date_modified": "13253760500000000",
         "name": "Recipes", "type": "folder"},
        {"children": [], "name": "Recipes", "type": "folder"}
      ],
      "date_added": "13253700000000000", "date_modified": "13253760600000000",
      "name": "Bookmarks bar", "type": "folder"
    },
    "other": {
      "children": [{"name": "Elsewhere", "type": "url", "url": "https://other.example/"}],
      "name": "Other bookmarks", "type": "folder"
    },
    "synced": {"children": [], "name": "Mobile bookmarks", "type": "folder"}
  },
  "version": 1
})json";

// 13253760000000000 microseconds after 1601 is 1609286400 seconds after 1970.
constexpr char kChromiumFields[] =
    "folder [Bookmarks bar] added 1609226400 modified 1609287000 toolbar\n"
    "  bookmark [AC/DC] <https://acdc.example/> added 1609286400 modified 1609286500\n"
    "  bookmark [] <https://example.com/x> added 1609286400 modified -\n"
    "  bookmark [Make it red] <javascript:void(document.body.style.background=\"red\")> added - "
    "modified -\n"
    "  folder [Recipes] added 1609286800 modified 1609286900\n"
    "    folder [] added 1609286700 modified -\n"
    "      bookmark [Café & <Crème>] <https://example.net/caf%C3%A9?a=1&b=2> added 1609286600 "
    "modified -\n"
    "  folder [Recipes] added - modified -\n"
    "folder [Other bookmarks] added - modified -\n"
    "  bookmark [Elsewhere] <https://other.example/> added - modified -\n";

TEST(BookmarkExport, AChromiumFileKeepsEveryFieldThroughOneExport) {
  FakeFileSystem fs;
  fs.AddFile("/in/Bookmarks", kChromiumFile);
  BookmarkTree tree;
  const Status status = ReadChromiumBookmarks(fs, "/in/Bookmarks", tree);
  ASSERT_TRUE(status.ok()) << status.message();
  ASSERT_EQ(Entries(tree), kChromiumFields);

  const std::string exported = Export(std::move(tree));
  EXPECT_EQ(Entries(ReadNetscape(exported)), kChromiumFields) << exported;
}

// Firefox's roots with internal titles, dateAdded and lastModified in
// microseconds since 1970, separators (one at the top of the toolbar, one
// between a folder and a bookmark), a bookmark with no title (NULL), a
// bookmarklet, two folders of one name, and a tag, which is no bookmark.
constexpr char kPlaces[] = R"sql(
CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR);
CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL,
  parent INTEGER, position INTEGER, title LONGVARCHAR, keyword_id INTEGER,
  folder_type TEXT, dateAdded INTEGER, lastModified INTEGER, guid TEXT UNIQUE);
INSERT INTO moz_places VALUES (1, 'https://acdc.example/', 'AC/DC official'),
  (2, 'https://example.com/x', 'Example'),
  (3, 'javascript:void(document.body.style.background="red")', NULL),
  (4, 'https://example.net/caf%C3%A9?a=1&b=2', NULL), (5, 'https://example.org/menu', NULL);
INSERT INTO moz_bookmarks (id, type, fk, parent, position, title, dateAdded, lastModified, guid)
VALUES
  (1, 2, NULL, 0, 0, '', 1500000000000000, 1500000000000000, 'root________'),
  (2, 2, NULL, 1, 0, 'menu', 1500000000000000, 1500000100000000, 'menu________'),
  (3, 2, NULL, 1, 1, 'toolbar', 1500000000000000, 1500000200000000, 'toolbar_____'),
  (4, 2, NULL, 1, 2, 'tags', 1500000000000000, 1500000000000000, 'tags________'),
  (5, 2, NULL, 1, 3, 'unfiled', 1500000000000000, 1500000000000000, 'unfiled_____'),
  (6, 2, NULL, 1, 4, 'mobile', 1500000000000000, 1500000000000000, 'mobile______'),
  (10, 3, NULL, 3, 0, NULL, 1600000000000000, 1600000000000000, 'separator010'),
  (11, 1, 1, 3, 1, 'AC/DC', 1600000001000000, 1600000002500000, 'bookmark0011'),
  (12, 1, 2, 3, 2, NULL, 1600000003000000, 1600000003000000, 'bookmark0012'),
  (13, 1, 3, 3, 3, 'Make it red', 1600000004000000, 1600000005000000, 'bookmark0013'),
  (14, 2, NULL, 3, 4, 'Recipes', 1600000006000000, 1600000007000000, 'folder000014'),
  (15, 1, 4, 14, 0, 'Café & <Crème>', 1600000008000000, 1600000009000000, 'bookmark0015'),
  (16, 3, NULL, 3, 5, NULL, 1600000010000000, 1600000010000000, 'separator016'),
  (17, 2, NULL, 3, 6, 'Recipes', 1600000011000000, 1600000012000000, 'folder000017'),
  (18, 1, 5, 2, 0, 'In the menu', 1600000013000000, 0, 'bookmark0018'),
  (19, 2, NULL, 4, 0, 'a tag', 1600000014000000, 1600000014000000, 'tagfolder019'),
  (20, 1, 1, 19, 0, NULL, 1600000015000000, 1600000015000000, 'tagentry0020');
)sql";

constexpr char kPlacesFields[] =
    "folder [Bookmarks Menu] added 1500000000 modified 1500000100\n"
    "  bookmark [In the menu] <https://example.org/menu> added 1600000013 modified -\n"
    "folder [Bookmarks Toolbar] added 1500000000 modified 1500000200 toolbar\n"
    "  separator\n"
    "  bookmark [AC/DC] <https://acdc.example/> added 1600000001 modified 1600000002\n"
    "  bookmark [] <https://example.com/x> added 1600000003 modified 1600000003\n"
    "  bookmark [Make it red] <javascript:void(document.body.style.background=\"red\")> "
    "added 1600000004 modified 1600000005\n"
    "  folder [Recipes] added 1600000006 modified 1600000007\n"
    "    bookmark [Café & <Crème>] <https://example.net/caf%C3%A9?a=1&b=2> added 1600000008 "
    "modified 1600000009\n"
    "  separator\n"
    "  folder [Recipes] added 1600000011 modified 1600000012\n";

TEST(BookmarkExport, AFirefoxDatabaseKeepsEveryFieldThroughOneExport) {
  TempFolder folder;
  const std::string path = folder.path() + "/places.sqlite";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int result = sqlite3_exec(db, kPlaces, nullptr, nullptr, &error);
    EXPECT_EQ(result, SQLITE_OK) << (error != nullptr ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  BookmarkTree tree;
  const Status status = ReadPlacesDatabase(path, path, tree);
  ASSERT_TRUE(status.ok()) << status.message();
  ASSERT_EQ(Entries(tree), kPlacesFields);

  const std::string exported = Export(std::move(tree));
  EXPECT_EQ(Entries(ReadNetscape(exported)), kPlacesFields) << exported;
}

// A bookmarklet is kept in the bookmark file but never followed from a page:
// each layout shows its title unlinked, and the rest as ever.
TEST(BookmarkExport, ABookmarkletIsNeverALinkInAPage) {
  FakeFileSystem fs;
  fs.AddFile("/in/bookmarks.html", kEverything);
  fs.AddFolder("/out");
  for (const bool tables : {false, true}) {
    SCOPED_TRACE(tables ? "table layout" : "classic page");
    std::unique_ptr<TreeSource> source;
    ASSERT_TRUE(OpenBookmarkFile(fs, "/in/bookmarks.html", source).ok());
    Fields fields;
    fields.start_path = "/in/bookmarks.html";
    fields.out_filename = "/out/page.html";
    fields.tables = tables;
    BuildControl control;
    control.source = source.get();
    WalkCounts counts;
    const Status status = BuildPages(fields, std::tm{}, fs, counts, control);
    ASSERT_TRUE(status.ok()) << status.message();
    const std::string& page = fs.written["/out/page.html"];
    EXPECT_NE(page.find("Make it red"), std::string::npos) << page;
    EXPECT_NE(page.find("https://after.example/"), std::string::npos) << page;
    EXPECT_EQ(page.find("javascript"), std::string::npos) << page;
  }
}

}  // namespace
}  // namespace sylvadex
