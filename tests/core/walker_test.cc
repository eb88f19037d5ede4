#include "walk/walker.h"
#include "pages/classic_layout.h"

#include <iterator>

#include <gtest/gtest.h>

#include "walk/folder_prefetcher.h"
#include "core/text.h"
#include "tests/core/fake_file_system.h"
#ifdef SYLVADEX_HAS_PLIST
#include "tests/core/property_lists.h"
#endif

namespace sylvadex {
namespace {

using testing::FakeFileSystem;

// The example folder: files of each kind, a subfolder and one to exclude.
FakeFileSystem ExampleTree() {
  FakeFileSystem fs;
  fs.AddFile("/Fav/a.txt")
      .AddFile("/Fav/Pic.GIF")
      .AddFile("/Fav/Site.url", "[InternetShortcut]\r\nURL=http://example.org/\r\n")
      .AddFile("/Fav/Sub/b.htm")
      .AddFile("/Fav/skip/c.txt");
  return fs;
}

std::string Walk(FakeFileSystem& fs, const std::string& path, WalkOptions options,
                 WalkCounts* counts_out = nullptr) {
  std::string out;
  WalkCounts counts;
  const Status status = WalkDirectory(path, options, fs, out, counts);
  EXPECT_TRUE(status.ok()) << status.message();
  if (counts_out) *counts_out = counts;
  return out;
}

TEST(WalkDirectory, WritesTheExampleSectionsByteForByte) {
  FakeFileSystem fs = ExampleTree();
  WalkCounts counts;
  EXPECT_EQ(Walk(fs, "/Fav", {"skip", false}, &counts),
            "\t<H3>Fav</H3>\r\n"
            "\t<UL>\r\n"
            "<LI><A HREF = \"a.txt\">a.txt</a></LI>\r\n"
            "<LI><IMG SRC=\"Pic.GIF\"><BR>Pic.GIF</LI>\r\n"
            "<LI><A HREF = \"http://example.org/\">Site</a></LI>\r\n"
            "\t<H3>Sub</H3>\r\n"
            "\t<UL>\r\n"
            "<LI><A HREF = \"b.htm\">b.htm</a></LI>\r\n"
            "\t</UL>\r\n"
            "\r\n"
            "\t</UL>\r\n"
            "\r\n");
  EXPECT_EQ(counts.folders, 2u);
  EXPECT_EQ(counts.links, 3u);
  EXPECT_EQ(counts.pictures, 1u);
}

TEST(WalkDirectory, LocalReferencesUseFileAddresses) {
  FakeFileSystem fs = ExampleTree();
  const std::string out = Walk(fs, "/Fav", {"skip", true});
  EXPECT_NE(out.find("<LI><A HREF = \"file:///Fav/a.txt\">a.txt</a></LI>"), std::string::npos);
  EXPECT_NE(out.find("<LI><IMG SRC=\"file:///Fav/Pic.GIF\"><BR>Pic.GIF</LI>"), std::string::npos);
  EXPECT_NE(out.find("<A HREF = \"http://example.org/\">Site</a>"), std::string::npos);
}

TEST(WalkDirectory, ClassifiesFilesByExtensionInAnyCase) {
  FakeFileSystem fs;
  fs.AddFile("/d/PHOTO.JPEG")
      .AddFile("/d/x.Jpg")
      .AddFile("/d/y.bmp")
      .AddFile("/d/x.png")
      .AddFile("/d/x")
      .AddFile("/d/Home.URL", "url=http://a/\r\n");
  EXPECT_EQ(Walk(fs, "/d", {}),
            "\t<H3>D</H3>\r\n\t<UL>\r\n"
            "<LI><A HREF = \"http://a/\">Home</a></LI>\r\n"
            "<LI><IMG SRC=\"PHOTO.JPEG\"><BR>PHOTO.JPEG</LI>\r\n"
            "<LI><A HREF = \"x\">x</a></LI>\r\n"
            "<LI><IMG SRC=\"x.Jpg\"><BR>x.Jpg</LI>\r\n"
            "<LI><A HREF = \"x.png\">x.png</a></LI>\r\n"
            "<LI><IMG SRC=\"y.bmp\"><BR>y.bmp</LI>\r\n"
            "\t</UL>\r\n\r\n");
}

TEST(WalkDirectory, SortsNamesWithoutRegardToCaseThenByBytes) {
  FakeFileSystem fs;
  // Bytes from 0x80 up ("\xC3\xA9" is "é") sort after every ASCII letter.
  fs.AddFile("/d/b")
      .AddFile("/d/B")
      .AddFile("/d/a")
      .AddFile("/d/_x")
      .AddFile("/d/C")
      .AddFile("/d/\xC3\xA9")
      .AddFile("/d/z")
      .AddFolder("/d/zeta")
      .AddFolder("/d/Alpha");
  const std::string out = Walk(fs, "/d", {});
  const char* order[] = {">a<", ">B<", ">b<", ">C<", ">z<", ">&#233;<", ">Alpha<", ">Zeta<"};
  std::size_t last = out.find(">_x<");
  for (const char* name : order) {
    const std::size_t at = out.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last) << name;
    last = at;
  }
}

TEST(WalkDirectory, ExcludesByNameAtEveryDepthWithoutRegardToCase) {
  FakeFileSystem fs;
  fs.AddFile("/top/a.txt")
      .AddFile("/top/deep/SKIP/x.txt")
      .AddFile("/top/deep/SKIP/more/y.txt")
      .Fail("/top/deep/SKIP", EACCES);  // never even listed
  const std::string out = Walk(fs, "/top", {"skip", false});
  EXPECT_NE(out.find("<H3>Deep</H3>"), std::string::npos);
  EXPECT_EQ(out.find("x.txt"), std::string::npos);
  EXPECT_EQ(out.find("y.txt"), std::string::npos);
  EXPECT_EQ(Walk(fs, "/top", {"TOP", false}), "");  // the start folder too
}

TEST(WalkDirectory, EmptyExcludeExcludesNothing) {
  FakeFileSystem fs;
  fs.AddFile("/a.txt");
  EXPECT_EQ(Walk(fs, "/", {}),
            "\t<H3></H3>\r\n\t<UL>\r\n<LI><A HREF = \"a.txt\">a.txt</a></LI>\r\n"
            "\t</UL>\r\n\r\n");
}

TEST(WalkDirectory, RootAndTrailingSeparatorsGiveCleanNamesAndPaths) {
  FakeFileSystem fs;
  fs.AddFile("/a.txt").AddFile("/home/ann/Fav/b.txt");
  EXPECT_NE(Walk(fs, "/", {"", true}).find("HREF = \"file:///a.txt\""), std::string::npos);
  EXPECT_NE(Walk(fs, "//", {"", true}).find("HREF = \"file:///a.txt\""), std::string::npos);
  const std::string out = Walk(fs, "/home/ann/Fav//", {"", true});
  EXPECT_EQ(out.rfind("\t<H3>Fav</H3>\r\n", 0), 0u);
  EXPECT_NE(out.find("HREF = \"file:///home/ann/Fav/b.txt\""), std::string::npos);
}

TEST(WalkDirectory, EmptyFolderGetsHeadingAndEmptyList) {
  FakeFileSystem fs;
  fs.AddFolder("/e");
  EXPECT_EQ(Walk(fs, "/e", {}), "\t<H3>E</H3>\r\n\t<UL>\r\n\t</UL>\r\n\r\n");
}

TEST(WalkDirectory, EscapesNamesAndShortcutContents) {
  FakeFileSystem fs;
  fs.AddFile("/d/a\"><script>alert(1)<\\script>.txt")
      .AddFile("/d/x#y 100%.txt")
      .AddFile("/d/caf\xC3\xA9.gif")
      .AddFile("/d/Tom & Jerry.url", "URL=http://a/?x=1&y=\"2\"<b>\r\n")
      .AddFolder("/d/<b>bold<\\b>");
  const std::string out = Walk(fs, "/d", {});
  EXPECT_NE(out.find("<LI><A HREF = \"a%22%3E%3Cscript%3Ealert(1)%3C%5Cscript%3E.txt\">"
                     "a&quot;&gt;&lt;script&gt;alert(1)&lt;\\script&gt;.txt</a></LI>"),
            std::string::npos);
  EXPECT_NE(out.find("<A HREF = \"x%23y%20100%25.txt\">x#y 100%.txt</a>"), std::string::npos);
  EXPECT_NE(out.find("<IMG SRC=\"caf%C3%A9.gif\"><BR>caf&#233;.gif"), std::string::npos);
  EXPECT_NE(
      out.find("<A HREF = \"http://a/?x=1&amp;y=&quot;2&quot;&lt;b&gt;\">Tom &amp; Jerry</a>"),
      std::string::npos);
  EXPECT_NE(out.find("<H3>&lt;b&gt;bold&lt;\\b&gt;</H3>"), std::string::npos);
  EXPECT_EQ(out.find("<script"), std::string::npos);
}

// A shortcut from someone else (a bookmark file, a shared folder) may hold an
// address that runs script in the page's own origin when clicked: it is
// listed by name but not linked, however the scheme is spelled.
TEST(WalkDirectory, ShortcutsThatWouldRunScriptAreListedButNotLinked) {
  struct Case {
    const char* file;
    const char* address;
    const char* item;
  };
  const Case cases[] = {
      {"/d/Js.url", "javascript:alert(document.cookie)", "<LI>Js</LI>\r\n"},
      {"/d/Mixed.url", "JaVaScRiPt:alert(1)", "<LI>Mixed</LI>\r\n"},
      {"/d/Spaced.url", "\x01 java\tscript:alert(1)", "<LI>Spaced</LI>\r\n"},
      {"/d/Vb.url", "vbscript:msgbox(1)", "<LI>Vb</LI>\r\n"},
      {"/d/Data.url", "data:text/html,<script>alert(1)</script>", "<LI>Data</LI>\r\n"},
      {"/d/Web.url", "http://example.org/?q=javascript",
       "<LI><A HREF = \"http://example.org/?q=javascript\">Web</a></LI>\r\n"},
      {"/d/Mail.url", "mailto:ann@example.org",
       "<LI><A HREF = \"mailto:ann@example.org\">Mail</a></LI>\r\n"},
  };
  FakeFileSystem fs;
  for (const Case& c : cases) fs.AddFile(c.file, std::string("URL=") + c.address + "\r\n");
  WalkCounts counts;
  const std::string out = Walk(fs, "/d", {}, &counts);
  for (const Case& c : cases) EXPECT_NE(out.find(c.item), std::string::npos) << c.file;
  EXPECT_EQ(out.find("script:"), std::string::npos);
  EXPECT_EQ(out.find("data:"), std::string::npos);
  EXPECT_EQ(counts.links, std::size(cases));
}

TEST(WalkDirectory, LinkBackIntoTheWalkIsLeftOut) {
  FakeFileSystem fs;
  fs.AddFile("/t/a/x.txt").AddLink("/t/a", "loop", "/t").AddLink("/t", "elsewhere", "/o");
  fs.AddFile("/o/y.txt");
  const std::string out = Walk(fs, "/t", {});
  EXPECT_EQ(out.find("<H3>Loop</H3>"), std::string::npos);
  EXPECT_NE(out.find("<H3>Elsewhere</H3>"), std::string::npos);  // a link elsewhere is walked
  EXPECT_NE(out.find("y.txt"), std::string::npos);
}

TEST(WalkDirectory, NoLimitOnFilesInAFolder) {
  FakeFileSystem fs;
  for (int i = 0; i < 40000; ++i) fs.AddFile("/big/f" + std::to_string(i));
  WalkCounts counts;
  Walk(fs, "/big", {}, &counts);
  EXPECT_EQ(counts.links, 40000u);
}

// A tree of nested folders, each with files of every kind.
FakeFileSystem BushyTree(int breadth, int depth) {
  FakeFileSystem fs;
  std::vector<std::string> level{"/bush"};
  for (int d = 0; d < depth; ++d) {
    std::vector<std::string> next;
    for (const std::string& folder : level) {
      fs.AddFile(folder + "/note.txt").AddFile(folder + "/pic.jpg");
      fs.AddFile(folder + "/Link.url", "URL=http://" + std::to_string(next.size()) + "/\r\n");
      for (int b = 0; b < breadth; ++b) next.push_back(folder + "/f" + std::to_string(b));
    }
    for (const std::string& folder : next) fs.AddFolder(folder);
    level = std::move(next);
  }
  return fs;
}

TEST(WalkDirectory, ReadingAheadGivesTheSamePageAndTheSameFirstError) {
  FakeFileSystem fs = BushyTree(4, 4);
  WalkCounts one_thread_counts;
  const std::string one_thread = Walk(fs, "/bush", {"f3", false, 1}, &one_thread_counts);
  EXPECT_EQ(one_thread_counts.folders, 1u + 3 + 9 + 27 + 81);
  for (unsigned threads : {0u, 2u, 8u}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(Walk(fs, "/bush", {"f3", false, threads}), one_thread);
  }

  // Of two failures, a strict walk reports the one it meets first; any
  // other walk leaves both out and lists them in page order.
  fs.Fail("/bush/f2/f1", EACCES).Fail("/bush/f1/f0/Link.url", EIO);
  for (unsigned threads : {1u, 0u, 8u}) {
    SCOPED_TRACE(threads);
    std::string out;
    WalkCounts counts;
    EXPECT_EQ(WalkDirectory("/bush", {"", false, threads, true}, fs, out, counts).message(),
              "Cannot read the file '/bush/f1/f0/Link.url': Input/output error.");
    out.clear();
    counts = {};
    ASSERT_TRUE(WalkDirectory("/bush", {"", false, threads}, fs, out, counts).ok());
    EXPECT_EQ(counts.left_out,
              (std::vector<std::string>{
                  "Cannot read the file '/bush/f1/f0/Link.url': Input/output error.",
                  "Cannot read the folder '/bush/f2/f1': Permission denied."}));
    EXPECT_EQ(counts.folders, 1u + 4 + 16 + 64 + 256 - (1 + 4 + 16));  // f2/f1 and below
  }
}

TEST(WalkDirectory, WhatCannotBeReadIsLeftOutAndNamedWithItsReason) {
  struct Case {
    const char* failing;
    int error;
    const char* message;
  } cases[] = {
      {"/t/sub", EACCES, "Cannot read the folder '/t/sub': Permission denied."},
      {"/t/s.url", EACCES, "Cannot read the file '/t/s.url': Permission denied."},
      {"/t/s.url", ENOENT, "Cannot read the file '/t/s.url': No such file or directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    FakeFileSystem fs;
    fs.AddFile("/t/s.url", "URL=http://s/")
        .AddFile("/t/a.txt")
        .AddFile("/t/sub/f.txt")
        .AddFile("/t/sub2/g.txt")
        .Fail(c.failing, c.error);
    std::string out;
    WalkCounts counts;
    ASSERT_TRUE(WalkDirectory("/t", {}, fs, out, counts).ok());
    EXPECT_EQ(counts.left_out, std::vector<std::string>{c.message});
    // The rest of the tree is still there; the failed entry leaves no trace.
    EXPECT_NE(out.find("a.txt"), std::string::npos);
    EXPECT_NE(out.find("g.txt"), std::string::npos);
    EXPECT_EQ(out.find(FileNamePart(c.failing) == "sub" ? "<H3>Sub</H3>" : "http://s/"),
              std::string::npos);

    // A strict walk stops at it instead.
    out.clear();
    counts = {};
    WalkOptions strict;
    strict.strict = true;
    EXPECT_EQ(WalkDirectory("/t", strict, fs, out, counts).message(), c.message);
  }

  // The start folder itself, and no start folder, always fail.
  FakeFileSystem fs;
  fs.AddFolder("/t").Fail("/t", ENOENT);
  std::string out;
  WalkCounts counts;
  EXPECT_EQ(WalkDirectory("/t", {}, fs, out, counts).message(),
            "Cannot read the folder '/t': No such file or directory.");
  EXPECT_EQ(WalkDirectory("", {}, fs, out, counts).message(),
            "No directory tree to convert was given.");
}

TEST(WalkDirectory, AShortcutIsReadOnlyUpToItsLimit) {
  // The address on the line the limit cuts is not taken; those before are.
  std::string text = "URL=http://first/\r\n";
  text += std::string(kMaxShortcutSize - text.size() - 10, 'x') + "\r\nURL=http://cut/\r\n";
  FakeFileSystem fs;
  fs.AddFile("/d/Big.url", text)
      .AddFile("/d/Exact.url", std::string(kMaxShortcutSize - 13, ' ') + "\nURL=http://e");
  const std::string out = Walk(fs, "/d", {});
  EXPECT_NE(out.find("http://first/"), std::string::npos);
  EXPECT_EQ(out.find("http://cut"), std::string::npos);
  EXPECT_NE(out.find("\"http://e\">Exact"), std::string::npos);  // ends right at the limit
}

// Shortcut files of every kind, the property lists among them written with
// libplist (a build without it reads none).
#ifdef SYLVADEX_HAS_PLIST

// A file as a walk reports it.
struct SeenItem {
  ItemKind kind;
  std::string name;
  std::string title;
  std::vector<std::string> addresses;
  bool operator==(const SeenItem&) const = default;
};

void PrintTo(const SeenItem& item, std::ostream* os) {
  *os << "{" << static_cast<int>(item.kind) << ", " << item.name << ", '" << item.title << "', "
      << ::testing::PrintToString(item.addresses) << "}";
}

// Keeps what a walk reports of the start folder and its files.
class RecordingSink : public WalkSink {
 public:
  Status BeginFolder(const FolderEvent& folder) override {
    if (folder.depth == 0) start = folder;
    return Status::Ok();
  }
  Status Item(const ItemEvent& item) override {
    items.push_back({item.kind, item.name, item.title, item.addresses});
    return Status::Ok();
  }
  Status EndFolder() override { return Status::Ok(); }

  FolderEvent start;
  std::vector<SeenItem> items;
};

TEST(Walk, ShortcutFilesOfEveryKindGiveTheirLinksOrAreReportedAsEmpty) {
  const std::string link = "[Desktop Entry]\nType=Link\n";
  FakeFileSystem fs;
  fs.AddFile("/d/App.desktop", "[Desktop Entry]\nType=Application\nURL=http://app/\n")
      .AddFile("/d/Bin.WEBLOC", testing::BinaryText(testing::Webloc("http://bin/")))
      .AddFile("/d/Dead.desktop", link + "Name=Dead\n")
      .AddFile("/d/Empty.url", "[InternetShortcut]\r\nIconIndex=0\r\n")
      .AddFile("/d/French.desktop", link + "Name[fr]=Le site\nURL=http://fr/\n")
      .AddFile("/d/Junk.webloc", std::string("\0\x01<plist>\xFF", 10))
      .AddFile("/d/Locked.desktop", link + "URL=http://locked/\n")
      .AddFile("/d/Mac.webloc", testing::XmlText(testing::Webloc("http://mac/")))
      .AddFile("/d/Named.desktop", link + "Name=My\\sSite & more\nURL=http://named/\n")
      .AddFile("/d/notes.txt")
      .AddFile("/d/NoType.desktop", "[Desktop Entry]\nURL=http://notype/\n")
      .AddFile("/d/Old.inetloc", testing::XmlText(testing::Webloc("news:comp.lang.c")))
      .AddFile("/d/Site.url", "URL=http://url/\r\n")
      .AddFile("/d/Wrong.webloc",
               testing::XmlText(testing::Dictionary({{"URL", plist_new_uint(5)}})))
      .Fail("/d/Locked.desktop", EACCES);

  const std::vector<SeenItem> expected_items = {
      {ItemKind::kFile, "App.desktop", "", {}},
      {ItemKind::kShortcut, "Bin.WEBLOC", "", {"http://bin/"}},
      {ItemKind::kShortcut, "French.desktop", "", {"http://fr/"}},
      {ItemKind::kShortcut, "Mac.webloc", "", {"http://mac/"}},
      {ItemKind::kShortcut, "Named.desktop", "My Site & more", {"http://named/"}},
      {ItemKind::kFile, "notes.txt", "", {}},
      {ItemKind::kFile, "NoType.desktop", "", {}},
      {ItemKind::kShortcut, "Old.inetloc", "", {"news:comp.lang.c"}},
      {ItemKind::kShortcut, "Site.url", "", {"http://url/"}},
  };
  const std::vector<std::string> expected_left_out = {
      "The shortcut '/d/Dead.desktop' holds no address.",
      "The shortcut '/d/Empty.url' holds no address.",
      "The shortcut '/d/Junk.webloc' holds no address.",
      "Cannot read the file '/d/Locked.desktop': Permission denied.",
      "The shortcut '/d/Wrong.webloc' holds no address.",
  };
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    WalkOptions options;
    options.threads = threads;
    RecordingSink sink;
    WalkCounts counts;
    ASSERT_TRUE(Walk("/d", options, fs, sink, counts).ok());
    EXPECT_EQ(sink.items, expected_items);
    EXPECT_EQ(counts.left_out, expected_left_out);
    EXPECT_EQ(counts.links, 9u);
    // Desktop entries that are not links count as files.
    EXPECT_EQ(sink.start.files, 3u);
    EXPECT_EQ(sink.start.shortcuts, 11u);

    // A strict walk stops at the first.
    options.strict = true;
    counts = {};
    EXPECT_EQ(Walk("/d", options, fs, sink, counts).message(), expected_left_out.front());
  }
}

TEST(Walk, ShortcutsOfEveryKindAreReadOnlyUpToTheLimit) {
  const std::string xml = testing::XmlText(testing::Webloc("http://mac/"));
  // A comment before the list brings it to `size` bytes.
  const auto webloc_of_size = [&](std::size_t size) {
    return "<!--" + std::string(size - xml.size() - 7, 'x') + "-->" + xml;
  };
  const std::string link = "[Desktop Entry]\nType=Link\n";
  // A comment line brings the text to `size` bytes before its URL line.
  const auto desktop_with_url_at = [&](std::size_t size, const std::string& url_line) {
    return link + "#" + std::string(size - link.size() - 2, 'x') + "\n" + url_line;
  };
  const std::size_t limit = kMaxShortcutSize;
  struct Case {
    const char* file;
    std::string text;
    std::vector<std::string> addresses;  // none: left out
  } cases[] = {
      {"Exact.webloc", webloc_of_size(limit), {"http://mac/"}},
      {"Over.webloc", webloc_of_size(limit + 1), {}},
      {"Exact.desktop", desktop_with_url_at(limit - 12, "URL=http://e"), {"http://e"}},
      {"Cut.desktop", desktop_with_url_at(limit - 12, "URL=http://e/"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    FakeFileSystem fs;
    fs.AddFile(std::string("/d/") + c.file, c.text);
    RecordingSink sink;
    WalkCounts counts;
    ASSERT_TRUE(Walk("/d", {}, fs, sink, counts).ok());
    if (c.addresses.empty()) {
      EXPECT_TRUE(sink.items.empty());
      EXPECT_EQ(counts.left_out, std::vector<std::string>{std::string("The shortcut '/d/") +
                                                          c.file + "' holds no address."});
    } else {
      EXPECT_EQ(sink.items,
                (std::vector<SeenItem>{{ItemKind::kShortcut, c.file, "", c.addresses}}));
      EXPECT_TRUE(counts.left_out.empty());
    }
  }
}

#endif  // SYLVADEX_HAS_PLIST

TEST(WalkDirectory, FoldersOnOtherDevicesWithTheSameInodeAreWalked) {
  // A disk mounted inside the tree has its root at the same inode number as
  // the disk around it: only device and inode together identify a folder.
  FakeFileSystem fs;
  fs.AddFile("/root/a.txt").AddFile("/root/usb/photo.txt").AddLink("/root/usb", "back", "/root");
  fs.SetFolderId("/root", {1, 2}).SetFolderId("/root/usb", {7, 2});
  const std::string out = Walk(fs, "/root", {});
  EXPECT_NE(out.find("<H3>Usb</H3>"), std::string::npos);
  EXPECT_NE(out.find("photo.txt"), std::string::npos);
  EXPECT_EQ(out.find("<H3>Back</H3>"), std::string::npos);  // still a loop
}

TEST(WalkDirectory, LocalAddressesOfARelativeStartAreAbsolute) {
  FakeFileSystem fs;
  fs.current_folder = "/home/ann";
  fs.AddFile("Docs/a.txt").AddFile("Docs/Sub/b.gif");
  const std::string out = Walk(fs, "Docs", {"", true});
  EXPECT_NE(out.find("HREF = \"file:///home/ann/Docs/a.txt\""), std::string::npos);
  EXPECT_NE(out.find("SRC=\"file:///home/ann/Docs/Sub/b.gif\""), std::string::npos);
  EXPECT_EQ(out.find("file://Docs"), std::string::npos);
}

}  // namespace
}  // namespace sylvadex
