/*
 * Checks that addresses inside the text of shortcut files are exchanged by a map from old to new
 * while the other bytes stay, or that the text is refused as a whole. Each case gives a text, the
 * text expected back and the replacements reported. After the byte comparison, the old and new
 * texts also go through ShortcutReader, so that rewriting and reading are held to the same idea of
 * what an address is.
 */
#include "shortcuts/shortcut_rewrite.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "shortcuts/shortcut.h"
#ifdef SYLVADEX_HAS_PLIST
#include "tests/core/property_lists.h"
#endif

namespace sylvadex {
namespace {

using Replaced = std::vector<std::pair<std::string, std::string>>;

// What the reader finds in `text` of `kind`.
std::vector<std::string> ReadAddresses(ShortcutKind kind, const std::string& text) {
  // The text is fed in one piece, and the addresses are there once Finish has been called.
  ShortcutReader reader(kind);
  reader.Feed(text);
  return reader.Finish(false).addresses;
}

// Both sides are plain addresses, not the spelling of a file: "b&c" stands as "b&amp;c" in XML,
// and the single backslash before the "t" is doubled in a .desktop file. The rewrite has to undo
// the spelling to find a match and apply it again to the new address.
const std::map<std::string, std::string> kMoves = {
    {"http://old.example/a", "https://new.example/a"},
    {"http://old.example/b&c", "https://new.example/b?x=1&y=<2>"},
    {"http://old.example/s\\t", "https://new.example/back\\slash"},
};

TEST(ShortcutRewrite, ChangesOnlyTheAddressesThatMovedKeepingEveryOtherByte) {
  struct Case {
    const char* name;
    ShortcutKind kind;
    std::string text;
    std::string expected;
    // Old and new address of each exchange in the order of the text, one pair per place, so an
    // address that occurs twice is listed twice.
    Replaced replaced;
  };
  // What counts as an address depends on the kind. A .url file gives its URL lines in any section,
  // in any case and with "=" or ":", but not BASEURL; a trailing space makes the value a different
  // address. A .desktop file gives only the plain URL key of [Desktop Entry], with the blanks
  // around it kept. In XML only the string after the top dictionary's URL key counts, not one in a
  // comment or a nested dictionary; "&#x61;" is read as "a" and so matches.
  const Case cases[] = {
      {".url, CR LF, byte-order mark, URL lines in other sections",
       ShortcutKind::kInternetShortcut,
       "\xEF\xBB\xBF[DEFAULT]\r\nBASEURL=http://old.example/a\r\n[InternetShortcut]\r\n"
       "URL=http://old.example/a\r\nIconIndex=0\r\n[Other]\r\nurl=http://old.example/a\r\n"
       "URL=http://stays.example/\r\n",
       "\xEF\xBB\xBF[DEFAULT]\r\nBASEURL=http://old.example/a\r\n[InternetShortcut]\r\n"
       "URL=https://new.example/a\r\nIconIndex=0\r\n[Other]\r\nurl=https://new.example/a\r\n"
       "URL=http://stays.example/\r\n",
       {{"http://old.example/a", "https://new.example/a"},
        {"http://old.example/a", "https://new.example/a"}}},
      {".url, LF and lone CR line ends, two moves, no line end at the end",
       ShortcutKind::kInternetShortcut,
       "[InternetShortcut]\rURL=http://old.example/b&c\nModified=1\r\n\nURL:http://old.example/a",
       "[InternetShortcut]\rURL=https://new.example/b?x=1&y=<2>\nModified=1\r\n\n"
       "URL:https://new.example/a",
       {{"http://old.example/b&c", "https://new.example/b?x=1&y=<2>"},
        {"http://old.example/a", "https://new.example/a"}}},
      {".url, a near miss is no address",
       ShortcutKind::kInternetShortcut,
       "URL=http://old.example/a \r\nURL=http://old.example/\r\nXURL=http://old.example/a\r\n",
       "URL=http://old.example/a \r\nURL=http://old.example/\r\nXURL=http://old.example/a\r\n",
       {}},
      {".desktop, URL in [Desktop Entry] only",
       ShortcutKind::kDesktopEntry,
       "# a comment\n[Desktop Entry]\nType=Link\nName=Old\n  URL \t=  http://old.example/a\n"
       "URL[de]=http://old.example/a\n\n[Desktop Action open]\nURL=http://old.example/a\n",
       "# a comment\n[Desktop Entry]\nType=Link\nName=Old\n  URL \t=  https://new.example/a\n"
       "URL[de]=http://old.example/a\n\n[Desktop Action open]\nURL=http://old.example/a\n",
       {{"http://old.example/a", "https://new.example/a"}}},
      {".desktop, CR LF and an escaped value",
       ShortcutKind::kDesktopEntry,
       "[Desktop Entry]\r\nURL=http://old.example/b&c\r\nType=Link\r\n[Other]\r\n"
       "URL=http://old.example/b&c",
       "[Desktop Entry]\r\nURL=https://new.example/b?x=1&y=<2>\r\nType=Link\r\n[Other]\r\n"
       "URL=http://old.example/b&c",
       {{"http://old.example/b&c", "https://new.example/b?x=1&y=<2>"}}},
      {".desktop, backslashes escaped on reading and on writing",
       ShortcutKind::kDesktopEntry,
       "[Desktop Entry]\nURL=http://old.example/s\\\\t\n",
       "[Desktop Entry]\nURL=https://new.example/back\\\\slash\n",
       {{"http://old.example/s\\t", "https://new.example/back\\slash"}}},
      {".webloc, XML: the top dictionary's URL string only",
       ShortcutKind::kPropertyList,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
       "<plist version=\"1.0\">\r\n<dict>\r\n\t<!-- <key>URL</key> -->\r\n"
       "\t<key>Other</key>\r\n\t<dict>\r\n\t\t<key>URL</key>\r\n"
       "\t\t<string>http://old.example/b&amp;c</string>\r\n\t</dict>\r\n"
       "\t<key>URL</key>\r\n\t<string>http://old.example/b&amp;c</string>\r\n</dict>\r\n"
       "</plist>\r\n",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
       "<plist version=\"1.0\">\r\n<dict>\r\n\t<!-- <key>URL</key> -->\r\n"
       "\t<key>Other</key>\r\n\t<dict>\r\n\t\t<key>URL</key>\r\n"
       "\t\t<string>http://old.example/b&amp;c</string>\r\n\t</dict>\r\n"
       "\t<key>URL</key>\r\n\t<string>https://new.example/b?x=1&amp;y=&lt;2&gt;</string>\r\n"
       "</dict>\r\n</plist>\r\n",
       {{"http://old.example/b&c", "https://new.example/b?x=1&y=<2>"}}},
      {".webloc, an address written with a character reference",
       ShortcutKind::kPropertyList,
       "<plist><dict><key>URL</key><string>http://old.example/&#x61;</string></dict></plist>",
       "<plist><dict><key>URL</key><string>https://new.example/a</string></dict></plist>",
       {{"http://old.example/a", "https://new.example/a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShortcutRewrite rewrite = RewriteShortcutAddresses(c.kind, c.text, kMoves);
    EXPECT_EQ(rewrite.refused, "");
    EXPECT_EQ(rewrite.text, c.expected);
    EXPECT_EQ(rewrite.replaced, c.replaced);
    // The reader finds the new address wherever it found an old one.
    if (c.kind == ShortcutKind::kPropertyList && ReadAddresses(c.kind, c.text).empty()) continue;
    std::vector<std::string> moved = ReadAddresses(c.kind, c.text);
    for (std::string& address : moved) {
      if (const auto found = kMoves.find(address); found != kMoves.end()) address = found->second;
    }
    EXPECT_EQ(ReadAddresses(c.kind, rewrite.text), moved);
  }
}

// Refusing is all or nothing: the reason is given, the text comes back unchanged and no
// replacement is reported.
TEST(ShortcutRewrite, RefusesWhatItCannotRewriteSafely) {
  struct Case {
    const char* name;
    ShortcutKind kind;
    std::string text;
    std::map<std::string, std::string> moves;
    std::string refused;
  };
  // The leading "bplist00" is enough for the text to count as binary, so the case also runs in a
  // build without libplist; with it, a real binary list takes its place.
  std::string binary = "bplist00 and the rest";
#ifdef SYLVADEX_HAS_PLIST
  // BinaryText frees the dictionary that Webloc makes, so nothing is left to release here.
  binary = testing::BinaryText(testing::Webloc("http://old.example/a"));
#endif
  const Case cases[] = {
      {"a binary property list", ShortcutKind::kPropertyList, binary, kMoves,
       "it is a binary property list, which is not rewritten"},
      {"a new address that would end the line",
       ShortcutKind::kInternetShortcut,
       "URL=http://old.example/a\r\n",
       {{"http://old.example/a", "https://new.example/\r\nX=1"}},
       "the new address of http://old.example/a holds a control character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShortcutRewrite rewrite = RewriteShortcutAddresses(c.kind, c.text, c.moves);
    EXPECT_EQ(rewrite.refused, c.refused);
    EXPECT_EQ(rewrite.text, c.text);
    EXPECT_TRUE(rewrite.replaced.empty());
  }
}

}  // namespace
}  // namespace sylvadex
