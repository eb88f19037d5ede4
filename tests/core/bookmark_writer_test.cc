// The bookmark file of a tree: its exact text for a small tree of awkward
// names, what a failed build leaves, and the file as a browser reads it.

#include "pages/bookmark_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/native_file_system.h"
#include "tests/core/fake_file_system.h"
#include "tests/core/rendered_document.h"
#include "tests/core/temp_folder.h"

namespace sylvadex {
namespace {

using testing::FakeFileSystem;
using testing::TempFolder;

constexpr std::int64_t kSecond = 1000000000;

// Nested folders, one with nothing but a picture and one with nothing at
// all; shortcuts named with markup characters, in UTF-8 and in
// windows-1252; a shortcut with two addresses and one whose script
// addresses must go; ordinary files and pictures, which have no address.
FakeFileSystem AwkwardTree() {
  FakeFileSystem fs;
  fs.AddFile("/Links/a.txt", "text")
      .AddFile("/Links/Photo.jpg")
      .AddFile("/Links/Fish & <Chips> \"Best\".url",
               "[InternetShortcut]\r\nURL=https://example.org/?a=1&b=\"2\"\r\n")
      .AddFile("/Links/Caf\xC3\xA9 \xE2\x98\x95.url", "URL=https://example.org/caf\xC3\xA9\r\n")
      .AddFile("/Links/Old \xE9t\xE9.url", "URL=http://old.example/\r\n")
      .AddFile("/Links/Two.url", "URL=https://one.example/\r\nURL=https://two.example/\r\n")
      .AddFile("/Links/Sneaky.url",
               "URL=javascript:alert(1)\r\nURL= JaVa\tScript:alert(2)\r\n"
               "URL=https://safe.example/\r\n")
      .AddFile("/Links/News & <Views>/Daily.url", "URL=https://daily.example/\r\n")
      .AddFile("/Links/News & <Views>/Deep/Inner.url", "URL=https://inner.example/\r\n")
      .AddFile("/Links/Pictures/sea.gif")
      .AddFolder("/Links/Empty");
  fs.modified["/Links/Two.url"] = 1600000000 * kSecond;
  fs.modified["/Links/Old \xE9t\xE9.url"] = -kSecond / 2;  // before 1970: whole seconds down
  fs.modified["/Links/News & <Views>"] = 1700000000 * kSecond + kSecond - 1;
  fs.modified["/Links/News & <Views>/Daily.url"] = 1650000000 * kSecond;
  return fs;
}

constexpr char kAwkwardBookmarks[] =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
    "<!-- This is an automatically generated file.\n"
    "     It will be read and overwritten.\n"
    "     DO NOT EDIT! -->\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
    "<TITLE>Links &amp; &lt;More&gt;</TITLE>\n"
    "<H1>Links &amp; &lt;More&gt;</H1>\n"
    "<DL><p>\n"
    "    <DT><A HREF=\"https://example.org/caf\xC3\xA9\" ADD_DATE=\"0\">"
    "Caf\xC3\xA9 \xE2\x98\x95</A>\n"
    "    <DT><A HREF=\"https://example.org/?a=1&amp;b=&quot;2&quot;\" ADD_DATE=\"0\">"
    "Fish &amp; &lt;Chips&gt; &quot;Best&quot;</A>\n"
    "    <DT><A HREF=\"http://old.example/\" ADD_DATE=\"-1\">Old \xC3\xA9t\xC3\xA9</A>\n"
    "    <DT><A HREF=\"https://safe.example/\" ADD_DATE=\"0\">Sneaky</A>\n"
    "    <DT><A HREF=\"https://one.example/\" ADD_DATE=\"1600000000\">Two</A>\n"
    "    <DT><A HREF=\"https://two.example/\" ADD_DATE=\"1600000000\">Two</A>\n"
    "    <DT><H3 ADD_DATE=\"0\" LAST_MODIFIED=\"0\">Empty</H3>\n"
    "    <DL><p>\n"
    "    </DL><p>\n"
    "    <DT><H3 ADD_DATE=\"1700000000\" LAST_MODIFIED=\"1700000000\">"
    "News &amp; &lt;Views&gt;</H3>\n"
    "    <DL><p>\n"
    "        <DT><A HREF=\"https://daily.example/\" ADD_DATE=\"1650000000\">Daily</A>\n"
    "        <DT><H3 ADD_DATE=\"0\" LAST_MODIFIED=\"0\">Deep</H3>\n"
    "        <DL><p>\n"
    "            <DT><A HREF=\"https://inner.example/\" ADD_DATE=\"0\">Inner</A>\n"
    "        </DL><p>\n"
    "    </DL><p>\n"
    "    <DT><H3 ADD_DATE=\"0\" LAST_MODIFIED=\"0\">Pictures</H3>\n"
    "    <DL><p>\n"
    "    </DL><p>\n"
    "</DL><p>\n";

Fields BookmarkFields(const std::string& start, const std::string& out) {
  Fields fields;
  fields.title = "Links & <More>";
  fields.start_path = start;
  fields.out_filename = out;
  // Neither applies to a bookmark file.
  fields.tables = true;
  fields.paginate = true;
  return fields;
}

TEST(BookmarkWriter, WritesTheTreesShortcutsAsNestedBookmarkFolders) {
  FakeFileSystem fs = AwkwardTree();
  // An earlier bookmark file inside the tree is the build's own, not a file of the tree.
  fs.AddFile("/Links/links.bookmarks.html", "old bookmarks");
  WalkCounts counts;
  BookmarkCounts bookmarks;
  const Status status = BuildBookmarks(BookmarkFields("/Links", "/Links/links.bookmarks.html"), fs,
                                       counts, BuildControl{}, &bookmarks);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(fs.written["/Links/links.bookmarks.html"], kAwkwardBookmarks);
  EXPECT_EQ(bookmarks.folders, 4u);
  EXPECT_EQ(bookmarks.links, 8u);
  EXPECT_EQ(bookmarks.not_shortcuts, 3u);
  EXPECT_EQ(bookmarks.script_addresses, 2u);
  EXPECT_EQ(counts.warnings,
            std::vector<std::string>(2,
                                     "An address in '/Links/Sneaky.url' would run script "
                                     "(javascript:) and is left out of the bookmarks."));
}

TEST(BookmarkWriter, TheEmptyTitleIsBookmarksAndTheExcludedFolderIsLeftOut) {
  FakeFileSystem fs = AwkwardTree();
  Fields fields = BookmarkFields("/Links", "/out/b.bookmarks.html");
  fields.title.clear();
  fields.exclude = "news & <VIEWS>";
  WalkCounts counts;
  BookmarkCounts bookmarks;
  ASSERT_TRUE(BuildBookmarks(fields, fs, counts, BuildControl{}, &bookmarks).ok());
  const std::string& text = fs.written["/out/b.bookmarks.html"];
  EXPECT_NE(text.find("<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n"), std::string::npos);
  EXPECT_EQ(text.find("News"), std::string::npos);
  EXPECT_EQ(text.find("daily.example"), std::string::npos);
  EXPECT_EQ(bookmarks.folders, 2u);
  EXPECT_EQ(bookmarks.links, 6u);
}

TEST(BookmarkWriter, AFailedOrCancelledBuildLeavesTheOldFile) {
  std::atomic<bool> cancelled{true};
  struct Case {
    const char* what;
    const char* start;
    const char* unreadable;  // a path made unreadable, or null
    bool strict;
    const std::atomic<bool>* cancel;
    const char* message;
  };
  const Case cases[] = {
      {"missing start", "/Gone", nullptr, false, nullptr,
       "Cannot read the folder '/Gone': No such file or directory."},
      {"strict", "/Links", "/Links/News & <Views>/Daily.url", true, nullptr,
       "Cannot read the file '/Links/News & <Views>/Daily.url': Permission denied."},
      {"cancelled", "/Links", nullptr, false, &cancelled, kCancelledMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFileSystem fs = AwkwardTree();
    fs.written["/out/b.bookmarks.html"] = "old bookmarks";
    if (c.unreadable != nullptr) fs.Fail(c.unreadable, EACCES);
    BuildControl control;
    control.strict = c.strict;
    control.cancel = c.cancel;
    WalkCounts counts;
    EXPECT_EQ(BuildBookmarks(BookmarkFields(c.start, "/out/b.bookmarks.html"), fs, counts, control)
                  .message(),
              c.message);
    EXPECT_EQ(fs.written["/out/b.bookmarks.html"], "old bookmarks");
  }
}

TEST(BookmarkWriter, OnlyNamesEndingInBookmarksHtmlAskForABookmarkFile) {
  for (const char* name : {"a.bookmarks.html", "/w/My Links.Bookmarks.HTML", ".bookmarks.html"}) {
    EXPECT_TRUE(IsBookmarkFileName(name)) << name;
  }
  for (const char* name : {"bookmarks.html", "a.bookmarks.htm", "a.bookmarks.html.bak",
                           "a_bookmarks.html", "/w/x.bookmarks.html/page.html", ""}) {
    EXPECT_FALSE(IsBookmarkFileName(name)) << name;
  }
}

// The bookmarks of a rendered bookmark file, in document order, as
// "Folder/Subfolder | text | address": the folders of a link are the H3
// headings of the DT elements it is inside.
std::vector<std::string> BookmarksIn(const std::string& document) {
  struct Open {
    std::string tag;
    std::string heading;  // of a DT: its H3's text
  };
  static const std::regex tag_pattern(R"re(<(/?)([a-zA-Z0-9]+)([^>]*)>)re");
  static const std::regex href_pattern(R"re(\bhref="([^"]*)")re");
  static const std::vector<std::string> kVoid = {"meta", "br", "img", "hr", "link", "input"};
  std::vector<Open> open;
  std::vector<std::string> bookmarks;
  std::string text, href;
  std::size_t after_last_tag = 0;
  for (auto it = std::sregex_iterator(document.begin(), document.end(), tag_pattern);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& tag = *it;
    const auto at = static_cast<std::size_t>(tag.position());
    text += document.substr(after_last_tag, at - after_last_tag);
    after_last_tag = static_cast<std::size_t>(tag.position() + tag.length());
    const std::string name = tag[2];
    if (tag[1].length() == 0) {
      if (name == "h3" || name == "a") text.clear();
      if (name == "a") {
        std::smatch found;
        const std::string attributes = tag[3];
        href = std::regex_search(attributes, found, href_pattern) ? testing::Unescaped(found[1])
                                                                  : "(none)";
      }
      if (std::find(kVoid.begin(), kVoid.end(), name) == kVoid.end()) open.push_back({name, ""});
      continue;
    }
    if (name == "h3") {
      for (auto dt = open.rbegin(); dt != open.rend(); ++dt) {
        if (dt->tag != "dt") continue;
        dt->heading = testing::Unescaped(text);
        break;
      }
    } else if (name == "a") {
      std::string folders;
      for (const Open& element : open) {
        if (element.tag != "dt" || element.heading.empty()) continue;
        folders += (folders.empty() ? "" : "/") + element.heading;
      }
      bookmarks.push_back(folders + " | " + testing::Unescaped(text) + " | " + href);
    }
    while (!open.empty()) {
      const bool match = open.back().tag == name;
      open.pop_back();
      if (match) break;
    }
  }
  return bookmarks;
}

TEST(BookmarkFile, ABrowserReadsTheFoldersAndLinksAndNoMarkupFromNames) {
  TempFolder folder;
  const std::string tree = folder.MakeFolder("Links");
  folder.Write("Links/Fish & <Chips> \"Best\".url", "URL=https://example.org/?a=1&b=\"2\"\r\n");
  folder.Write("Links/Caf\xC3\xA9 \xE2\x98\x95.url", "URL=https://example.org/caf\xC3\xA9\r\n");
  folder.Write("Links/Old \xE9t\xE9.url", "URL=http://old.example/\r\n");
  folder.Write("Links/Two.url", "URL=https://one.example/\r\nURL=https://two.example/\r\n");
  folder.Write("Links/x\"><img src=y>.url",
               "URL=javascript:alert(1)\r\nURL=https://safe.example/\"onmouseover=\"alert(2)\r\n");
  folder.Write("Links/notes.txt", "notes");
  folder.Write("Links/photo.jpg", "not really");
  folder.Write("Links/News & <Views>/Daily.url", "URL=https://daily.example/\r\n");
  folder.Write("Links/News & <Views>/Deep/Inner.url", "URL=https://inner.example/\r\n");
  folder.Write("Links/Pictures/sea.gif");
  folder.Write("Links/Zoo/Zebra.url", "URL=https://zebra.example/\r\n");
  const std::string out = folder.path() + "/links.bookmarks.html";

  NativeFileSystem native;
  WalkCounts counts;
  BookmarkCounts bookmarks;
  ASSERT_TRUE(
      BuildBookmarks(BookmarkFields(tree, out), native, counts, BuildControl{}, &bookmarks).ok());
  EXPECT_EQ(bookmarks.links, 9u);
  EXPECT_EQ(bookmarks.script_addresses, 1u);

  const std::string document = testing::RenderedDocument(out);
  if (!testing::HaveChromium()) GTEST_SKIP() << "no chromium to read the bookmark file";
  ASSERT_NE(document, "") << "chromium did not load the bookmark file";
  EXPECT_EQ(BookmarksIn(document),
            (std::vector<std::string>{
                " | Caf\xC3\xA9 \xE2\x98\x95 | https://example.org/caf\xC3\xA9",
                " | Fish & <Chips> \"Best\" | https://example.org/?a=1&b=\"2\"",
                " | Old \xC3\xA9t\xC3\xA9 | http://old.example/",
                " | Two | https://one.example/",
                " | Two | https://two.example/",
                " | x\"><img src=y> | "
                "https://safe.example/\"onmouseover=\"alert(2)",
                "News & <Views> | Daily | https://daily.example/",
                "News & <Views>/Deep | Inner | https://inner.example/",
                "Zoo | Zebra | https://zebra.example/",
            }));
  // Names and addresses stayed text: no element came from them, and the
  // script address is not in the file at all.
  EXPECT_EQ(document.find("<img"), std::string::npos);
  EXPECT_EQ(document.find("onmouseover=\""), std::string::npos);
  EXPECT_EQ(document.find("javascript:"), std::string::npos);
  EXPECT_NE(document.find(">Pictures</h3>"), std::string::npos);
  EXPECT_NE(document.find("<title>Links &amp; &lt;More&gt;</title>"), std::string::npos);
}

}  // namespace
}  // namespace sylvadex
