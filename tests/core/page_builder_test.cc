/*
 * Checks the pages from their parts up to whole builds: first the date line, head and tail as
 * exact text, then what BuildPages writes. A build test fills in Fields, puts files into a fake
 * file system, runs the build and reads the page back from the map of written files, with warnings
 * and link counts coming back through WalkCounts. The tables field chooses between the classic and
 * the table layout, and BuildControl brings in what is known from outside the build, such as link
 * results. The time is passed in, so no expected text depends on the clock.
 */
#include "pages/page_builder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/fake_file_system.h"
#ifdef SYLVADEX_HAS_PLIST
#include "tests/core/property_lists.h"
#endif

namespace sylvadex {
namespace {

using testing::FakeFileSystem;

// Years in std::tm count from 1900 and months from 0, so March 1997 is stored as 97 and 2. The
// weekday, 0 for Sunday, is stored as given and not worked out from the date, so each caller has
// to pass the right one.
std::tm At(int year, int month, int day, int hour, int minute, int weekday) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_wday = weekday;
  return when;
}

const std::tm kExampleTime = At(1997, 3, 20, 10, 35, 4);

// Midnight and noon are the edge cases: hour 0 is shown as 12 AM and hour 12 as 12 PM. Minutes
// keep two digits, as in 12:05, while hours and days have no leading zero.
TEST(FormatAsOfDate, EnglishNamesAndTwelveHourClock) {
  EXPECT_EQ(FormatAsOfDate(kExampleTime), "Thursday, March 20, 1997 at 10:35 AM");
  EXPECT_EQ(FormatAsOfDate(At(2026, 12, 6, 0, 5, 0)), "Sunday, December 6, 2026 at 12:05 AM");
  EXPECT_EQ(FormatAsOfDate(At(2000, 1, 1, 12, 0, 6)), "Saturday, January 1, 2000 at 12:00 PM");
  EXPECT_EQ(FormatAsOfDate(At(2026, 12, 16, 9, 10, 3)), "Wednesday, December 16, 2026 at 9:10 AM");
  EXPECT_EQ(FormatAsOfDate(At(2024, 9, 30, 23, 59, 1)), "Monday, September 30, 2024 at 11:59 PM");
}

// A common start that the tests then change. The start folder and output file are not set here, so
// a test that builds pages must set them itself.
Fields ExampleFields() {
  Fields fields;
  fields.title = "My Links";
  fields.background_pic = "paper.jpg";
  fields.as_of = true;
  return fields;
}

TEST(PageHead, MatchesTheExampleHeadByteForByte) {
  EXPECT_EQ(PageHead(ExampleFields(), kExampleTime),
            "<HTML><TITLE>My Links</TITLE>\r\n"
            "<BODY BACKGROUND=\"paper.jpg\">\r\n"
            "\r\n"
            "\t<CENTER>\r\n"
            "\t\t<H1>My Links</H1>\r\n"
            "\t\t<H2>As of: Thursday, March 20, 1997 at 10:35 AM</H2>\r\n"
            "\t</CENTER>\r\n"
            "<BR>\r\n"
            "\r\n");
}

// Without the date its line stays as an empty one between the H1 and the closing CENTER. The
// sound, when there is one, goes between the BODY tag and the CENTER, followed by a blank line.
TEST(PageHead, OptionalPartsFollowTheirFields) {
  Fields fields = ExampleFields();
  fields.as_of = false;
  fields.background_sound = "song.mid";
  EXPECT_EQ(PageHead(fields, kExampleTime),
            "<HTML><TITLE>My Links</TITLE>\r\n"
            "<BODY BACKGROUND=\"paper.jpg\">\r\n\r\n"
            "<BGSOUND SRC=\"song.mid\">\r\n\r\n"
            "\t<CENTER>\r\n"
            "\t\t<H1>My Links</H1>\r\n"
            "\r\n"
            "\t</CENTER>\r\n"
            "<BR>\r\n\r\n");

  // An empty title: no opening CENTER and no H1, but the closing tag stays.
  fields = Fields{};
  // Set again because assigning a new Fields dropped the earlier value; the expected text then
  // does not rest on the default.
  fields.as_of = false;
  EXPECT_EQ(
      PageHead(fields, kExampleTime),
      "<HTML><TITLE></TITLE>\r\n<BODY BACKGROUND=\"\">\r\n\r\n\r\n\t</CENTER>\r\n<BR>\r\n\r\n");
}

// The user may put markup in the title, so tags and a bare "&" go through untouched. Only
// characters outside ASCII change: the two bytes of "é" are one character, number 233, and become
// "&#233;". The same holds inside an attribute, as the background picture shows.
TEST(PageHead, UserFieldsKeepTheirMarkupButBecomeAscii) {
  Fields fields = ExampleFields();
  fields.title = "<I>Caf\xC3\xA9</I> & more";
  fields.background_pic = "p\xC3\xA9.jpg";
  const std::string head = PageHead(fields, kExampleTime);
  EXPECT_NE(head.find("<TITLE><I>Caf&#233;</I> & more</TITLE>"), std::string::npos);
  EXPECT_NE(head.find("<H1><I>Caf&#233;</I> & more</H1>"), std::string::npos);
  EXPECT_NE(head.find("BACKGROUND=\"p&#233;.jpg\""), std::string::npos);
}

// The addresses come from the constants, so this text fixes only the wording, tags and line breaks
// around them.
TEST(PageTail, MatchesTheExampleTailByteForByte) {
  EXPECT_EQ(PageTail(), std::string("\r\n<BR><HR><BR><CENTER><H4>This page created with "
                                    "<A HREF = \"") +
                            kProductHomeAddress + "\">Sylvadex Junior</a> by <A HREF = \"" +
                            kAuthorHomeAddress +
                            "\">Tamberlyn</a></H4></CENTER>\r\n\r\n</BODY>\r\n</HTML>\r\n");
}

TEST(ClassicPage, WritesHeadSectionsAndTailToTheOutputFile) {
  FakeFileSystem fs;
  fs.AddFile("/Fav/a.txt");
  Fields fields = ExampleFields();
  fields.start_path = "/Fav";
  fields.out_filename = "out.html";
  WalkCounts counts;
  // The build gets the same time as the PageHead call below; with another one the date lines would
  // differ.
  ASSERT_TRUE(BuildPages(fields, kExampleTime, fs, counts, BuildControl{}).ok());
  // Head and tail have their own tests, so what is new here is how the parts are joined and how a
  // folder is listed: its heading is the last part of the start path, and the file is linked by
  // its bare name.
  EXPECT_EQ(
      fs.written.at("out.html"),
      PageHead(fields, kExampleTime) +
          "\t<H3>Fav</H3>\r\n\t<UL>\r\n<LI><A HREF = \"a.txt\">a.txt</a></LI>\r\n\t</UL>\r\n\r\n" +
          PageTail());
}

// Two rows leave out a required field, one names a folder that does not exist and one an output
// that cannot be written. In the last two kinds the message ends with the system's own words for
// the error.
TEST(ClassicPage, WritesNothingWhenTheBuildFails) {
  struct Case {
    const char* start;
    const char* output;
    const char* message;
  } cases[] = {
      {"/missing", "out.html", "Cannot read the folder '/missing': No such file or directory."},
      {"", "out.html", "No directory tree to convert was given."},
      {"/Fav", "", "No output file was given."},
      {"/Fav", "/ro/out.html", "Cannot write the file '/ro/out.html': Read-only file system."},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    // The write error is set up in each round but matters only to the row whose output is that
    // path.
    fs.AddFile("/Fav/a.txt").Fail("/ro/out.html", EROFS);
    Fields fields = ExampleFields();
    fields.start_path = c.start;
    fields.out_filename = c.output;
    WalkCounts counts;
    const Status status = BuildPages(fields, kExampleTime, fs, counts, BuildControl{});
    EXPECT_EQ(status.message(), c.message);
    EXPECT_TRUE(fs.written.empty()) << c.message;
  }
}

// A classic page links files by bare name, found only beside the page: it
// stays as it is, and the build warns once when some of those links lead
// nowhere. Shortcuts link to their addresses and never count.
TEST(ClassicPage, WarnsOnceWhenLinksByNameLeadNowhere) {
  // Both messages are compared whole, and both contain "linked by name only", which the loop below
  // uses to pick them out of the warnings.
  const std::string below =
      "Files in subfolders are linked by name only; use the table layout or Local file "
      "references.";
  const std::string outside =
      "The page is not in the folder it lists ('/t'), and files are linked by name only, so "
      "their links lead nowhere; use the table layout or Local file references.";
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string out;
    bool local;
    std::string expected;  // the one warning, or empty for none
  };
  // What decides is where a linked file lies in relation to the page. One file below the start
  // folder is enough for the first message, and several still give just one. A page outside the
  // tree gives the second even when the files are all at the top. The row with "/t//index.html"
  // needs the doubled slash to be ignored when folders are compared; otherwise the page would seem
  // to be outside "/t".
  const std::vector<Case> cases = {
      {"files in subfolders",
       {"/t/a.txt", "/t/sub/b.txt", "/t/sub/c.txt", "/t/sub/deep/p.jpg"},
       "/t/index.html",
       false,
       below},
      {"a picture in a subfolder", {"/t/sub/p.gif"}, "/t/index.html", false, below},
      {"page outside the tree", {"/t/a.txt"}, "/out/index.html", false, outside},
      {"local file references", {"/t/a.txt", "/t/sub/b.txt"}, "/out/index.html", true, ""},
      {"files beside the page only", {"/t/a.txt", "/t/p.jpg"}, "/t/index.html", false, ""},
      {"shortcuts only", {"/t/sub/x.url", "/t/y.url"}, "/out/index.html", false, ""},
      {"page in the start folder written with a slash",
       {"/t/sub/b.txt"},
       "/t//index.html",
       false,
       below},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.AddFolder("/out");
    for (const std::string& file : c.files) {
      // A shortcut needs an address inside to become a link; for the other files only the name
      // matters, so they stay empty.
      fs.AddFile(file, file.ends_with(".url") ? "URL=https://example.org/\r\n" : "");
    }
    Fields fields = ExampleFields();
    fields.start_path = "/t";
    fields.out_filename = c.out;
    fields.local = c.local;
    WalkCounts counts;
    ASSERT_TRUE(BuildPages(fields, kExampleTime, fs, counts, BuildControl{}).ok());
    std::vector<std::string> about_names;
    for (const std::string& warning : counts.warnings) {
      if (warning.find("linked by name only") != std::string::npos) about_names.push_back(warning);
    }
    if (c.expected.empty()) {
      // The text after the check is worked out only when the check fails, so front() is not called
      // on an empty list.
      EXPECT_TRUE(about_names.empty()) << about_names.front();
    } else {
      EXPECT_EQ(about_names, std::vector<std::string>{c.expected});
    }
  }
}

// The .webloc among them is written with libplist.
#ifdef SYLVADEX_HAS_PLIST
TEST(BuildPages, ShortcutsShowTheirOwnLinkTextOrTheirNameInEitherLayout) {
  FakeFileSystem fs;
  // One shortcut of each kind, added in an order that is not the expected one. The page sorts them
  // by file name: Mac, Named, Site. Sorting by the text shown would put "Café" from Named.desktop
  // first.
  fs.AddFolder("/out")
      .AddFile("/Fav/Named.desktop",
               "[Desktop Entry]\nType=Link\nName=Caf\xC3\xA9 "
               "<b>&</b>\nURL=http://desktop.example/?a=1&b=2\n")
      .AddFile("/Fav/Mac.webloc", testing::BinaryText(testing::Webloc("https://mac.example/")))
      .AddFile("/Fav/Site.url", "URL=http://url.example/\r\n");
  // Text from a shortcut is not the user's own markup, unlike the title, so its "<", ">" and "&"
  // are escaped and show as plain characters. A shortcut with no text of its own shows its file
  // name without the extension.
  const std::string named_text = "Caf&#233; &lt;b&gt;&amp;&lt;/b&gt;";
  struct Case {
    bool tables;
    std::vector<std::string> items;
  } cases[] = {
      {false,
       {"<LI><A HREF = \"https://mac.example/\">Mac</a></LI>\r\n",
        "<LI><A HREF = \"http://desktop.example/?a=1&amp;b=2\">" + named_text + "</a></LI>\r\n",
        "<LI><A HREF = \"http://url.example/\">Site</a></LI>\r\n"}},
      {true,
       {"<tr><td><a href=\"https://mac.example/\">Mac</a></td>"
        "<td class=\"host\" colspan=\"2\">mac.example</td></tr>\n",
        "<tr><td><a href=\"http://desktop.example/?a=1&amp;b=2\">" + named_text +
            "</a></td><td class=\"host\" colspan=\"2\">desktop.example</td></tr>\n",
        "<tr><td><a href=\"http://url.example/\">Site</a></td>"
        "<td class=\"host\" colspan=\"2\">url.example</td></tr>\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tables ? "table layout" : "classic layout");
    Fields fields = ExampleFields();
    fields.start_path = "/Fav";
    fields.out_filename = "/out/page.html";
    fields.tables = c.tables;
    WalkCounts counts;
    ASSERT_TRUE(BuildPages(fields, kExampleTime, fs, counts, {}).ok());
    const std::string page = fs.written.at("/out/page.html");
    // Keeps the place of the item found before, so each item must be on the page and also come
    // after the previous one. The first passes against 0 because the page's head stands before it.
    std::size_t last = 0;
    for (const std::string& item : c.items) {
      const std::size_t at = page.find(item);
      ASSERT_NE(at, std::string::npos) << item << "\nnot in\n" << page;
      EXPECT_GT(at, last) << item;
      last = at;
    }
    EXPECT_EQ(counts.links, 3u);
  }
}
#endif

// The link check's results reach the table layout through BuildControl;
// the classic page stays as it is with them.
TEST(BuildPages, LinkResultsShowInTheTableLayoutOnly) {
  FakeFileSystem fs;
  fs.AddFolder("/out")
      .AddFile("/Fav/Gone.url", "URL=http://gone.example/\r\n")
      .AddFile("/Fav/Site.url", "URL=http://url.example/\r\n");
  LinkHealth health;
  // Results are found by address, so each key must equal the address in its shortcut. Only the
  // dead link has a code, and only its mark gets a title.
  health["http://gone.example/"].status = LinkStatus::kDead;
  health["http://gone.example/"].code = "404";
  health["http://url.example/"].status = LinkStatus::kOk;
  for (const bool tables : {false, true}) {
    SCOPED_TRACE(tables ? "table layout" : "classic layout");
    Fields fields = ExampleFields();
    fields.start_path = "/Fav";
    fields.out_filename = "/out/page.html";
    fields.tables = tables;
    WalkCounts counts;
    ASSERT_TRUE(BuildPages(fields, kExampleTime, fs, counts, {}).ok());
    // A copy, because the second build writes to the same path and replaces this text.
    const std::string unchecked = fs.written.at("/out/page.html");
    BuildControl control;
    // Only a pointer is handed over, so the results must live until the build is done.
    control.link_health = &health;
    ASSERT_TRUE(BuildPages(fields, kExampleTime, fs, counts, control).ok());
    const std::string checked = fs.written.at("/out/page.html");
    if (!tables) {
      EXPECT_EQ(checked, unchecked);
      continue;
    }
    // A build without results must leave out the marks altogether, not show the links as unknown.
    EXPECT_EQ(unchecked.find("link-status"), std::string::npos);
    EXPECT_NE(checked.find("gone.example <span class=\"link-status link-dead\" title=\"404\">"
                           "dead</span></td>"),
              std::string::npos)
        << checked;
    EXPECT_NE(checked.find("url.example <span class=\"link-status link-ok\">ok</span></td>"),
              std::string::npos)
        << checked;
  }
}

// The table layout plays the background sound only when there is a file to
// play: a player for a missing file is left out, with a warning naming the
// path where the page would have found it. The classic page names the sound
// whatever, as it always has.
TEST(BuildPages, TheTableLayoutLeavesOutThePlayerOfAMissingSound) {
  FakeFileSystem fs;
  // The listed file is a shortcut because it links to its address: a plain file would bring the
  // warning about links by name on the classic page, and the check for no warnings would fail. The
  // three sounds lie beside the page, in a folder below it and at an absolute path.
  fs.AddFolder("/out")
      .AddFile("/Fav/a.url", "URL=https://example.org/\r\n")
      .AddFile("/out/here.mid")
      .AddFile("/out/music/here.mid")
      .AddFile("/music/here.mid");
  // A relative sound is looked for from the page's folder, so "music/gone.mid" is reported as
  // "/out/music/gone.mid", while an absolute path is reported as it stands. A web address gets its
  // player although no such file exists here. Cursum3.mid comes up three times with no file
  // present: the player appears when the sound is to be placed later, is left out with a warning
  // when it is not, and the classic page names it without a warning.
  struct Case {
    const char* sound;
    bool tables;
    bool placed_beside_page;  // a shipped sound, copied beside the page afterwards
    const char* player;       // the player's element, or null for none
    const char* missing;      // the path the warning names, or null for no warning
  } cases[] = {
      {"here.mid", true, false, "<audio controls src=\"here.mid\"></audio>", nullptr},
      {"music/here.mid", true, false, "<audio controls src=\"music/here.mid\"></audio>", nullptr},
      {"/music/here.mid", true, false, "<audio controls src=\"/music/here.mid\"></audio>", nullptr},
      {"https://sounds.example/a.mid", true, false,
       "<audio controls src=\"https://sounds.example/a.mid\"></audio>", nullptr},
      {"Cursum3.mid", true, true, "<audio controls src=\"Cursum3.mid\"></audio>", nullptr},
      {"Cursum3.mid", true, false, nullptr, "/out/Cursum3.mid"},
      {"music/gone.mid", true, false, nullptr, "/out/music/gone.mid"},
      {"/music/gone.mid", true, false, nullptr, "/music/gone.mid"},
      {"Cursum3.mid", false, false, "<BGSOUND SRC=\"Cursum3.mid\">", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sound) +
                 (c.tables ? " in the table layout" : " on the classic page"));
    Fields fields = ExampleFields();
    fields.start_path = "/Fav";
    fields.out_filename = "/out/page.html";
    fields.tables = c.tables;
    fields.background_sound = c.sound;
    BuildControl control;
    control.sound_placed_beside_page = c.placed_beside_page;
    WalkCounts counts;
    ASSERT_TRUE(BuildPages(fields, kExampleTime, fs, counts, control).ok());
    const std::string page = fs.written.at("/out/page.html");
    if (c.player != nullptr) {
      EXPECT_NE(page.find(c.player), std::string::npos) << page;
    } else {
      EXPECT_EQ(page.find("<audio"), std::string::npos) << page;
    }
    if (c.missing != nullptr) {
      // The whole list is compared, so the missing sound must be reported once and be the only
      // warning.
      EXPECT_EQ(counts.warnings,
                std::vector<std::string>{"The background sound '" + std::string(c.missing) +
                                         "' was not found: the page has no sound "
                                         "player."});
    } else {
      EXPECT_TRUE(counts.warnings.empty()) << ::testing::PrintToString(counts.warnings);
    }
  }
}

}  // namespace
}  // namespace sylvadex
