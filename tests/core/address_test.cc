/*
 * Checks how an address string is read: its scheme and whether that runs script, the form in which
 * it is followed, and its split into parts. It also checks how dot segments leave a path and how a
 * relative link is built from a folder to a path. Where a table of cases is walked, SCOPED_TRACE
 * names the failing row and the EXPECT checks let the later rows run. The tests share no state, so
 * their order does not matter.
 */
#include "core/address.h"

#include <gtest/gtest.h>

#include <string>

namespace sylvadex {
namespace {

// The scheme is expected in lowercase, and empty when the address has none. RunsScript must judge
// the whole name: "javascript" is true, "javascripts" false. A Windows drive letter also reads as
// a scheme, so "C:\pics\a.jpg" gives "c".
TEST(Address, ReadsTheSchemeAsABrowserDoes) {
  const struct {
    const char* address;
    const char* scheme;
    bool runs_script;
  } cases[] = {
      {"http://example.org/", "http", false},
      {"HTTPS://example.org/", "https", false},
      {" \x01JavaScript:alert(1)", "javascript", true},  // blanks and controls before
      {"java\tscr\nipt:alert(1)", "javascript", true},   // tabs and line breaks inside
      {"vbscript:msgbox", "vbscript", true},
      {"data:text/html,<b>", "data", true},
      {"javascripts:x", "javascripts", false},
      {"a+b-c.d9:x", "a+b-c.d9", false},
      {"C:\\pics\\a.jpg", "c", false},
      {"1http://x", "", false},      // a scheme starts with a letter
      {"/javascript:x", "", false},  // a path, not a scheme
      {"java script:x", "", false},
      {":x", "", false},
      {"no colon", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(AddressScheme(c.address), c.scheme);
    EXPECT_EQ(RunsScript(c.address), c.runs_script);
  }
}

TEST(Address, IsFollowedWithoutOuterBlanksOrInnerLineBreaks) {
  // The outer space, \x01, \x1F and final line break go, as do the tab and the CR LF inside.
  // Trimming from the end stops at \x7F, which is not among the characters removed, so the space
  // before it stays too.
  EXPECT_EQ(AddressAsFollowed(" \x01http://ex\tample.org/a\r\nb \x7F\x1F\n"),
            "http://example.org/ab \x7F");
  EXPECT_EQ(AddressAsFollowed("a b"), "a b");  // a space inside stays
  EXPECT_EQ(AddressAsFollowed(" \t\n"), "");
}

struct SplitCase {
  const char* address;
  const char* scheme;
  bool has_authority;
  const char* authority;
  const char* user_info;
  const char* host;
  const char* port;
  const char* path;
  const char* query;
  const char* fragment;
};

// The marks that cut the parts (the "?", the "#", the "@" and the port's ":") belong to no part,
// but the brackets of an IPv6 host stay. The last "@" ends the user info, so "a@b@c" gives "a@b"
// and "c". The first "#" starts the fragment, so in "x#f?g" the "?" starts no query.
TEST(Address, SplitsIntoItsParts) {
  const SplitCase cases[] = {
      {"https://ann:pw@Example.org:8080/a/b?q=1#top", "https", true, "ann:pw@Example.org:8080",
       "ann:pw", "Example.org", "8080", "/a/b", "q=1", "top"},
      {"http://[::1]:80/x", "http", true, "[::1]:80", "", "[::1]", "80", "/x", "", ""},
      {"http://[::1/x", "http", true, "[::1", "", "[::1", "", "/x", "", ""},  // unclosed
      {"http://a@b@c/x", "http", true, "a@b@c", "a@b", "c", "", "/x", "", ""},
      {"http://h\\p", "http", true, "h", "", "h", "", "\\p", "", ""},  // "\" ends the host
      {"http://h?q#f", "http", true, "h", "", "h", "", "", "q", "f"},
      {"http://?q", "http", true, "", "", "", "", "", "q", ""},
      {" \tHT\tTP://h/x", "http", true, "h", "", "h", "", "/x", "", ""},
      {"file:///C:/x", "file", true, "", "", "", "", "/C:/x", "", ""},
      {"file:/x", "file", false, "", "", "", "", "/x", "", ""},
      {"mailto:ann@example.org", "mailto", false, "", "", "", "", "ann@example.org", "", ""},
      {"//host:21/x", "", true, "host:21", "", "host", "21", "/x", "", ""},
      {"a/b:c?x#y", "", false, "", "", "", "", "a/b:c", "x", "y"},
      {"x#f?g", "", false, "", "", "", "", "x", "", "f?g"},
      {"?q", "", false, "", "", "", "", "", "q", ""},
      {"", "", false, "", "", "", "", "", "", ""},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.address);
    const AddressParts parts = SplitAddress(c.address);
    EXPECT_EQ(parts.scheme, c.scheme);
    EXPECT_EQ(parts.has_authority, c.has_authority);
    EXPECT_EQ(parts.authority, c.authority);
    EXPECT_EQ(parts.user_info, c.user_info);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(parts.path, c.path);
    EXPECT_EQ(parts.query, c.query);
    EXPECT_EQ(parts.fragment, c.fragment);
  }
  // The hier_part keeps the "//" and the authority, for a drive's path.
  EXPECT_EQ(SplitAddress("c://x/y?z").hier_part, "//x/y");
}

// The field above counts each ".." that found no name left to remove: in "a/../../b" the first
// takes away "a", the second counts 1, and "b" remains. A path names a folder when it is empty or
// ends in a separator, "." or "..".
TEST(Address, RemovesDotSegments) {
  const struct {
    const char* path;
    // Each character here cuts on its own; Joined puts "/" between the names whichever one cut
    // them, and no "/" in front.
    const char* separators;
    const char* joined;
    std::size_t above;
    bool names_folder;
  } cases[] = {
      {"a/./b/../c", "/", "a/c", 0, false},
      {"a//b", "/", "a/b", 0, false},
      {"../../a", "/", "a", 2, false},
      {"a/../../b", "/", "b", 1, false},
      {"/..", "/", "", 1, true},
      {"/a/b/", "/", "a/b", 0, true},
      {"a/b/.", "/", "a/b", 0, true},
      {"a/b/..", "/", "a", 0, true},
      {"a/..b", "/", "a/..b", 0, false},  // only a whole name is a dot segment
      {"", "/", "", 0, true},
      {"C:\\x\\..\\y/z", "/\\", "C:/y/z", 0, false},
      {"a\\..\\b", "/", "a\\..\\b", 0, false},  // "\" is a character where "/" alone cuts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const DotFreePath resolved = RemoveDotSegments(c.path, c.separators);
    EXPECT_EQ(resolved.Joined(), c.joined);
    EXPECT_EQ(resolved.above, c.above);
    EXPECT_EQ(resolved.names_folder, c.names_folder);
  }
}

// A link climbs one "../" for each folder name past the shared beginning, then descends. From
// "/home/ann/site" to "/home/ann/pics/x.jpg" two names are shared, so one step up gives
// "../pics/x.jpg". A "#" in a name must become %23, or it would start a fragment.
TEST(Address, LinksRelativeToThePagesFolder) {
  const struct {
    const char* folder;
    const char* separators;
    const char* path;
    const char* link;
  } cases[] = {
      {"/home/ann/site", "/", "/home/ann/site/a b.jpg", "a%20b.jpg"},
      {"/home/ann/site/", "/", "/home/ann/site/sub/#1.jpg", "sub/%231.jpg"},
      {"/home/ann/site", "/", "/home/ann/pics/x.jpg", "../pics/x.jpg"},
      {"/home/ann/site", "/", "/home/ann/sitex/y", "../sitex/y"},  // names, not text
      {"/home/ann/site", "/", "/other/x:y.jpg", "../../../other/x%3Ay.jpg"},
      {"/home/ann/site", "/", "/home/ann", "../"},
      {"/home/ann/site", "/", "/home/ann/site", ""},
      {"/", "/", "/a/b", "a/b"},
      {"/home/./ann/../ann/site", "/", "/home/ann/site/./x/../y", "y"},
      {"C:\\Fav\\site", "/\\", "C:\\Fav\\pics\\a.jpg", "../pics/a.jpg"},
      {"C:\\Fav\\site", "/\\", "D:\\a.jpg", "../../../D%3A/a.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " to " + c.path);
    // Starting with text already in the string shows that Append adds to it and does not replace
    // it.
    std::string out = "href=";
    RelativeLinks(c.folder, c.separators).Append(out, c.path);
    EXPECT_EQ(out, std::string("href=") + c.link);
  }
}

}  // namespace
}  // namespace sylvadex
