// Pages of N pictures.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <regex>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/names.h"
#include "core/text.h"
#include "pages/name_index.h"
#include "pages/page_builder.h"
#include "tests/core/fake_file_system.h"

namespace sylvadex {
namespace {

using testing::FakeFileSystem;

// Ten pictures spread over nested folders, with files between them.
FakeFileSystem TenPictures() {
  FakeFileSystem fs;
  fs.AddFolder("/out");
  fs.AddFile("/t/a.gif").AddFile("/t/b.jpg").AddFile("/t/note.txt");
  fs.AddFile("/t/One/c.gif")
      .AddFile("/t/One/d.gif")
      .AddFile("/t/One/e.gif")
      .AddFile("/t/One/z.txt");
  fs.AddFile("/t/One/Deep/f.bmp").AddFile("/t/One/Deep/g.jpeg");
  fs.AddFile("/t/Two/h.gif").AddFile("/t/Two/i.gif").AddFile("/t/Two/j.gif");
  fs.AddFile("/t/Two/Site.url", "URL=http://example.org/\r\n");
  return fs;
}

Fields PageFields(const std::string& per_page) {
  Fields fields;
  fields.title = "Pictures";
  fields.start_path = "/t";
  fields.out_filename = "/out/pics.html";
  fields.as_of = false;
  fields.paginate = !per_page.empty();
  fields.pictures_per_page = per_page;
  return fields;
}

// The list items of a page, in order.
std::vector<std::string> Items(const std::string& page) {
  std::vector<std::string> items;
  static const std::regex item("<LI>.*?</LI>");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), item); it != std::sregex_iterator();
       ++it) {
    items.push_back(it->str());
  }
  return items;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A picture's path with the start folder as the walk was given it swapped
// for the resolved one, whichever way the start was written.
TEST(Rebased, SwapsTheStartFolderForItsResolvedPath) {
  // Written with "/" and run with the system's own separator.
  const auto native = [](std::string path) {
    std::replace(path.begin(), path.end(), '/', kPathSeparator);
    return path;
  };
  struct Case {
    std::string path, walked, resolved, expected;
  };
  const std::vector<Case> cases = {
      {"./a.jpg", ".", "/home/ann/Photos", "/home/ann/Photos/a.jpg"},
      {"./a.jpg", "./", "/home/ann/Photos", "/home/ann/Photos/a.jpg"},
      {"../x/b c.jpg", "..", "/home/ann", "/home/ann/x/b c.jpg"},
      {"Photos/a.jpg", "Photos/", "/data/Photos", "/data/Photos/a.jpg"},
      {"/a.jpg", "/", "/", "/a.jpg"},
      {"Photos", "Photos", "/data/Photos", "/data/Photos"},
      // Not below the start: as it is, and never a mere prefix of a name.
      {"Photos2/a.jpg", "Photos", "/data/Photos", "Photos2/a.jpg"},
      {"Other/a.jpg", "Photos", "/data/Photos", "Other/a.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " from " + c.walked);
    EXPECT_EQ(Rebased(native(c.path), native(c.walked), native(c.resolved)), native(c.expected));
  }
}

TEST(PageSet, PagesHoldAtMostNPicturesAndTogetherHoldTheWholePage) {
  FakeFileSystem fs = TenPictures();
  WalkCounts counts;
  ASSERT_TRUE(BuildPages(PageFields(""), std::tm{}, fs, counts, {}).ok());
  const std::string whole = fs.written.at("/out/pics.html");

  fs.written.clear();
  counts = {};
  ASSERT_TRUE(BuildPages(PageFields("3"), std::tm{}, fs, counts, {}).ok());
  EXPECT_EQ(counts.pages, 4u);
  const char* names[] = {"/out/pics.html", "/out/pics-2.html", "/out/pics-3.html",
                         "/out/pics-4.html"};
  std::vector<std::string> all_items;
  for (int number = 1; number <= 4; ++number) {
    SCOPED_TRACE(number);
    const std::string& page = fs.written.at(names[number - 1]);
    EXPECT_LE(Count(page, "<IMG SRC="), 3u);
    // Every page is whole, with links to the others in the head and the tail.
    EXPECT_EQ(page.rfind("<HTML><TITLE>Pictures</TITLE>", 0), 0u);
    EXPECT_NE(page.find("</HTML>\r\n"), std::string::npos);
    for (int other = 1; other <= 4; ++other) {
      const std::string link = "<A HREF = \"" + std::string(names[other - 1]).substr(5) + "\">";
      EXPECT_EQ(Count(page, link + std::to_string(other) + "</a>"), other == number ? 0u : 2u);
    }
    EXPECT_EQ(Count(page, "<B>" + std::to_string(number) + "</B>"), 2u);
    EXPECT_EQ(Count(page, "&lt; Previous</a>"), number > 1 ? 2u : 0u);
    EXPECT_EQ(Count(page, "Next &gt;</a>"), number < 4 ? 2u : 0u);
    // Sections open and close in step on every page.
    EXPECT_EQ(Count(page, "<UL>"), Count(page, "</UL>"));
    for (const std::string& item : Items(page)) all_items.push_back(item);
  }
  EXPECT_EQ(all_items, Items(whole));
  // A folder split by a break carries on under its heading and its parents'.
  EXPECT_NE(fs.written.at("/out/pics-2.html").find("<H3>T (continued)</H3>"), std::string::npos);
  EXPECT_NE(fs.written.at("/out/pics-2.html").find("<H3>One (continued)</H3>"), std::string::npos);
}

// The sections of a classic page, in order, each as its heading with
// " (empty)" added when no item of the page lies inside it (in it or in
// its subsections).
std::vector<std::string> Sections(const std::string& page) {
  struct Open {
    std::size_t index;
    bool has_items = false;
  };
  std::vector<std::string> sections;
  std::vector<Open> open;
  static const std::regex token("<H3>(.*?)</H3>|</UL>|<LI>");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), token);
       it != std::sregex_iterator(); ++it) {
    const std::string found = it->str();
    if (found == "<LI>") {
      for (Open& section : open) section.has_items = true;
    } else if (found == "</UL>") {
      if (open.empty()) continue;
      if (!open.back().has_items) sections[open.back().index] += " (empty)";
      open.pop_back();
    } else {
      open.push_back({sections.size()});
      sections.push_back((*it)[1].str());
    }
  }
  return sections;
}

// A folder's heading goes on the page where its first item goes: no page
// ends with a heading and nothing under it, whatever the number per page,
// for a folder of pictures, a folder that holds only folders and one that
// holds nothing at all (whose heading stays where it falls). A folder is
// "(continued)" only on a page after one that shows some of it, and the
// pages together hold every item and every heading once.
TEST(PageSet, AHeadingGoesOnThePageOfItsFirstItem) {
  FakeFileSystem nested;
  nested.AddFolder("/out");
  nested.AddFile("/t/a.gif").AddFile("/t/b.gif");
  nested.AddFile("/t/Album/Summer/c.gif").AddFile("/t/Album/Summer/d.gif");
  nested.AddFile("/t/Album/Winter/e.gif");
  nested.AddFolder("/t/Empty");
  nested.AddFile("/t/Zed/f.gif").AddFile("/t/Zed/notes.txt");
  for (const bool is_nested : {false, true}) {
    for (int per_page = 1; per_page <= 9; ++per_page) {
      SCOPED_TRACE(std::string(is_nested ? "nested, " : "ten pictures, ") +
                   std::to_string(per_page) + " per page");
      FakeFileSystem fs = is_nested ? nested : TenPictures();
      WalkCounts counts;
      ASSERT_TRUE(BuildPages(PageFields(""), std::tm{}, fs, counts, {}).ok());
      const std::string whole = fs.written.at("/out/pics.html");
      fs.written.clear();
      counts = {};
      ASSERT_TRUE(BuildPages(PageFields(std::to_string(per_page)), std::tm{}, fs, counts, {}).ok());

      std::vector<std::string> all_items;
      std::vector<std::string> headings;
      std::vector<std::string> before;  // the sections of the page before
      for (std::size_t number = 1; number <= counts.pages; ++number) {
        SCOPED_TRACE(number);
        const std::string& page = fs.written.at(
            number == 1 ? "/out/pics.html" : "/out/pics-" + std::to_string(number) + ".html");
        const std::vector<std::string> sections = Sections(page);
        for (const std::string& section : sections) {
          EXPECT_TRUE(!section.ends_with(" (empty)") || section == "Empty (empty)")
              << section << " in\n"
              << page;
          const std::size_t continued = section.find(" (continued)");
          if (continued == std::string::npos) {
            headings.push_back(section);
            continue;
          }
          const std::string name = section.substr(0, continued);
          EXPECT_TRUE(std::find(before.begin(), before.end(), name) != before.end() ||
                      std::find(before.begin(), before.end(), name + " (continued)") !=
                          before.end())
              << section << " after a page without it";
        }
        for (const std::string& item : Items(page)) all_items.push_back(item);
        before = sections;
      }
      EXPECT_EQ(all_items, Items(whole));
      EXPECT_EQ(headings, Sections(whole));
    }
  }
}

TEST(PageSet, NoMorePicturesThanAPageHoldsGivesThePageWithoutTheOption) {
  FakeFileSystem fs = TenPictures();
  WalkCounts counts;
  ASSERT_TRUE(BuildPages(PageFields(""), std::tm{}, fs, counts, {}).ok());
  const std::string whole = fs.written.at("/out/pics.html");
  for (const char* per_page : {"10", " 25 "}) {
    fs.written.clear();
    ASSERT_TRUE(BuildPages(PageFields(per_page), std::tm{}, fs, counts, {}).ok());
    EXPECT_EQ(fs.written.at("/out/pics.html"), whole) << per_page;
    EXPECT_EQ(fs.written.size(), 1u);
  }
}

TEST(PageSet, PagesOfALongerEarlierSetAreRemoved) {
  FakeFileSystem fs = TenPictures();
  WalkCounts counts;
  ASSERT_TRUE(BuildPages(PageFields("2"), std::tm{}, fs, counts, {}).ok());
  EXPECT_EQ(fs.written.count("/out/pics-5.html"), 1u);
  ASSERT_TRUE(BuildPages(PageFields("4"), std::tm{}, fs, counts, {}).ok());
  EXPECT_EQ(fs.written.count("/out/pics-3.html"), 1u);
  EXPECT_EQ(fs.written.count("/out/pics-4.html"), 0u);
  EXPECT_EQ(fs.written.count("/out/pics-5.html"), 0u);
  EXPECT_EQ(fs.removed, (std::set<std::string>{"/out/pics-4.html", "/out/pics-5.html"}));
}

TEST(PageSet, TheCountMustBeAWholeNumberFromOne) {
  for (const char* bad : {"0", "-3", "2.5", "ten", "", "99999999999"}) {
    FakeFileSystem fs = TenPictures();
    WalkCounts counts;
    Fields fields = PageFields("1");
    fields.pictures_per_page = bad;
    EXPECT_EQ(BuildPages(fields, std::tm{}, fs, counts, {}).message(),
              std::string("The number of pictures per page (\"Break into pages of\", --pages-of) "
                          "must be a whole number from 1 up, not '") +
                  bad + "'.");
    EXPECT_TRUE(fs.written.empty()) << bad;
  }
}

TEST(PageSet, AFailedOrCancelledBuildWritesNothing) {
  FakeFileSystem fs = TenPictures();
  fs.Fail("/t/Two", EACCES);
  WalkCounts counts;
  BuildControl strict;
  strict.strict = true;
  EXPECT_FALSE(BuildPages(PageFields("3"), std::tm{}, fs, counts, strict).ok());
  EXPECT_TRUE(fs.written.empty());

  std::atomic<bool> cancel{true};
  BuildControl cancelled;
  cancelled.cancel = &cancel;
  EXPECT_EQ(BuildPages(PageFields("3"), std::tm{}, fs, counts, cancelled).message(),
            "The build was cancelled.");
  EXPECT_TRUE(fs.written.empty());
}

// Makes no files: answers in a scrambled order, and refuses "bad" pictures.
class FakeThumbnailer final : public Thumbnailer {
 public:
  bool Reads(std::string_view name) const override {
    return name.ends_with(".gif") || name.ends_with(".jpg") || name.ends_with(".png");
  }
  Status Make(const PictureSource& source, Thumbnail& thumbnail) override {
    std::this_thread::sleep_for(std::chrono::microseconds(source.path.size() % 7 * 300));
    if (source.path.find("bad") != std::string::npos) {
      return Status::Failure("Cannot make a thumbnail of '" + source.path + "': It is damaged.");
    }
    thumbnail = Thumbnail{FileNamePart(source.path) + ".thumb.jpg", 24, 16, {}};
    ++made;
    return Status::Ok();
  }
  Status RemoveUnused() override {
    ++removed_unused;
    return Status::Ok();
  }
  void DropUnfinished() override { ++discarded; }

  std::atomic<int> made{0};
  int removed_unused = 0;
  int discarded = 0;
};

TEST(PageSet, ThumbnailsKeepTheWalksOrderAndABadPictureBecomesAFile) {
  FakeFileSystem fs;
  fs.AddFolder("/out");
  for (int i = 0; i < 40; ++i) fs.AddFile("/t/p" + std::to_string(100 + i) + ".png");
  fs.AddFile("/t/bad.gif").AddFile("/t/Sub/x.jpg").AddFile("/t/Sub/y.txt");
  Fields fields = PageFields("");
  fields.tables = true;
  FakeThumbnailer thumbnailer;
  BuildControl control;
  control.thumbnailer = &thumbnailer;
  WalkCounts counts;
  ASSERT_TRUE(BuildPages(fields, std::tm{}, fs, counts, control).ok());
  EXPECT_EQ(thumbnailer.made, 41);
  EXPECT_EQ(counts.thumbnails, 41u);
  EXPECT_EQ(counts.pictures, 41u);
  EXPECT_EQ(counts.warnings,
            std::vector<std::string>{"Cannot make a thumbnail of '/t/bad.gif': It is damaged."});
  EXPECT_EQ(thumbnailer.removed_unused, 1);
  EXPECT_EQ(thumbnailer.discarded, 0);

  // The pictures in the walk's order, each with its thumbnail; the bad
  // picture is a row of the table, linking to the file.
  const std::string page = fs.written.at("/out/pics.html");
  std::vector<std::string> captions;
  static const std::regex caption("<figcaption>(.*?)</figcaption>");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), caption);
       it != std::sregex_iterator(); ++it) {
    captions.push_back((*it)[1]);
  }
  ASSERT_EQ(captions.size(), 41u);
  for (int i = 0; i < 40; ++i) {
    const std::string name = "p" + std::to_string(100 + i) + ".png";
    EXPECT_EQ(captions[static_cast<std::size_t>(i)], name);
    EXPECT_NE(page.find("src=\"pics_files/" + name + ".thumb.jpg\" width=\"24\" height=\"16\""),
              std::string::npos)
        << name;
  }
  EXPECT_NE(page.find("href=\"../t/bad.gif\""), std::string::npos);
  EXPECT_EQ(page.find("<figcaption>bad.gif"), std::string::npos);

  // A failed build takes back the thumbnails it made.
  fs.Fail("/t/Sub", EACCES);
  control.strict = true;
  EXPECT_FALSE(BuildPages(fields, std::tm{}, fs, counts, control).ok());
  EXPECT_EQ(thumbnailer.discarded, 1);
}

TEST(PageSet, TheBuildsOwnFilesInsideTheTreeAreNotListed) {
  FakeFileSystem fs;
  // pics-2.html is left from an earlier set of pages.
  fs.AddFile("/t/a.png")
      .AddFile("/t/pics.html")
      .AddFile("/t/pics-2.html", "<main>\n" + PageSetMark(PageNames("pics.html"), 2) + "\n")
      .AddFile("/t/pics-x.html")
      .AddFile("/t/pics_files/0123.jpg")
      .AddFile("/t/other.html");
  Fields fields = PageFields("");
  fields.out_filename = "/t/pics.html";
  fields.tables = true;
  FakeThumbnailer thumbnailer;
  BuildControl control;
  control.thumbnailer = &thumbnailer;
  WalkCounts counts;
  ASSERT_TRUE(BuildPages(fields, std::tm{}, fs, counts, control).ok());
  const std::string page = fs.written.at("/t/pics.html");
  EXPECT_EQ(page.find(">pics.html<"), std::string::npos);
  EXPECT_EQ(page.find(">pics-2.html<"), std::string::npos);
  EXPECT_EQ(page.find("Pics_files"), std::string::npos);
  EXPECT_NE(page.find(">pics-x.html<"), std::string::npos);  // not a page of the set
  EXPECT_NE(page.find(">other.html<"), std::string::npos);

  // The classic single page lists whatever the folder holds, as it always did.
  fields.tables = false;
  ASSERT_TRUE(BuildPages(fields, std::tm{}, fs, counts, control).ok());
  EXPECT_NE(fs.written.at("/t/pics.html").find(">pics-2.html<"), std::string::npos);
}

// Files named like pages of the set that the build did not write are the
// user's: a build neither removes them nor, inside the tree, leaves them out
// of the listing, with or without pages of pictures, in either layout.
TEST(PageSet, AUsersOwnNumberedFilesBesideThePageAreNeitherRemovedNorHidden) {
  struct Case {
    const char* per_page;
    bool tables;
  };
  for (const Case& c : {Case{"", false}, Case{"", true}, Case{"10", false}, Case{"10", true}}) {
    SCOPED_TRACE(std::string("pages of '") + c.per_page + "', tables " + (c.tables ? "on" : "off"));
    FakeFileSystem fs;
    fs.AddFile("/t/a.gif")
        .AddFile("/t/b.gif")
        .AddFile("/t/pics-2.html", "<p>My own second page</p>\n")
        .AddFile("/t/pics-3.html", "<HTML><TITLE>Mine</TITLE>\r\n<!-- Page 3 -->\r\n");
    Fields fields = PageFields(c.per_page);
    fields.out_filename = "/t/pics.html";
    fields.tables = c.tables;
    FakeThumbnailer thumbnailer;
    BuildControl control;
    control.thumbnailer = &thumbnailer;
    WalkCounts counts;
    ASSERT_TRUE(BuildPages(fields, std::tm{}, fs, counts, control).ok());
    EXPECT_EQ(counts.pages, 1u);
    EXPECT_TRUE(fs.removed.empty());
    const std::string& page = fs.written.at("/t/pics.html");
    EXPECT_EQ(Count(page, ">pics-2.html<"), 1u);
    EXPECT_EQ(Count(page, ">pics-3.html<"), 1u);
  }
}

TEST(PageSet, OnlyPagesTheSetWroteAreRemovedAndOnlyByASetOfPages) {
  FakeFileSystem fs = TenPictures();
  WalkCounts counts;
  ASSERT_TRUE(BuildPages(PageFields("2"), std::tm{}, fs, counts, {}).ok());
  ASSERT_EQ(counts.pages, 5u);
  fs.written["/out/pics-5.html"] = "<p>My own page in its place</p>\n";
  // A page of the user's about this program may quote the mark, though
  // never on a line of its own.
  const std::string mark = PageSetMark(PageNames("/out/pics.html"), 6);
  fs.AddFile("/out/pics-6.html", "<p>Mine too: " + mark + "\n" + mark + "</p>\n");

  // A single page is written as if there were no sets, and removes nothing.
  ASSERT_TRUE(BuildPages(PageFields(""), std::tm{}, fs, counts, {}).ok());
  EXPECT_TRUE(fs.removed.empty());

  // Three pages: the fourth was the set's, the fifth and sixth are the user's.
  ASSERT_TRUE(BuildPages(PageFields("4"), std::tm{}, fs, counts, {}).ok());
  EXPECT_EQ(fs.removed, std::set<std::string>{"/out/pics-4.html"});
  EXPECT_EQ(fs.written.at("/out/pics-5.html"), "<p>My own page in its place</p>\n");
}

TEST(PageSet, InsideTheTreeOnlyTheSetsPagesAreLeftOutOfTheListing) {
  for (bool tables : {false, true}) {
    SCOPED_TRACE(tables ? "tables" : "classic");
    FakeFileSystem fs;
    fs.AddFile("/t/a.gif").AddFile("/t/b.gif").AddFile("/t/c.gif").AddFile("/t/d.gif");
    Fields fields = PageFields("1");
    fields.out_filename = "/t/pics.html";
    fields.tables = tables;
    FakeThumbnailer thumbnailer;
    BuildControl control;
    control.thumbnailer = &thumbnailer;
    WalkCounts counts;
    ASSERT_TRUE(BuildPages(fields, std::tm{}, fs, counts, control).ok());
    ASSERT_EQ(counts.pages, 4u);

    // The four pages are now files of the tree; two pictures go, and the
    // user puts a page of their own beside them.
    PageNames names("/t/pics.html");
    for (int number = 1; number <= 4; ++number) {
      fs.AddFile(names.Path(number), fs.written.at(names.Path(number)));
    }
    fs.AddFile("/t/pics-5.html", "<p>Mine</p>\n");
    fs.Remove("/t/c.gif");
    fs.Remove("/t/d.gif");
    fs.removed.clear();

    counts = {};
    ASSERT_TRUE(BuildPages(fields, std::tm{}, fs, counts, control).ok());
    ASSERT_EQ(counts.pages, 2u);
    EXPECT_EQ(fs.removed, (std::set<std::string>{"/t/pics-3.html", "/t/pics-4.html"}));
    const std::string pages = fs.written.at("/t/pics.html") + fs.written.at("/t/pics-2.html");
    for (int number = 1; number <= 4; ++number) {
      EXPECT_EQ(pages.find(">" + names.FileName(number) + "<"), std::string::npos) << number;
    }
    EXPECT_EQ(Count(pages, ">pics-5.html<"), 1u);
  }
}

// A set of table pages shares an index of its names beside the pages, which
// each page loads: every row, picture and folder once (a folder where it
// begins), with the page it is on and the id it has there. Classic pages
// and a single page have none.
TEST(PageSet, TablePagesShareAnIndexOfTheirNamesAndIds) {
  FakeFileSystem fs = TenPictures();
  Fields fields = PageFields("4");
  fields.tables = true;
  WalkCounts counts;
  ASSERT_TRUE(BuildPages(fields, std::tm{}, fs, counts, {}).ok());
  ASSERT_EQ(counts.pages, 3u);
  const PageNames names("/out/pics.html");
  const std::string index = fs.written.at("/out/pics.names.js");
  EXPECT_NE(index.find("\n" + NameIndexMark(names) + "\n"), std::string::npos) << index;
  EXPECT_NE(index.find("var sylvadexNames = {\"pages\": [\"pics.html\", \"pics-2.html\", "
                       "\"pics-3.html\"],"),
            std::string::npos)
      << index;
  for (int number = 1; number <= 3; ++number) {
    EXPECT_EQ(Count(fs.written.at(names.Path(number)), "<script src=\"pics.names.js\"></script>"),
              1u)
        << number;
  }

  static const std::regex entry(R"re(\[(\d+),"(n\d+)","([dfps])","([^"]*)","([^"]*)"\])re");
  std::vector<std::string> listed;
  for (auto it = std::sregex_iterator(index.begin(), index.end(), entry);
       it != std::sregex_iterator(); ++it) {
    const int page = std::stoi((*it)[1]);
    const std::string id = " id=\"" + (*it)[2].str() + "\"";
    const std::string name = (*it)[4];
    SCOPED_TRACE(name);
    ASSERT_TRUE(page >= 1 && page <= 3);
    // The id is the set's only one, and is given to what shows the name.
    const std::string& text = fs.written.at(names.Path(page));
    const std::size_t at = text.find(id);
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(text.find(">" + name + "<", at) - at, 200u) << text.substr(at, 200);
    std::size_t uses = 0;
    for (int number = 1; number <= 3; ++number)
      uses += Count(fs.written.at(names.Path(number)), id);
    EXPECT_EQ(uses, 1u);
    listed.push_back((*it)[3].str() + " " + name + ((*it)[5].length() ? " " + (*it)[5].str() : ""));
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"d Deep", "d One", "d Two", "d t", "f note.txt",
                                              "f z.txt", "p a.gif", "p b.jpg", "p c.gif", "p d.gif",
                                              "p e.gif", "p f.bmp", "p g.jpeg", "p h.gif",
                                              "p i.gif", "p j.gif", "s Site example.org"}));

  // Neither classic pages nor a single table page have an index.
  for (const auto& [per_page, tables] :
       {std::pair{"4", false}, std::pair{"20", true}, std::pair{"", true}}) {
    SCOPED_TRACE(std::string(per_page) + (tables ? " tables" : " classic"));
    FakeFileSystem other = TenPictures();
    Fields other_fields = PageFields(per_page);
    other_fields.tables = tables;
    ASSERT_TRUE(BuildPages(other_fields, std::tm{}, other, counts, {}).ok());
    EXPECT_EQ(other.written.count("/out/pics.names.js"), 0u);
    EXPECT_EQ(other.written.at("/out/pics.html").find("names.js"), std::string::npos);
  }
}

// The index goes as the pages go: a later set replaces it, a set of one
// page removes it, a single page without sets removes nothing; a file of
// its name that the build did not write is the user's, and stays. Inside
// the tree, the build's index is not listed and the user's is.
TEST(PageSet, TheIndexIsReplacedAndRemovedAsThePagesAre) {
  FakeFileSystem fs = TenPictures();
  Fields fields = PageFields("2");
  fields.tables = true;
  WalkCounts counts;
  ASSERT_TRUE(BuildPages(fields, std::tm{}, fs, counts, {}).ok());
  ASSERT_EQ(counts.pages, 5u);
  const std::string five_pages = fs.written.at("/out/pics.names.js");
  fields.pictures_per_page = "5";
  ASSERT_TRUE(BuildPages(fields, std::tm{}, fs, counts, {}).ok());
  EXPECT_NE(fs.written.at("/out/pics.names.js"), five_pages);
  EXPECT_EQ(Count(fs.written.at("/out/pics.names.js"), "[3,"), 0u);
  EXPECT_EQ(fs.removed.count("/out/pics.names.js"), 0u);
  fs.removed.clear();
  fields.paginate = false;
  ASSERT_TRUE(BuildPages(fields, std::tm{}, fs, counts, {}).ok());
  EXPECT_TRUE(fs.removed.empty());
  fields.paginate = true;
  fields.pictures_per_page = "20";
  ASSERT_TRUE(BuildPages(fields, std::tm{}, fs, counts, {}).ok());
  EXPECT_EQ(fs.removed, (std::set<std::string>{"/out/pics-2.html", "/out/pics.names.js"}));

  FakeFileSystem mine = TenPictures();
  mine.AddFile("/out/pics.names.js", "// mine\n");
  ASSERT_TRUE(BuildPages(fields, std::tm{}, mine, counts, {}).ok());
  EXPECT_TRUE(mine.removed.empty());

  for (bool own : {true, false}) {
    SCOPED_TRACE(own ? "the build's index" : "the user's file");
    FakeFileSystem tree;
    tree.AddFile("/t/a.gif").AddFile("/t/b.gif");
    const PageNames names("/t/pics.html");
    tree.AddFile("/t/pics.names.js",
                 own ? "// x\n" + NameIndexMark(names) + "\nvar sylvadexNames = {};\n" : "// x\n");
    Fields in_tree = PageFields("5");
    in_tree.out_filename = "/t/pics.html";
    in_tree.tables = true;
    counts = {};
    ASSERT_TRUE(BuildPages(in_tree, std::tm{}, tree, counts, {}).ok());
    ASSERT_EQ(counts.pages, 1u);
    EXPECT_EQ(Count(tree.written.at("/t/pics.html"), ">pics.names.js<"), own ? 0u : 1u);
    EXPECT_EQ(tree.removed.count("/t/pics.names.js"), own ? 1u : 0u);
  }
}

// What a killed build leaves: temporaries of the set's pages, removed by
// the next build once they are too old to be a running build's.
TEST(PageSet, ABuildRemovesOnlyTheStaleTemporariesOfItsOwnPages) {
  constexpr std::int64_t kMinute = 60'000'000'000;
  struct Case {
    const char* path;
    int age_in_minutes;
    bool removed;
  };
  const Case cases[] = {
      {"/out/.pics.html.AbC123", 61, true},
      {"/out/.pics-7.html.x9Y8z7", 600, true},  // a page of an earlier, longer set
      {"/out/.pics.html.Young1", 59, false},    // perhaps a build still running
      {"/out/.pics.html.abc12", 600, false},    // not the writer's temporary names
      {"/out/.pics.html.abc1234", 600, false},
      {"/out/.pics.html.ab-123", 600, false},
      {"/out/pics.html.abcdef", 600, false},
      {"/out/.pics.html", 600, false},
      {"/out/.pics-07.html.abcdef", 600, false},  // not a page of the set
      {"/out/.pics-x.html.abcdef", 600, false},
      {"/out/.other.html.abcdef", 600, false},
      {"/t/.pics.html.abcdef", 600, false},  // not beside the page
  };
  FakeFileSystem fs = TenPictures();
  fs.now = 1'000'000 * kMinute;
  for (const Case& c : cases) {
    fs.AddFile(c.path, "<HTML>half a page");
    fs.modified[c.path] = fs.now - c.age_in_minutes * kMinute;
  }
  Fields fields = PageFields("");
  // In the host's own spelling, which Windows needs to find the folder.
  fields.out_filename = std::string(1, kPathSeparator) + "out" + kPathSeparator + "pics.html";
  // Links by file address, which work from /out: nothing else to warn of.
  fields.local = true;
  WalkCounts counts;
  ASSERT_TRUE(BuildPages(fields, std::tm{}, fs, counts, {}).ok());
  for (const Case& c : cases) EXPECT_EQ(fs.removed.count(c.path), c.removed ? 1u : 0u) << c.path;
  EXPECT_EQ(counts.warnings, std::vector<std::string>{});
}

}  // namespace
}  // namespace sylvadex
