#include "pages/table_layout.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/core/temp_folder.h"

namespace sylvadex {
namespace {

constexpr std::int64_t kBillion = 1000000000;

std::tm ExampleTime() {
  std::tm when{};
  when.tm_year = 1997 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 20;
  when.tm_hour = 10;
  when.tm_min = 35;
  when.tm_wday = 4;
  return when;
}

FolderEvent Folder(std::string path, std::size_t files = 0, std::size_t pictures = 0,
                   std::size_t shortcuts = 0, std::size_t subfolders = 0) {
  FolderEvent folder;
  folder.name = path.substr(path.rfind('/') + 1);
  folder.absolute_path = path;
  folder.path = std::move(path);
  folder.files = files;
  folder.pictures = pictures;
  folder.shortcuts = shortcuts;
  folder.subfolders = subfolders;
  return folder;
}

FolderEvent Continued(std::string path) {
  FolderEvent folder = Folder(std::move(path));
  folder.continued = true;
  return folder;
}

ItemEvent File(std::string absolute_path) {
  ItemEvent item;
  item.kind = ItemKind::kFile;
  item.name = absolute_path.substr(absolute_path.rfind('/') + 1);
  item.path = absolute_path;
  item.absolute_path = std::move(absolute_path);
  return item;
}

ItemEvent FileWithDetails(std::string absolute_path, std::uint64_t size, std::int64_t modified) {
  ItemEvent item = File(std::move(absolute_path));
  item.has_details = true;
  item.size = size;
  item.modified = modified;
  return item;
}

ItemEvent Picture(std::string absolute_path, std::string thumbnail = "", int width = 0,
                  int height = 0) {
  ItemEvent item = File(std::move(absolute_path));
  item.kind = ItemKind::kPicture;
  if (!thumbnail.empty()) item.thumbnail = Thumbnail{std::move(thumbnail), width, height, {}};
  return item;
}

ItemEvent Shortcut(std::string absolute_path, std::vector<std::string> addresses) {
  ItemEvent item = File(std::move(absolute_path));
  item.kind = ItemKind::kShortcut;
  item.addresses = std::move(addresses);
  return item;
}

// One layout and its body buffer, fed events by hand.
struct Page {
  explicit Page(Fields fields = {}, std::string page_folder = "/w",
                std::string thumbnail_folder = "photos_files/",
                const LinkHealth* link_health = nullptr)
      : layout(fields, ExampleTime(), std::move(page_folder), std::move(thumbnail_folder), out,
               link_health) {}

  void Begin(const FolderEvent& folder) { ASSERT_TRUE(layout.Body().BeginFolder(folder).ok()); }
  void Add(const ItemEvent& item) { ASSERT_TRUE(layout.Body().Item(item).ok()); }
  void End() { ASSERT_TRUE(layout.Body().EndFolder().ok()); }
  // A folder holding just `item`, as the body writes it.
  std::string OneItem(const ItemEvent& item) {
    Begin(Folder("/w", 1));
    Add(item);
    End();
    return out;
  }

  std::string out;
  TableLayout layout;
};

TEST(TableLayout, NestsSectionsWithCountsTablesAndPictureGrids) {
  Page page;
  page.Begin(Folder("/w/Trip", 1, 2, 1, 2));
  page.Add(Picture("/w/Trip/beach.jpg", "t1.jpg", 240, 180));
  page.Add(File("/w/Trip/notes.txt"));
  page.Add(Shortcut("/w/Trip/Hotel.url", {"https://example.org/"}));
  page.Add(Picture("/w/Trip/sunset.gif"));  // no thumbnail: the picture itself
  page.Begin(Folder("/w/Trip/mIxEd CaSe", 1));
  page.Add(File("/w/Trip/mIxEd CaSe/a.txt"));
  page.End();
  page.Begin(Folder("/w/Trip/Empty"));
  page.End();
  page.End();

  const std::string table_head =
      "<div class=\"files\">\n<table>\n<thead><tr><th scope=\"col\">Name</th>"
      "<th scope=\"col\">Size</th><th scope=\"col\">Modified</th></tr></thead>\n<tbody>\n";
  EXPECT_EQ(
      page.out,
      "<details class=\"folder\" open>\n"
      "<summary><h2><span class=\"name\">Trip</span> <span class=\"counts\">1 file, 2 pictures, "
      "1 shortcut, 2 folders</span></h2></summary>\n" +
          table_head +
          "<tr><td><a href=\"Trip/notes.txt\">notes.txt</a></td>"
          "<td class=\"size\"></td><td class=\"modified\"></td></tr>\n"
          "<tr><td><a href=\"https://example.org/\">Hotel</a></td>"
          "<td class=\"host\" colspan=\"2\">example.org</td></tr>\n"
          "</tbody>\n</table>\n</div>\n"
          "<div class=\"pictures\">\n"
          "<figure><a href=\"Trip/beach.jpg\"><img src=\"photos_files/t1.jpg\" width=\"240\" "
          "height=\"180\" loading=\"lazy\" alt=\"beach.jpg\"></a>"
          "<figcaption>beach.jpg</figcaption></figure>\n"
          "<figure><a href=\"Trip/sunset.gif\"><img src=\"Trip/sunset.gif\" loading=\"lazy\" "
          "alt=\"sunset.gif\"></a><figcaption>sunset.gif</figcaption></figure>\n"
          "</div>\n"
          "<details class=\"folder\" open>\n"
          "<summary><h2><span class=\"name\">mIxEd CaSe</span> <span class=\"counts\">1 file"
          "</span></h2></summary>\n" +
          table_head +
          "<tr><td><a href=\"Trip/mIxEd%20CaSe/a.txt\">a.txt</a></td>"
          "<td class=\"size\"></td><td class=\"modified\"></td></tr>\n"
          "</tbody>\n</table>\n</div>\n"
          "</details>\n"
          "<details class=\"folder\" open>\n"
          "<summary><h2><span class=\"name\">Empty</span> <span class=\"counts\">empty</span>"
          "</h2></summary>\n</details>\n"
          "</details>\n");
}

// The counts above a folder's list are of what the list shows: a picture
// that could not be read comes as a file, a shortcut with no address shows
// nothing, and a folder split over pages counts on each page what that page
// holds of it, whatever the listing said.
TEST(TableLayout, CountsAreOfWhatTheSectionShows) {
  Page page;
  page.Begin(Folder("/w/Trip", 5, 4, 3, 1));
  for (const char* name : {"a.txt", "b.txt", "c.pdf", "d.doc", "e.zip"}) {
    page.Add(File(std::string("/w/Trip/") + name));
  }
  for (const char* name : {"broken1.jpg", "broken2.jpg", "broken3.heic"}) {
    page.Add(File(std::string("/w/Trip/") + name));  // refused by the thumbnailer
  }
  page.Add(Picture("/w/Trip/beach.jpg", "t1.jpg", 240, 180));
  page.Add(Shortcut("/w/Trip/Hotel.url", {"https://example.org/", "https://example.net/"}));
  page.Add(Shortcut("/w/Trip/Ferry.url", {"https://ferry.example/"}));
  page.Add(Shortcut("/w/Trip/Empty.url", {}));
  page.Begin(Folder("/w/Trip/Day 1", 0, 61));
  for (int i = 0; i < 60; ++i) page.Add(Picture("/w/Trip/Day 1/p" + std::to_string(i) + ".jpg"));
  page.Add(File("/w/Trip/Day 1/p60.jpg"));
  page.End();
  page.End();
  EXPECT_NE(page.out.find("<span class=\"name\">Trip</span> <span class=\"counts\">8 files, "
                          "1 picture, 2 shortcuts, 1 folder</span></h2></summary>"),
            std::string::npos)
      << page.out;
  EXPECT_NE(page.out.find("<span class=\"name\">Day 1</span> <span class=\"counts\">1 file, "
                          "60 pictures</span></h2></summary>"),
            std::string::npos)
      << page.out;

  // The second page of a folder of 61 pictures, 50 of them on the first.
  Page second;
  FolderEvent rest = Folder("/w/Day 1", 0, 61);
  rest.continued = true;
  second.Begin(rest);
  for (int i = 50; i < 61; ++i) second.Add(Picture("/w/Day 1/p" + std::to_string(i) + ".jpg"));
  second.End();
  EXPECT_NE(second.out.find("<span class=\"more\">(continued)</span> <span class=\"counts\">"
                            "11 pictures</span></h2></summary>"),
            std::string::npos)
      << second.out;
}

// Each folder's summary is a heading, one level deeper for each folder
// down (the page title is the h1), so that a screen reader can move from
// folder to folder; below h6 the levels stop at h6.
TEST(TableLayout, EachFolderIsAHeadingOfItsDepth) {
  Page page;
  std::string path = "/w";
  for (std::size_t depth = 0; depth < 6; ++depth) {
    path += "/d" + std::to_string(depth);
    FolderEvent folder = Folder(path, 1);
    folder.depth = depth;
    page.Begin(folder);
    page.Add(File(path + "/f.txt"));
  }
  for (int i = 0; i < 6; ++i) page.End();
  for (const auto& [name, level] : std::vector<std::pair<std::string, int>>{
           {"d0", 2}, {"d1", 3}, {"d2", 4}, {"d3", 5}, {"d4", 6}, {"d5", 6}}) {
    const std::string tag = "h" + std::to_string(level);
    const std::string heading = "<summary><" + tag + "><span class=\"name\">" + name +
                                "</span> <span class=\"counts\">1 file</span></" + tag +
                                "></summary>";
    EXPECT_NE(page.out.find(heading), std::string::npos) << heading << "\n" << page.out;
  }

  // A continued section keeps the level of its folder.
  Page second;
  FolderEvent top = Continued("/w/d0");
  FolderEvent inner = Continued("/w/d0/d1");
  inner.depth = 1;
  second.Begin(top);
  second.Begin(inner);
  second.Add(File("/w/d0/d1/g.txt"));
  second.End();
  second.End();
  EXPECT_NE(second.out.find("<summary><h3><span class=\"name\">d1</span> <span class=\"more\">"
                            "(continued)</span>"),
            std::string::npos)
      << second.out;
}

TEST(TableLayout, ContinuedSectionsSaySoAndTheInnermostNamesItsFolders) {
  Page page;
  page.Begin(Continued("/w/Root"));
  page.Begin(Continued("/w/Root/A"));
  page.Begin(Continued("/w/Root/A/B"));
  page.Add(File("/w/Root/A/B/f.txt"));
  page.End();
  page.End();
  page.Begin(Continued("/w/Root/C"));
  page.Begin(Folder("/w/Root/C/New"));  // the page carries on in C, with a new folder
  page.End();
  page.End();
  page.End();

  const std::string& out = page.out;
  EXPECT_NE(out.find("<details class=\"folder continued\" open>\n<summary><h2><span class=\"name\">"
                     "Root</span> <span class=\"more\">(continued)</span> <span class=\"counts\">"
                     "empty</span></h2></summary>\n<details"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("<span class=\"name\">A</span> <span class=\"more\">(continued)</span> "
                     "<span class=\"counts\">empty</span></h2></summary>"),
            std::string::npos)
      << out;
  // B shows its one file on this page, and counts it.
  EXPECT_NE(
      out.find("<span class=\"name\">B</span> <span class=\"more\">(continued)</span> "
               "<span class=\"counts\">1 file</span> <span class=\"path\">in Root / A</span>"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("<span class=\"name\">C</span> <span class=\"more\">(continued)</span> "
                     "<span class=\"counts\">empty</span> <span class=\"path\">in Root</span>"),
            std::string::npos)
      << out;
  EXPECT_NE(
      out.find("<details class=\"folder\" open>\n<summary><h2><span class=\"name\">New</span> "
               "<span class=\"counts\">empty</span></h2></summary>"),
      std::string::npos)
      << out;
  EXPECT_EQ(out.find("(continued)</span> <span class=\"counts\">1 file</span> "
                     "<span class=\"path\">in Root / A / B"),
            std::string::npos);
}

struct LinkCase {
  const char* page_folder;
  const char* item;
  const char* href;
};

TEST(TableLayout, LinksArePathsRelativeToThePageFolder) {
  const LinkCase cases[] = {
      {"/w", "/w/a/b c#.txt", "a/b%20c%23.txt"},
      {"/w/x", "/w/a/f", "../a/f"},
      {"/other", "/w/f", "../w/f"},
      {"/", "/w/f", "w/f"},
      {"/w", "/f", "../f"},
      {"/", "/f", "f"},
      {"/w/x/y", "/w/x/y/z/f%?.txt", "z/f%25%3F.txt"},
      {"/home/ann", "/home/annette/f", "../annette/f"},  // a common prefix is not a folder
      {"/w/", "/w/./a/../b//f", "b/f"},
      {"/w/x/..", "/w/f", "f"},
      {"/w", "/w/a:b/c", "a%3Ab/c"},  // no name may read as a scheme
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(std::string(c.page_folder) + " -> " + c.item);
    Page page({}, c.page_folder);
    page.Begin(Folder("/w", 1, 1));
    page.Add(File(c.item));
    page.Add(Picture(c.item, "t.jpg", 10, 10));
    page.End();
    const std::string href = std::string("<a href=\"") + c.href + "\">";
    EXPECT_NE(page.out.find("<tr><td>" + href), std::string::npos) << page.out;
    EXPECT_NE(page.out.find("<figure>" + href), std::string::npos) << page.out;
  }
}

// The files of a folder share the work of their folder's link: files from
// folders visited in turn, and back again, each get the link a page with
// that one file gives.
TEST(TableLayout, LinksStayTheSameWhicheverFilesCameBefore) {
  const struct {
    const char* item;
    const char* href;
  } files[] = {
      {"/w/x/a/f1", "a/f1"},
      {"/w/x/a/f 2", "a/f%202"},
      {"/w/f", "../f"},
      // A file named as the page folder, beside it (on a disk the folder and
      // the file could not both be there): it is the page folder itself.
      {"/w/x", ""},
      {"/w/g", "../g"},
      {"/w/x/a/f3", "a/f3"},
      {"/v/f", "../../v/f"},
      {"/w/x/f", "f"},
      {"/w/x/a/..", ""},
      {"/w/x/a/f4", "a/f4"},
  };
  Page page({}, "/w/x");
  page.Begin(Folder("/w", std::size(files)));
  for (const auto& file : files) page.Add(File(file.item));
  page.End();
  std::size_t at = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.item);
    const std::string row = std::string("<tr><td><a href=\"") + file.href + "\">";
    Page alone({}, "/w/x");
    EXPECT_NE(alone.OneItem(File(file.item)).find(row), std::string::npos) << alone.out;
    at = page.out.find(row, at);
    ASSERT_NE(at, std::string::npos) << page.out;
    ++at;
  }
}

TEST(TableLayout, LocalLinksAreFileAddressesAndThumbnailsStayRelative) {
  Fields fields;
  fields.local = true;
  Page page(fields, "/web", "my photos_files/");
  page.Begin(Folder("/w", 1, 1));
  page.Add(File("/w/a b/c:d#.txt"));
  page.Add(Picture("/w/p q.jpg", "p#1.jpg", 10, 20));
  page.End();
  EXPECT_NE(page.out.find("<a href=\"file:///w/a%20b/c:d%23.txt\">c:d#.txt</a>"), std::string::npos)
      << page.out;
  EXPECT_NE(page.out.find("<figure><a href=\"file:///w/p%20q.jpg\"><img "
                          "src=\"my%20photos_files/p%231.jpg\" width=\"10\" height=\"20\""),
            std::string::npos)
      << page.out;
}

// A thumbnail with a larger copy offers both to the browser, each at its
// density, while the width and height stay the small one's; a comma in the
// thumbnail folder's name would split a srcset candidate and is encoded
// there (src takes it as it is). A thumbnail without a larger copy (a
// picture smaller than the thumbnail size) has no srcset.
TEST(TableLayout, ThumbnailsOfferTheirDoubleSizeCopyToDenseScreens) {
  const struct {
    const char* thumbnail_folder;
    const char* double_name;
    const char* image;
  } cases[] = {
      {"photos_files/", "0a1b-2x.jpg",
       "<img src=\"photos_files/0a1b.jpg\" srcset=\"photos_files/0a1b.jpg 1x, "
       "photos_files/0a1b-2x.jpg 2x\" width=\"240\" height=\"180\" loading=\"lazy\""},
      {"a,b_files/", "0a1b-2x.jpg",
       "<img src=\"a,b_files/0a1b.jpg\" srcset=\"a%2Cb_files/0a1b.jpg 1x, "
       "a%2Cb_files/0a1b-2x.jpg 2x\" width=\"240\" height=\"180\" loading=\"lazy\""},
      {"photos_files/", "",
       "<img src=\"photos_files/0a1b.jpg\" width=\"240\" height=\"180\" loading=\"lazy\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    Page page({}, "/w", c.thumbnail_folder);
    ItemEvent picture = Picture("/w/p.jpg", "0a1b.jpg", 240, 180);
    picture.thumbnail->double_file_name = c.double_name;
    page.OneItem(picture);
    EXPECT_NE(page.out.find(c.image), std::string::npos) << page.out;
  }
}

// Every href value in `text`.
std::vector<std::string> Hrefs(const std::string& text) {
  std::vector<std::string> hrefs;
  const std::regex href("href=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), href); it != std::sregex_iterator();
       ++it) {
    hrefs.push_back((*it)[1]);
  }
  return hrefs;
}

bool IsAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

TEST(TableLayout, HostileNamesAndAddressesInjectNothing) {
  const std::string evil = "\"><script>alert(1)&%#";
  Page page;
  FolderEvent folder = Folder("/w/" + evil, 3, 1, 1);
  page.Begin(folder);
  page.Add(File("/w/" + evil + "/" + evil + ".txt"));
  page.Add(File("/w/" + evil + "/Caf\xC3\xA9.txt"));  // UTF-8
  page.Add(File("/w/" + evil + "/\xE9t\xE9.txt"));    // not UTF-8: read as windows-1252
  page.Add(Picture("/w/" + evil + "/" + evil + ".jpg", evil + ".jpg", 5, 5));
  page.Add(Shortcut(
      "/w/" + evil + "/" + evil + ".url",
      {"http://x/\"><script>y</script>", "javascript:alert(1)", " \x01JaVa\tScRiPt:alert(1)",
       "data:text/html,<script>z</script>", "vbscript:msgbox"}));
  page.End();
  const std::string& out = page.out;

  EXPECT_TRUE(IsAscii(out));
  EXPECT_EQ(out.find("<script"), std::string::npos) << out;
  const std::string escaped = "&quot;&gt;&lt;script&gt;alert(1)&amp;%#";
  EXPECT_NE(out.find("<span class=\"name\">" + escaped + "</span>"), std::string::npos);
  EXPECT_NE(out.find("\">" + escaped + ".txt</a>"), std::string::npos);
  EXPECT_NE(out.find("/Caf%C3%A9.txt\">Caf&#233;.txt</a>"), std::string::npos) << out;
  EXPECT_NE(out.find("/%E9t%E9.txt\">&#233;t&#233;.txt</a>"), std::string::npos) << out;
  EXPECT_NE(out.find("alt=\"" + escaped + ".jpg\""), std::string::npos);
  EXPECT_NE(out.find("<figcaption>" + escaped + ".jpg</figcaption>"), std::string::npos);
  const std::string encoded = "%22%3E%3Cscript%3Ealert(1)%26%25%23";
  EXPECT_NE(out.find("href=\"" + encoded + "/" + encoded + ".txt\""), std::string::npos);
  EXPECT_NE(out.find("src=\"photos_files/" + encoded + ".jpg\""), std::string::npos);

  // Addresses that would run script are shown but never linked.
  std::size_t script_rows = 0;
  for (std::size_t at = 0; (at = out.find("<tr><td>" + escaped + "</td>", at)) != std::string::npos;
       ++at) {
    ++script_rows;
  }
  EXPECT_EQ(script_rows, 4u) << out;
  for (std::string href : Hrefs(out)) {
    std::erase_if(href, [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
    for (char& c : href) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(href.rfind("javascript:", 0), 0u) << href;
    EXPECT_NE(href.rfind("vbscript:", 0), 0u) << href;
    EXPECT_NE(href.rfind("data:", 0), 0u) << href;
  }
  EXPECT_NE(out.find("<a href=\"http://x/&quot;&gt;&lt;script&gt;y&lt;/script&gt;\">"),
            std::string::npos);
}

TEST(TableLayout, ShortcutsGiveOneRowPerAddressWithItsHost) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.org/x", "example.org"},
      {"http://ann:secret@Example.COM:8080/p?q#f", "Example.COM"},
      {"ftp://[2001:db8::1]:21/pub", "[2001:db8::1]"},
      {"https://example.net?q=a/b", "example.net"},
      {"mailto:ann@example.org", ""},
      {"news:comp.lang.c", ""},
  };
  for (const auto& [address, host] : cases) {
    SCOPED_TRACE(address);
    Page page;
    const std::string out = page.OneItem(Shortcut("/w/My Site.url", {address}));
    EXPECT_NE(out.find(std::string("<tr><td><a href=\"") + address + "\">My Site</a></td>" +
                       "<td class=\"host\" colspan=\"2\">" + host + "</td></tr>\n"),
              std::string::npos)
        << out;
  }

  Page several;
  const std::string out =
      several.OneItem(Shortcut("/w/Two.url", {"http://b.example/", "http://a.example/"}));
  const std::size_t first = out.find("<a href=\"http://b.example/\">Two</a>");
  const std::size_t second = out.find("<a href=\"http://a.example/\">Two</a>");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_LT(first, second);

  Page none;
  EXPECT_EQ(none.OneItem(Shortcut("/w/Dead.url", {})).find("<table"), std::string::npos);
}

TEST(TableLayout, SizesAreHumanReadableWithTheExactCountInTheTitle) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1023 bytes"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {10188, "9.9 KB"},
      {10239, "10 KB"},  // 9.999 KB rounds up past
                         // one decimal
      {1000000, "977 KB"},
      {1048575, "1.0 MB"},  // not "1024 KB"
      {1288490189, "1.2 GB"},
      {5ull << 30, "5.0 GB"},
      {UINT64_MAX, "16 EB"},
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(bytes);
    Page page;
    const std::string out = page.OneItem(FileWithDetails("/w/f", bytes, 0));
    const std::string exact = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    EXPECT_NE(out.find("<td class=\"size\" title=\"" + exact + "\">" + text + "</td>"),
              std::string::npos)
        << out;
  }
}

// Sets the TZ variable for the life of the object.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) : variable_(std::in_place, "TZ", zone) { ::tzset(); }
  ~TimeZone() {
    variable_.reset();
    ::tzset();
  }

 private:
  std::optional<testing::ScopedEnvironment> variable_;
};

TEST(TableLayout, ModificationTimesAreLocalWithTheirOffset) {
  struct Case {
    const char* zone;
    std::int64_t nanoseconds;
    const char* cell;
  };
  const Case cases[] = {
      {"XST-5:30", 1797430350 * kBillion + 999,
       "<time datetime=\"2026-12-16T19:42+05:30\">2026-12-16 19:42</time>"},
      {"XST+3", 1797430350 * kBillion,
       "<time datetime=\"2026-12-16T11:12-03:00\">2026-12-16 11:12</time>"},
      {"XST-5:30", 951868740 * kBillion,  // past a leap day and a month's end
       "<time datetime=\"2000-03-01T05:29+05:30\">2000-03-01 05:29</time>"},
#ifdef _WIN32
      // The C library of Windows has no local time before 1970: the cell is left empty.
      {"UTC0", -1, ""},
#else
      {"UTC0", -1, "<time datetime=\"1969-12-31T23:59Z\">1969-12-31 23:59</time>"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.nanoseconds));
    TimeZone zone(c.zone);
    Page page;
    const std::string out = page.OneItem(FileWithDetails("/w/f", 1, c.nanoseconds));
    EXPECT_NE(out.find(std::string("<td class=\"modified\">") + c.cell + "</td></tr>"),
              std::string::npos)
        << out;
  }
}

PageInfo Pages(int number) { return PageInfo{number, 3, {"p.html", "p-2.html", "p%233.html"}}; }

TEST(TableLayout, NavigationBarLinksThePreviousEveryOtherAndTheNextPage) {
  struct Case {
    int number;
    const char* nav;
  };
  const Case cases[] = {
      {1,
       "<nav aria-label=\"Pages\">\n<span aria-current=\"page\">1</span>\n"
       "<a href=\"p-2.html\">2</a>\n<a href=\"p%233.html\">3</a>\n"
       "<a href=\"p-2.html\" rel=\"next\">Next</a>\n</nav>\n"},
      {2,
       "<nav aria-label=\"Pages\">\n<a href=\"p.html\" rel=\"prev\">Previous</a>\n"
       "<a href=\"p.html\">1</a>\n<span aria-current=\"page\">2</span>\n"
       "<a href=\"p%233.html\">3</a>\n<a href=\"p%233.html\" rel=\"next\">Next</a>\n</nav>\n"},
      {3,
       "<nav aria-label=\"Pages\">\n<a href=\"p-2.html\" rel=\"prev\">Previous</a>\n"
       "<a href=\"p.html\">1</a>\n<a href=\"p-2.html\">2</a>\n"
       "<span aria-current=\"page\">3</span>\n</nav>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Page page;
    const std::string head = page.layout.Head(Pages(c.number));
    const std::string tail = page.layout.Tail(Pages(c.number));
    EXPECT_NE(head.find(c.nav), std::string::npos) << head;
    EXPECT_NE(tail.find(c.nav), std::string::npos) << tail;
    EXPECT_NE(head.find(" (page " + std::to_string(c.number) + " of 3)</title>"),
              std::string::npos);
  }

  Page single;
  const PageInfo one{1, 1, {"p.html"}};
  EXPECT_EQ((single.layout.Head(one) + single.layout.Tail(one)).find("<nav"), std::string::npos);
}

Fields ExampleFields() {
  Fields fields;
  fields.title = "My Links";
  fields.background_pic = "aged paper.jpg";
  fields.background_sound = "song #1.mid";
  fields.as_of = true;
  return fields;
}

TEST(TableLayout, HeadAndTailCarryTheFieldsTheDateAndTheCredit) {
  Page page(ExampleFields());
  const std::string head = page.layout.Head(PageInfo{});
  const std::string tail = page.layout.Tail(PageInfo{});
  EXPECT_EQ(
      head.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n", 0), 0u);
  EXPECT_NE(head.find("<title>My Links</title>"), std::string::npos);
  EXPECT_NE(head.find("<h1>My Links</h1>"), std::string::npos);
  EXPECT_NE(head.find("body{background-image:url(\"aged%20paper.jpg\")"), std::string::npos);
  EXPECT_NE(head.find("<audio controls src=\"song%20%231.mid\"></audio>"), std::string::npos);
  EXPECT_NE(head.find("<p class=\"as-of\">As of: <time datetime=\"1997-03-20T10:35\">Thursday, "
                      "March 20, 1997 at 10:35 AM</time></p>"),
            std::string::npos);
  EXPECT_NE(head.find("<p class=\"filter\" id=\"filter-box\" hidden><label for=\"filter\">"),
            std::string::npos);
  EXPECT_NE(tail.find("<p>This page created with <a href=\"http://sylvadex.example.org/\">Sylvadex "
                      "Junior</a> by <a href=\"http://tamberlyn.example.org/\">Tamberlyn</a></p>"),
            std::string::npos);
  EXPECT_NE(tail.find("<script>"), std::string::npos);
  EXPECT_NE(tail.find("box.hidden = false;"), std::string::npos);

  Fields bare = ExampleFields();
  bare.as_of = false;
  bare.background_sound.clear();
  bare.background_pic.clear();
  bare.title.clear();
  Page plain(bare);
  const std::string plain_head = plain.layout.Head(PageInfo{});
  EXPECT_EQ(plain_head.find("As of"), std::string::npos);
  EXPECT_EQ(plain_head.find("<audio"), std::string::npos);
  EXPECT_EQ(plain_head.find("background-image"), std::string::npos);
  EXPECT_EQ(plain_head.find("<h1>"), std::string::npos);
  EXPECT_NE(plain_head.find("<title>Untitled</title>"), std::string::npos);
}

TEST(TableLayout, FieldsAreEscapedNotTakenAsMarkup) {
  Fields fields;
  fields.title = "<b>Mine</b> & \xFF";
  fields.background_pic = "x\");}</style><script>alert(1)</script>\n\\.jpg";
  fields.background_sound = "\"><script>alert(2)</script>";
  Page page(fields);
  const std::string head = page.layout.Head(PageInfo{});
  EXPECT_TRUE(IsAscii(head));
  EXPECT_NE(head.find("<title>&lt;b&gt;Mine&lt;/b&gt; &amp; &#255;</title>"), std::string::npos);
  EXPECT_NE(head.find("<h1>&lt;b&gt;Mine&lt;/b&gt; &amp; &#255;</h1>"), std::string::npos);
  EXPECT_EQ(head.find("<script"), std::string::npos) << head;
  EXPECT_EQ(head.find("</style"), head.rfind("</style")) << head;
  EXPECT_NE(head.find("url(\"x%22);%7D%3C/style%3E%3Cscript%3Ealert(1)%3C/script%3E%0A%5C.jpg\")"),
            std::string::npos)
      << head;
  EXPECT_NE(head.find("<audio controls src=\"%22%3E%3Cscript%3Ealert(2)%3C/script%3E\">"),
            std::string::npos);
}

LinkResult Result(LinkStatus status, std::string code = "", std::string final_address = "") {
  LinkResult result;
  result.status = status;
  result.code = std::move(code);
  result.final_address = std::move(final_address);
  return result;
}

// Results for the shortcuts of WholePage: a moved link whose new address
// holds "&", a dead one, and the script address, which a check leaves alone.
LinkHealth ExampleHealth() {
  return {
      {"https://example.org/a?b=1&c=2",
       Result(LinkStatus::kMoved, "301", "https://www.example.org/a?b=1&c=2#top")},
      {"http://gone.example/", Result(LinkStatus::kDead, "404")},
      {"javascript:alert(1)", Result(LinkStatus::kNotChecked)},
  };
}

// The exit code of a command from the status pclose gives.
int ExitCode(int status) {
#ifdef _WIN32
  return status;
#else
  return WEXITSTATUS(status);
#endif
}

// Runs `command` and returns its standard output and error; sets `status`.
std::string RunCommand(const std::string& command, int& status) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  status = ::pclose(pipe);
  return output;
}

// A whole page: head, a small nested tree with every kind of item, tail.
std::string WholePage(const Fields& fields, const PageInfo& info, bool continued,
                      const LinkHealth* link_health = nullptr) {
  Page page(fields, "/home/ann/web", "photos_files/", link_health);
  std::string text = page.layout.Head(info);
  const std::string evil = "\"><script>alert(1)&%#";
  if (continued) {
    page.Begin(Continued("/home/ann/Trips"));
    page.Begin(Continued("/home/ann/Trips/2026"));
  } else {
    page.Begin(Folder("/home/ann/Trips", 2, 0, 2, 1));
    page.Add(FileWithDetails("/home/ann/Trips/plan.pdf", 123456, 1797430350 * kBillion));
    page.Add(Shortcut("/home/ann/Trips/" + evil + ".url",
                      {"https://example.org/a?b=1&c=2", "javascript:alert(1)"}));
    ItemEvent dated = Shortcut("/home/ann/Trips/Gone.url", {"http://gone.example/"});
    dated.has_details = true;
    dated.modified = 1797430350 * kBillion;
    page.Add(dated);
    page.Add(File("/home/ann/Trips/Caf\xC3\xA9 \xE9t\xE9.txt"));
    page.Begin(Folder("/home/ann/Trips/2026", 1, 2, 0, 1));
  }
  page.Add(Picture("/home/ann/Trips/2026/beach.jpg", "beach-1a2b.jpg", 240, 160));
  page.Add(FileWithDetails("/home/ann/Trips/2026/" + evil + ".txt", 0, -1));
  page.Add(Picture("/home/ann/Trips/2026/odd.bmp"));
  page.Begin(Folder("/home/ann/Trips/2026/Empty"));
  page.End();
  page.End();
  page.End();
  return text + page.out + page.layout.Tail(info);
}

// tidy 5.6 predates two attributes the page uses on purpose and calls them
// "proprietary": "loading" on pictures (HTML's lazy loading) and
// "aria-current" on the current page number (WAI-ARIA 1.1). It also predates
// headings inside <summary> (allowed by HTML since 2017), and reports each
// folder's summary heading with three messages. Those are the only ones
// allowed.
std::string WithoutKnownGaps(const std::string& report) {
  static const std::regex gap(
      "line [0-9]+ column [0-9]+ - Warning: (<img> proprietary attribute \"loading\"|"
      "<span> proprietary attribute \"aria-current\"|missing </summary> before <h[2-6]>|"
      "discarding unexpected </summary>|trimming empty <summary>)\n");
  return std::regex_replace(report, gap, "");
}

TEST(TableLayout, TidyFindsNothingToReport) {
  int status = 0;
  RunCommand("command -v tidy", status);
  if (status != 0) GTEST_SKIP() << "tidy is not installed";

  const testing::TempFolder folder;
  struct Case {
    const char* name;
    Fields fields;
    PageInfo info;
    bool continued;
    const LinkHealth* link_health;
  };
  Fields bare;
  bare.as_of = false;
  const LinkHealth health = ExampleHealth();
  const Case cases[] = {
      {"single.html", ExampleFields(), PageInfo{}, false, nullptr},
      {"second-of-three.html", ExampleFields(), Pages(2), true, nullptr},
      {"bare.html", bare, PageInfo{}, false, nullptr},
      {"checked.html", ExampleFields(), PageInfo{}, false, &health},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        folder.Write(c.name, WholePage(c.fields, c.info, c.continued, c.link_health));
    const std::string report = RunCommand("tidy -q -e '" + path + "'", status);
    EXPECT_EQ(WithoutKnownGaps(report), "") << report;
    // Exit status 1 means warnings only, and the only warnings are the known ones.
    EXPECT_TRUE(status == 0 || (ExitCode(status) == 1 && !report.empty())) << status;
  }
}

// The filter box says what it matches, names and hosts (after a link
// check also the badges' words, on a page otherwise the same as without
// one); the host and the badge are in the row's host cell, where the page's
// script looks.
TEST(TableLayout, TheFilterBoxNamesWhatItMatches) {
  const LinkHealth health = ExampleHealth();
  Page plain(ExampleFields());
  Page checked(ExampleFields(), "/w", "photos_files/", &health);
  for (Page* page : {&plain, &checked}) {
    EXPECT_NE(
        page->layout.Head(PageInfo{}).find("<label for=\"filter\">Filter by name or host</label>"),
        std::string::npos);
  }
  EXPECT_NE(checked.OneItem(Shortcut("/w/Gone.url", {"http://gone.example/"}))
                .find("<td class=\"host\" colspan=\"2\">gone.example <span class=\"link-status "
                      "link-dead\" title=\"404\">dead</span></td>"),
            std::string::npos)
      << checked.out;
}

TEST(TableLayout, AfterALinkCheckEachShortcutRowShowsItsStatusInWords) {
  struct Case {
    const char* label;
    std::string address;
    std::optional<LinkResult> result;  // nothing: the results do not hold it
    std::string host_cell;             // what follows the name cell
  };
  const Case cases[] = {
      {"ok", "https://ok.example/", Result(LinkStatus::kOk, "200"),
       "ok.example <span class=\"link-status link-ok\" title=\"200\">ok</span>"},
      {"dead by code", "http://gone.example/x", Result(LinkStatus::kDead, "404"),
       "gone.example <span class=\"link-status link-dead\" title=\"404\">dead</span>"},
      {"dead without an answer", "http://127.0.0.1:9/",
       Result(LinkStatus::kDead, "connection refused"),
       "127.0.0.1 <span class=\"link-status link-dead\" title=\"connection refused\">dead</span>"},
      {"unverified", "https://slow.example/", Result(LinkStatus::kUnverified, "timed out"),
       "slow.example <span class=\"link-status link-unverified\" title=\"timed out\">"
       "unverified</span>"},
      {"moved", "http://old.example/page",
       Result(LinkStatus::kMoved, "301", "https://ann:pw@new.example/p/q?a=1&b=2#top"),
       "old.example <span class=\"link-status link-moved\" title=\"301\">moved</span> "
       "<span class=\"moved-to\">&#8594; "
       "<a href=\"https://ann:pw@new.example/p/q?a=1&amp;b=2#top\">"
       "new.example/p/q?a=1&amp;b=2#top</a></span>"},
      {"moved, no new address known", "http://old.example/", Result(LinkStatus::kMoved, "308"),
       "old.example <span class=\"link-status link-moved\" title=\"308\">moved</span>"},
      {"not a web address", "mailto:ann@example.org", Result(LinkStatus::kNotChecked),
       "<span class=\"link-status link-not-checked\">not checked</span>"},
      {"missing from the results", "https://new-since.example/", std::nullopt,
       "new-since.example <span class=\"link-status link-not-checked\">not checked</span>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LinkHealth health;
    if (c.result) health[c.address] = *c.result;
    health["https://unrelated.example/"] = Result(LinkStatus::kDead, "410");
    Page page({}, "/w", "photos_files/", &health);
    const std::string out = page.OneItem(Shortcut("/w/Site.url", {c.address}));
    EXPECT_NE(out.find("<tr><td><a href=\"" + c.address +
                       "\">Site</a></td>"
                       "<td class=\"host\" colspan=\"2\">" +
                       c.host_cell + "</td></tr>\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("unrelated"), std::string::npos);
    EXPECT_EQ(out.find("410"), std::string::npos);
  }

  // A dated row keeps its time in the last column; every address of a
  // shortcut has its own badge; the script address, not linked, still says
  // it was not checked.
  const LinkHealth health = {{"https://a.example/", Result(LinkStatus::kOk, "200")},
                             {"https://b.example/", Result(LinkStatus::kDead, "410")}};
  Page page({}, "/w", "photos_files/", &health);
  ItemEvent dated = Shortcut("/w/Two.url", {"https://a.example/", "https://b.example/"});
  dated.has_details = true;
  dated.modified = 1;
  TimeZone zone("UTC0");
  page.Begin(Folder("/w", 0, 0, 2));
  page.Add(dated);
  page.Add(Shortcut("/w/Script.url", {"javascript:alert(1)"}));
  page.End();
  const std::string time =
      "<td class=\"modified\"><time datetime=\"1970-01-01T00:00Z\">"
      "1970-01-01 00:00</time></td></tr>\n";
  EXPECT_NE(page.out.find("<tr><td><a href=\"https://a.example/\">Two</a></td><td class=\"host\">"
                          "a.example <span class=\"link-status link-ok\" title=\"200\">ok</span>"
                          "</td>" +
                          time +
                          "<tr><td><a href=\"https://b.example/\">Two</a></td><td class=\"host\">"
                          "b.example <span class=\"link-status link-dead\" title=\"410\">dead"
                          "</span></td>" +
                          time),
            std::string::npos)
      << page.out;
  EXPECT_NE(page.out.find("<tr><td>Script</td><td class=\"host\" colspan=\"2\"><span "
                          "class=\"link-status link-not-checked\">not checked</span></td></tr>\n"),
            std::string::npos)
      << page.out;
}

TEST(TableLayout, AMovedLinksNewAddressAndCodeInjectNothing) {
  const std::string address = "http://old.example/";
  const std::string evil = "\"><script>alert(1)</script>&";
  struct Case {
    const char* label;
    std::string final_address;
    std::string shown;  // the moved-to span's content
  };
  const Case cases[] = {
      {"markup in a web address", "http://x.example/" + evil,
       "<a href=\"http://x.example/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;\">"
       "x.example/&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;</a>"},
      {"javascript", "javascript:alert(1)", "javascript:alert(1)"},
      {"javascript in disguise", " \x01JaVa\tScRiPt:alert(1)", " &#1;JaVa&#9;ScRiPt:alert(1)"},
      {"data", "data:text/html," + evil,
       "data:text/html,&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;"},
      {"vbscript", "vbscript:msgbox", "vbscript:msgbox"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const LinkHealth health = {{address, Result(LinkStatus::kMoved, evil, c.final_address)}};
    Page page({}, "/w", "photos_files/", &health);
    const std::string out = page.OneItem(Shortcut("/w/Site.url", {address}));
    EXPECT_TRUE(IsAscii(out));
    EXPECT_EQ(out.find("<script"), std::string::npos) << out;
    EXPECT_NE(out.find("title=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&amp;\">moved"
                       "</span> <span class=\"moved-to\">&#8594; " +
                       c.shown + "</span></td>"),
              std::string::npos)
        << out;
    for (std::string href : Hrefs(out)) {
      std::erase_if(href, [](char ch) { return static_cast<unsigned char>(ch) <= 0x20; });
      for (char& ch : href) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_NE(href.rfind("javascript:", 0), 0u) << href;
      EXPECT_NE(href.rfind("vbscript:", 0), 0u) << href;
      EXPECT_NE(href.rfind("data:", 0), 0u) << href;
    }
  }
}

TEST(TableLayout, BadgesAndTheirStylesAppearOnlyAfterALinkCheck) {
  const LinkHealth health = ExampleHealth();
  const std::string checked = WholePage(ExampleFields(), PageInfo{}, false, &health);
  const std::string plain = WholePage(ExampleFields(), PageInfo{}, false);

  for (const char* part : {".link-status{", ".link-dead{", "--dead-fg:", "link-status link-moved",
                           "link-status link-dead", "class=\"moved-to\"", "&#8594;"}) {
    EXPECT_NE(checked.find(part), std::string::npos) << part;
    EXPECT_EQ(plain.find(part), std::string::npos) << part;
  }
  // Both colour schemes give the badges their colours.
  const std::size_t dark = checked.rfind("@media (prefers-color-scheme:dark)");
  ASSERT_NE(dark, std::string::npos);
  EXPECT_NE(checked.find("--dead-fg:", dark), std::string::npos);
  EXPECT_LT(checked.find("--dead-fg:"), dark);
  // No trace of the check at all, badge or style.
  EXPECT_EQ(plain.find("link-"), std::string::npos);
  EXPECT_EQ(plain.find("moved"), std::string::npos);
  // Otherwise the same page: without its style rules and badges, the
  // checked page is the plain one.
  static const std::regex style(":root\\{--ok-fg:[\\s\\S]*?\\.moved-to\\{[^}]*\\}\n");
  static const std::regex badge(
      " ?<span class=\"link-status [^\"]*\"( title=\"[^\"]*\")?>[^<]*</span>"
      "( <span class=\"moved-to\">[\\s\\S]*?</span>)?");
  EXPECT_EQ(std::regex_replace(std::regex_replace(checked, style, ""), badge, ""), plain);
}

}  // namespace
}  // namespace sylvadex
