/*
 * Tests the path from shortcut files to a link report, and the cache that keeps check results
 * between runs. Shortcuts are collected from an in-memory tree, and results are set by hand in a
 * map keyed by address, so no test touches the network. The report tests compare whole CSV texts
 * byte for byte. The cache tests pass times as plain numbers, which puts the limits of freshness
 * under exact control, and send results through the text form and back.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "links/link_cache.h"
#include "links/shortcut_links.h"
#include "core/text.h"
#include "tests/core/fake_file_system.h"

namespace sylvadex {
namespace {

std::string UrlFile(const std::string& address) {
  return "[InternetShortcut]\r\nURL=" + address + "\r\n";
}

TEST(CollectShortcutLinks, GivesEveryAddressWithItsPathBelowTheStartInPageOrder) {
  testing::FakeFileSystem fs;
  fs.AddFile("/fav/b.url", UrlFile("http://b.example/"))
      .AddFile("/fav/a.url", UrlFile("https://a.example/"))
      .AddFile("/fav/notes.txt", "not a shortcut")
      .AddFile("/fav/News/Daily/paper.url", UrlFile("http://paper.example/"))
      .AddFile("/fav/Private/secret.url", UrlFile("http://secret.example/"))
      .AddFile("/fav/News/mail.url", UrlFile("mailto:ann@example.org"));
  Fields fields;
  // Ends the start folder with the platform's own separator; the fake file system takes either
  // kind on Windows.
  fields.start_path = std::string("/fav") + kPathSeparator;
  fields.exclude = "private";
  std::vector<ShortcutLink> links;
  ASSERT_TRUE(CollectShortcutLinks(fields, fs, links).ok());
  std::vector<std::string> seen;
  for (const ShortcutLink& link : links) seen.push_back(link.path + " " + link.address);
  // A folder's own files come before those of its subfolders, so mail.url precedes
  // Daily/paper.url. The fake lists names in reverse, so this order is the collector's work. The
  // exclusion "private" also matches "Private", and a mailto address is kept.
  EXPECT_EQ(seen, (std::vector<std::string>{"a.url https://a.example/", "b.url http://b.example/",
                                            "News/mail.url mailto:ann@example.org",
                                            "News/Daily/paper.url http://paper.example/"}));
}

TEST(CollectShortcutLinks, AMissingStartFolderIsAFailureNamingIt) {
  testing::FakeFileSystem fs;
  Fields fields;
  fields.start_path = "/nowhere";
  std::vector<ShortcutLink> links;
  const Status status = CollectShortcutLinks(fields, fs, links);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.message().find("/nowhere"), std::string::npos) << status.message();
}

TEST(LinkReport, NamesTheReportAfterThePage) {
  // Only the last extension gives way to the suffix. A dot in a folder name, as in "site.d/page",
  // or at the start of a name, as in ".hidden", does not begin an extension.
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "index-links.csv"},
      {"/srv/www/photos.htm", "/srv/www/photos-links.csv"},
      {"out/my.bookmarks.html", "out/my.bookmarks-links.csv"},
      {"site.d/page", "site.d/page-links.csv"},
      {"/srv/.hidden", "/srv/.hidden-links.csv"},
  };
  for (const auto& [page, report] : cases) EXPECT_EQ(LinkReportPath(page), report) << page;
}

TEST(LinkReport, QuotesWhatCsvNeedsAndKeepsFormulasAsText) {
  const std::vector<ShortcutLink> links = {
      {"a.url", "http://a.example/"},
      {"Say \"hi\", ok.url", "http://b.example/?x=1,2"},
      {"=HYPERLINK(\"http://evil\").url", "http://c.example/"},
      {"mail.url", "-2+3"},
      {"gone.url", "http://gone.example/"},
  };
  // Two of the five links get no entry here, so that the report has to show them as not checked.
  LinkHealth health;
  health["http://a.example/"] = {LinkStatus::kMoved, "200", "https://a.example/new", 1};
  health["http://gone.example/"] = {LinkStatus::kDead, "no such host", "", 1};
  health["http://b.example/?x=1,2"] = {LinkStatus::kUnverified, "403", "", 1};
  // A cell that begins with "=" or "-" gets an apostrophe in front, so a spreadsheet shows it as
  // text. Quoting is separate: "'-2+3" needs none, while a comma or a quote wraps the cell and
  // doubles its quotes.
  EXPECT_EQ(LinkReportCsv(links, health),
            "path,address,status,code,final address\r\n"
            "a.url,http://a.example/,moved,200,https://a.example/new\r\n"
            "\"Say \"\"hi\"\", ok.url\",\"http://b.example/?x=1,2\",unverified,403,\r\n"
            "\"'=HYPERLINK(\"\"http://evil\"\").url\",http://c.example/,not checked,,\r\n"
            "mail.url,'-2+3,not checked,,\r\n"
            "gone.url,http://gone.example/,dead,no such host,\r\n");
  const LinkTally tally = TallyLinks(links, health);
  // The summary counts just the three links with a result; the two others appear only in
  // not_checked.
  EXPECT_EQ(LinkSummary(tally), "3 links: 0 ok, 1 moved, 1 dead, 1 unverified");
  EXPECT_EQ(tally.not_checked, 2u);
}

TEST(LinkReport, IsWrittenBesideThePage) {
  testing::FakeFileSystem fs;
  fs.AddFolder("/out");
  const std::vector<ShortcutLink> links = {{"a.url", "http://a.example/"}};
  LinkHealth health;
  health["http://a.example/"] = {LinkStatus::kOk, "200", "", 1};
  ASSERT_TRUE(WriteLinkReport(fs, "/out/index.html", links, health).ok());
  // If nothing was committed under this name, operator[] gives an empty string and the comparison
  // fails.
  EXPECT_EQ(fs.written["/out/index-links.csv"],
            "path,address,status,code,final address\r\na.url,http://a.example/,ok,200,\r\n");
}

TEST(LinkCache, KeepsEveryFieldThroughItsTextWhateverItHolds) {
  LinkCache cache;
  // Tab and newline separate fields and entries in the stored text and "%" starts an escape, so
  // each must be escaped to come back unchanged.
  const std::string hostile = "http://x.example/a\tb\nc%41\r-";
  // A code of "-" is the awkward one, since a bare "-" stands for an empty field in the text.
  cache.Store(hostile, {LinkStatus::kMoved, "-", "http://x.example/%\n", 1000});
  cache.Store("http://plain.example/", {LinkStatus::kDead, "no such host", "", 2000});
  cache.Store("http://never.example/", {LinkStatus::kNotChecked, "", "", 2000});
  // The three lines are the heading and two results: the one that was never checked is not
  // written.
  const std::string text = cache.Serialize(2000, 3600);
  // One line per result, whatever the texts hold.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
  const LinkCache read = LinkCache::Parse(text);
  EXPECT_EQ(read.size(), 2u);
  const LinkResult* moved = read.Fresh(hostile, 2000, 3600);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->status, LinkStatus::kMoved);
  EXPECT_EQ(moved->code, "-");
  EXPECT_EQ(moved->final_address, "http://x.example/%\n");
  EXPECT_EQ(moved->checked_at, 1000);
  const LinkResult* dead = read.Fresh("http://plain.example/", 2000, 3600);
  ASSERT_NE(dead, nullptr);
  EXPECT_EQ(dead->code, "no such host");
  EXPECT_TRUE(dead->final_address.empty());
}

TEST(LinkCache, UsesAResultOnlyWhileItIsFresh) {
  LinkCache cache;
  cache.Store("http://a.example/", {LinkStatus::kOk, "200", "", 10'000});
  // An age equal to the limit is still fresh; one second more is not.
  EXPECT_NE(cache.Fresh("http://a.example/", 10'000 + 86'400, 86'400), nullptr);
  EXPECT_EQ(cache.Fresh("http://a.example/", 10'000 + 86'401, 86'400), nullptr);
  // A result from the future (the clock was set back) is not trusted.
  EXPECT_EQ(cache.Fresh("http://a.example/", 9'999, 86'400), nullptr);
  EXPECT_EQ(cache.Fresh("http://other.example/", 10'000, 86'400), nullptr);
  // Old entries are dropped when the cache is stored again.
  EXPECT_EQ(LinkCache::Parse(cache.Serialize(10'000 + 100, 50)).size(), 0u);

  // Times at the ends of what the file can hold are judged, not overflowed.
  const LinkCache read = LinkCache::Parse(
      "sylvadex link cache 1\n"
      "-9223372036854775808\tok\t200\thttp://epoch.example/\t-\n"
      "9223372036854775807\tok\t200\thttp://future.example/\t-\n");
  ASSERT_EQ(read.size(), 2u);
  // Subtracting this smallest 64-bit time from the present would overflow, so the age has to be
  // judged without a plain subtraction.
  EXPECT_EQ(read.Fresh("http://epoch.example/", 1'800'000'000, 86'400), nullptr);
  EXPECT_EQ(read.Fresh("http://future.example/", 1'800'000'000, 86'400), nullptr);
  EXPECT_EQ(LinkCache::Parse(read.Serialize(1'800'000'000, 7 * 86'400)).size(), 0u);
}

TEST(LinkCache, WritesNoMoreThanItWillReadKeepingTheNewestResults) {
  LinkCache cache;
  for (int i = 0; i < 10; ++i) {
    cache.Store("http://site" + std::to_string(i) + ".example/",
                {LinkStatus::kOk, "200", "", 1000 + i});
  }
  const std::string all = cache.Serialize(2000, 3600);
  ASSERT_EQ(std::count(all.begin(), all.end(), '\n'), 11) << all;
  // Room for the first line and four of the ten (all lines are as long).
  const std::size_t line = (all.size() - std::string("sylvadex link cache 1\n").size()) / 10;
  const std::size_t bound = all.size() - 6 * line;
  // One byte short of room for a fifth entry, so the text must end at the fourth and not cut a
  // line.
  const std::string text = cache.Serialize(2000, 3600, bound + line - 1);
  EXPECT_EQ(text.size(), bound);
  const LinkCache read = LinkCache::Parse(text);
  EXPECT_EQ(read.size(), 4u);
  for (int i = 0; i < 10; ++i) {
    // Times rise with i, so the four newest are sites 6 to 9, with times 1006 to 1009.
    EXPECT_EQ(read.Fresh("http://site" + std::to_string(i) + ".example/", 2000, 3600) != nullptr,
              i >= 6)
        << i;
  }
  // By default, within what a build reads.
  EXPECT_EQ(cache.Serialize(2000, 3600), all);
  EXPECT_LE(all.size(), kMaxLinkCacheBytes);
}

TEST(LinkCache, SkipsWhatItCannotRead) {
  const std::string good = "5\tok\t200\thttp://good.example/\t-\n";
  // A wrong first line discards everything, even the good entry. Below a right one, each bad line
  // is dropped alone: a time that is no number, an unknown status, a cut-off escape, a missing
  // field and an empty address.
  const std::pair<std::string, std::size_t> cases[] = {
      {"sylvadex link cache 1\n" + good, 1},
      {"sylvadex link cache 2\n" + good, 0},
      {"something else\n" + good, 0},
      {"sylvadex link cache 1\nx\tok\t200\thttp://a/\t-\n" + good, 1},
      {"sylvadex link cache 1\n5\tfine\t200\thttp://a/\t-\n" + good, 1},
      {"sylvadex link cache 1\n5\tok\t200\thttp://a/%4\t-\n" + good, 1},
      {"sylvadex link cache 1\n5\tok\t200\thttp://a/\n" + good, 1},
      {"sylvadex link cache 1\n5\tok\t200\t-\t-\n" + good, 1},
      {"", 0},
  };
  for (const auto& [text, entries] : cases) {
    EXPECT_EQ(LinkCache::Parse(text).size(), entries) << text;
  }
}

}  // namespace
}  // namespace sylvadex
