// Folder listings as servers send them, read with no server: MLSD, LIST in
// the Unix and MS-DOS forms (SFTP lists in the Unix form), and listings
// that try to name something outside the folder or to run long.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "publish/curl_connection.h"

namespace sylvadex {

// Shown when a row fails.
void PrintTo(const FolderListing& listing, std::ostream* out) {
  *out << (listing.complete ? "complete:" : "incomplete:");
  // An entry that is neither a folder nor a plain file, such as a symbolic link, is shown as
  // "other".
  for (const auto& [name, entry] : listing.entries) {
    *out << " [" << name << "] " << (entry.folder ? "folder" : entry.plain_file ? "file" : "other");
    // A size is printed only when the server gave one, which keeps an unknown size apart from an
    // empty file: "[no size] file" against "[empty] file 0".
    if (entry.size_known) *out << " " << entry.size;
  }
}

namespace {

using namespace curl_connection;

// The values stand in the order folder, plain_file, size_known, size. A change to the order of the
// fields in ListedEntry has to be followed here and in the "no size" row.
ListedEntry File(std::uint64_t size) { return {false, true, true, size}; }
// A folder's size is not kept: the 4096 in the Unix rows is expected to come out as unknown.
ListedEntry Folder() { return {true, false, false, 0}; }
// A link is neither kind and has no known size, even where its line gives one, as with "size=4" in
// the MLSD row.
ListedEntry Other() { return {}; }

TEST(FolderListing, EachFormGivesNamesKindsAndSizes) {
  struct Row {
    const char* name;
    ListingStyle style;
    std::string text;
    // Holds the entries and, last, whether the listing is complete. Both are compared, so a row
    // also fails when a line is dropped without being reported.
    FolderListing expected;
  };
  // Lines for the folder itself and its parent, and the "total" line, give no entry and still
  // leave the listing complete. One space ends the facts or the date, and further spaces belong to
  // the name: "size=7;  two spaces" gives " two spaces". Fact names and values are read in either
  // case. A link's name stops before " -> ". In the row with lines not understood, "Dez" is no
  // month the parser knows, so b.jpg is left out and the listing is incomplete.
  const Row rows[] = {
      {"MLSD",
       ListingStyle::kMlsd,
       "type=cdir;modify=20261218042200; .\r\n"
       "type=pdir;modify=20261218042200; ..\r\n"
       "type=file;size=1234;modify=20261218042200;perm=adfrw; Dunes at noon.jpg\r\n"
       "Type=File;Size=0; empty\r\n"
       "type=dir;modify=20261218042200;perm=flcdmpe; index_files\r\n"
       "type=OS.unix=slink:/etc;size=4; link\r\n"
       "type=file;modify=20261218042200; no size\r\n"
       "type=file;size=7;  two spaces\r\n",
       {{{"Dunes at noon.jpg", File(1234)},
         {"empty", File(0)},
         {"index_files", Folder()},
         {"link", Other()},
         {"no size", {false, true, false, 0}},
         {" two spaces", File(7)}},
        true}},
      {"LIST, Unix",
       ListingStyle::kList,
       "total 24\n"
       "drwxr-xr-x    2 ann      ann          4096 Dec 18 04:22 .\n"
       "drwxr-xr-x    2 ann      ann          4096 Dec 18 04:22 ..\n"
       "-rw-r--r--    1 ann      ann       1234567 Dec 18 04:22 Dunes at noon.jpg\n"
       "-rw-r--r--    1 ann      ann            10 Jan  1  2024 Rose 100%.gif\n"
       "drwxr-xr-x    2 ann      ann          4096 Dec 18 04:22 Garden & Pond\n"
       "lrwxrwxrwx    1 ann      ann             4 Dec 18 04:22 link -> /etc\n"
       "-rw-r--r--    1 Ann Smith staff          3 Mar  5 11:09 owner with a space\n"
       "-rw-r--r--    1 ann      ann             5 Dec 18 04:22  leading blank\n",
       {{{"Dunes at noon.jpg", File(1234567)},
         {"Rose 100%.gif", File(10)},
         {"Garden & Pond", Folder()},
         {"link", Other()},
         {"owner with a space", File(3)},
         {" leading blank", File(5)}},
        true}},
      {"LIST, MS-DOS",
       ListingStyle::kList,
       "12-18-26  04:22AM       <DIR>          index_files\r\n"
       "12-18-26  04:22PM                 1234 Dunes at noon.jpg\r\n",
       {{{"index_files", Folder()}, {"Dunes at noon.jpg", File(1234)}}, true}},
      {"lines not understood make the listing incomplete",
       ListingStyle::kList,
       "-rw-r--r--    1 ann      ann            10 Dec 18 04:22 a.jpg\n"
       "-rw-r--r--    1 ann      ann            10 Dez 18 04:22 b.jpg\n"
       "something else entirely\n",
       {{{"a.jpg", File(10)}}, false}},
      {"an MLSD line with no type", ListingStyle::kMlsd, "size=3; a.jpg\n", {{}, false}},
      {"empty", ListingStyle::kMlsd, "", {{}, true}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ParseListing(row.text, row.style), row.expected) << row.name;
  }
}

// A name is never taken that could lead out of the folder or split a
// command; the listing is then incomplete, so its folder is never removed.
TEST(FolderListing, NamesThatLeaveTheFolderAreNotTaken) {
  // The name with a NUL is built with its length, 5. Without it the string would end at the NUL
  // and become "nul", a name with nothing wrong in it.
  for (const std::string& name :
       {std::string("../up.jpg"), std::string("sub/x.jpg"), std::string("a\\..\\b"),
        std::string("/etc/passwd"), std::string("new\rline"), std::string("nul\0x", 5),
        std::string("del\x7f")}) {
    // The good second line shows that a bad name costs only its own line: fine.jpg is still
    // listed, while the listing as a whole is marked incomplete.
    const std::string mlsd = "type=file;size=1; " + name + "\r\ntype=file;size=2; fine.jpg\r\n";
    const FolderListing listing = ParseListing(mlsd, ListingStyle::kMlsd);
    EXPECT_FALSE(listing.complete) << name;
    EXPECT_EQ(listing.entries.size(), 1u) << name;
    EXPECT_EQ(listing.entries.count("fine.jpg"), 1u) << name;
    // The same names in the Unix form. The bad name is on the only line, so no entry at all may
    // come out.
    const std::string unix_list = "-rw-r--r-- 1 a a 1 Dec 18 04:22 " + name + "\n";
    EXPECT_TRUE(ParseListing(unix_list, ListingStyle::kList).entries.empty()) << name;
  }
}

TEST(FolderListing, ALongListingIsCutAtItsLimits) {
  std::string text;
  // A line is 18 characters of facts, the number and a newline, so 24 leaves room for five digits.
  // A longer number would only cost a reallocation.
  text.reserve((kListingMaxEntries + 2) * 24);
  // Two entries more than the limit. The names are all different, so the count is not lowered by
  // one entry replacing another, and exactly kListingMaxEntries must remain.
  for (std::size_t i = 0; i < kListingMaxEntries + 2; ++i) {
    text += "type=file;size=1; " + std::to_string(i) + "\n";
  }
  const FolderListing many = ParseListing(text, ListingStyle::kMlsd);
  EXPECT_EQ(many.entries.size(), kListingMaxEntries);
  EXPECT_FALSE(many.complete);

  // The name alone is as long as the limit, so the facts in front of it take the line over. One of
  // the two lines gives an entry, and the listing is marked incomplete.
  const std::string long_line = "type=file;size=1; " + std::string(kListingMaxLine, 'x') + "\n";
  const FolderListing one = ParseListing(long_line + "type=file;size=1; b\n", ListingStyle::kMlsd);
  EXPECT_EQ(one.entries.size(), 1u);
  EXPECT_FALSE(one.complete);
}

TEST(FolderListing, ListIsAskedOnlyWhenMlsdIsUnknown) {
  // These codes speak of the command itself, so LIST may still work.
  for (const char* unknown : {"500 Unknown command", "501 Syntax error", "502 Not implemented",
                              "504 Not implemented for that"}) {
    EXPECT_TRUE(ListingCommandUnknown(unknown)) << unknown;
  }
  // These are answers about the folder, the login or the connection, which asking in another form
  // would not change. An empty reply says nothing about the command and does not count as unknown
  // either.
  for (const char* refused : {"550 No such directory", "530 Not logged in", "421 Closing", ""}) {
    EXPECT_FALSE(ListingCommandUnknown(refused)) << refused;
  }
}

}  // namespace
}  // namespace sylvadex
