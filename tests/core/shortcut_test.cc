#include "shortcuts/shortcut.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shortcuts/property_list.h"
#ifdef SYLVADEX_HAS_PLIST
#include "tests/core/property_lists.h"
#endif

namespace sylvadex {
namespace {

// Whether this build reads property lists (with libplist).
#ifdef SYLVADEX_HAS_PLIST
constexpr bool kReadsPropertyLists = true;
#else
constexpr bool kReadsPropertyLists = false;
#endif

// Feeds `text` in pieces of `piece` bytes and returns the addresses found.
std::vector<std::string> Addresses(const std::string& text, std::size_t piece) {
  std::vector<std::string> found;
  ShortcutParser parser([&](std::string_view address) { found.emplace_back(address); });
  for (std::size_t at = 0; at < text.size(); at += piece) parser.Feed(text.substr(at, piece));
  parser.Finish();
  return found;
}

struct ShortcutCase {
  const char* name;
  std::string text;
  std::vector<std::string> addresses;
};

TEST(ShortcutParser, FindsUrlLinesWhateverTheLineEnds) {
  const ShortcutCase cases[] = {
      {"crlf", "[InternetShortcut]\r\nURL=http://example.org/\r\n", {"http://example.org/"}},
      {"lf", "[InternetShortcut]\nURL=http://a/\nIconIndex=0\n", {"http://a/"}},
      {"cr", "[InternetShortcut]\rURL=http://a/\rx=1\r", {"http://a/"}},
      {"no final line end", "URL=http://a/", {"http://a/"}},
      {"lower case key", "url=http://a/\r\n", {"http://a/"}},
      {"fourth character not examined", "URLXhttp://a/\r\n", {"http://a/"}},
      {"key alone", "URL\r\nURL=\r\n", {"", ""}},
      {"several lines",
       "URL=http://a/\r\nBASEURL=http://b/\r\nURL=http://c/\r\n",
       {"http://a/", "http://c/"}},
      {"blank lines between", "\r\n\r\n\nURL=x\r\r\n", {"x"}},
      {"byte-order mark", "\xEF\xBB\xBFURL=http://a/\r\n", {"http://a/"}},
      {"mark only at the start", "x\r\n\xEF\xBB\xBFURL=http://a/\r\n", {}},
      {"partial mark is text", "\xEF\xBBURL=1\r\nURL=2", {"2"}},
      {"none", "[InternetShortcut]\r\nIconFile=x\r\n", {}},
      {"empty", "", {}},
  };
  for (const ShortcutCase& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      EXPECT_EQ(Addresses(c.text, piece), c.addresses);
    }
  }
}

TEST(ShortcutParser, JunkAndHugeLinesStayBounded) {
  std::string junk;
  for (int i = 0; i < 100000; ++i) junk += static_cast<char>((i * 7919) % 256);
  const auto found = Addresses(junk + "\nURL=http://after-junk/\n", 333);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.back(), "http://after-junk/");

  // An address past the limit is dropped whole; the lines after it still count.
  const std::string huge = "URL=" + std::string(ShortcutParser::kMaxAddressLength + 1, 'a');
  EXPECT_EQ(Addresses(huge + "\r\nURL=http://next/\r\n", 65536),
            std::vector<std::string>{"http://next/"});
  const std::string limit = std::string(ShortcutParser::kMaxAddressLength, 'b');
  EXPECT_EQ(Addresses("URL=" + limit, 4096), std::vector<std::string>{limit});
}

TEST(ShortcutKindOf, GoesByTheLastExtensionInAnyCase) {
  const std::pair<const char*, ShortcutKind> cases[] = {
      {"Site.url", ShortcutKind::kInternetShortcut},
      {"Home.URL", ShortcutKind::kInternetShortcut},
      {"app.desktop", ShortcutKind::kDesktopEntry},
      {"Link.DeskTop", ShortcutKind::kDesktopEntry},
      {"a.url.desktop", ShortcutKind::kDesktopEntry},
      {"Mac.webloc", ShortcutKind::kPropertyList},
      {"Old.INETLOC", ShortcutKind::kPropertyList},
      {"a.webloc.txt", ShortcutKind::kNone},
      {"webloc", ShortcutKind::kNone},
      {"x.desktops", ShortcutKind::kNone},
  };
  for (const auto& [name, kind] : cases) {
    EXPECT_EQ(ShortcutKindOf(name), kind) << name;
    EXPECT_EQ(IsShortcutName(name), kind != ShortcutKind::kNone) << name;
  }
}

TEST(ShortcutDisplayName, CutsAtTheFirstUrlInAnyCaseOrElseAtTheLastDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"Site.url", "Site"},    {"Home.URL", "Home"},      {"a.Url.url", "a"},
      {"my.urlish.url", "my"}, {"Site.desktop", "Site"},  {"v1.2 notes.desktop", "v1.2 notes"},
      {"Mac.webloc", "Mac"},   {"a.url.webloc", "a.url"}, {"Old.INETLOC", "Old"},
  };
  for (const auto& [name, display] : cases) EXPECT_EQ(ShortcutDisplayName(name), display) << name;
  EXPECT_EQ(ShortcutLinkText("", "Mac.webloc"), "Mac");
  EXPECT_EQ(ShortcutLinkText("Own title", "Mac.desktop"), "Own title");
}

// Reads `text` as a shortcut of `kind`, fed in pieces of `piece` bytes.
ShortcutContents Read(ShortcutKind kind, const std::string& text, std::size_t piece,
                      bool cut_short = false) {
  ShortcutReader reader(kind);
  for (std::size_t at = 0; at < text.size(); at += piece) reader.Feed(text.substr(at, piece));
  return reader.Finish(cut_short);
}

struct DesktopCase {
  const char* name;
  std::string text;
  bool is_link;
  std::string title;
  std::vector<std::string> addresses;
};

TEST(ShortcutReader, DesktopEntriesFollowTheirGroupKeysAndEscapes) {
  const std::string head = "[Desktop Entry]\nType=Link\n";
  const DesktopCase cases[] = {
      {"name and address",
       head + "Name=Example Site\nURL=https://example.org/\n",
       true,
       "Example Site",
       {"https://example.org/"}},
      {"escapes",
       head + "Name=Tab\\there\\sand\\\\back\\nline\\r\nURL=http://a/b\\sc\n",
       true,
       "Tab\there and\\back\nline\r",
       {"http://a/b c"}},
      {"escaped backslash before s", head + "Name=a\\\\sb\nURL=x\n", true, "a\\sb", {"x"}},
      {"other backslashes kept", head + "Name=a\\;b\\x\\\nURL=x\n", true, "a\\;b\\x\\", {"x"}},
      {"localised name only",
       head + "Name[fr]=Le site\nURL=http://fr/\n",
       true,
       "",
       {"http://fr/"}},
      {"plain name wins over localised",
       head + "Name=Plain\nName[de]=Deutsch\nURL=x\n",
       true,
       "Plain",
       {"x"}},
      {"application",
       "[Desktop Entry]\nType=Application\nName=Editor\nURL=http://no/\n",
       false,
       "",
       {}},
      {"no type", "[Desktop Entry]\nName=N\nURL=http://no/\n", false, "", {}},
      {"type and keys are case-sensitive",
       "[Desktop Entry]\nType=link\nURL=http://no/\n",
       false,
       "",
       {}},
      {"lower-case key", "[Desktop Entry]\ntype=Link\nurl=http://no/\n", false, "", {}},
      {"no address", head + "Name=Nowhere\n", true, "Nowhere", {}},
      {"empty address", head + "URL=\n", true, "", {}},
      {"keys outside the group",
       "Type=Link\nURL=http://before/\n[Other]\nType=Link\n"
       "URL=http://other/\n[Desktop Entry]\nType=Application\n",
       false,
       "",
       {}},
      {"later groups do not count",
       head + "Name=Mine\nURL=http://mine/\n[Desktop Action x]\nName=Other\nURL=http://other/\n",
       true,
       "Mine",
       {"http://mine/"}},
      {"comments and blanks",
       "# a comment\n\n[Desktop Entry]\n# URL=http://commented/\n   \n"
       "Type=Link\n  # Name=Commented\nURL=http://real/\n",
       true,
       "",
       {"http://real/"}},
      {"blanks around the equals sign and CR LF",
       "[Desktop Entry] \r\nType = Link\r\n  URL =  http://crlf/ x\r\nName\t=\tT\r\n",
       true,
       "T",
       {"http://crlf/ x"}},
      {"last of a repeated key",
       head + "URL=http://first/\nURL=http://second/\n",
       true,
       "",
       {"http://second/"}},
      {"no final line end", head + "URL=http://end/", true, "", {"http://end/"}},
      {"line without equals sign",
       head + "URL\nJunk line\nURL=http://a/\n",
       true,
       "",
       {"http://a/"}},
      {"nul bytes",
       head + std::string("Name=a\0b\nURL=http://a/\0\n", 24),
       true,
       std::string("a\0b", 3),
       {std::string("http://a/\0", 10)}},
      {"empty", "", false, "", {}},
  };
  for (const DesktopCase& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      const ShortcutContents contents = Read(ShortcutKind::kDesktopEntry, c.text, piece);
      EXPECT_EQ(contents.is_link, c.is_link);
      EXPECT_EQ(contents.title, c.title);
      EXPECT_EQ(contents.addresses, c.addresses);
    }
  }
}

TEST(ShortcutReader, DesktopEntryJunkAndHugeLinesStayBounded) {
  std::string junk;
  for (int i = 0; i < 100000; ++i) junk += static_cast<char>((i * 7919) % 256);
  ShortcutContents contents =
      Read(ShortcutKind::kDesktopEntry,
           junk + "\n[Desktop Entry]\nType=Link\nURL=http://after-junk/\n", 333);
  EXPECT_TRUE(contents.is_link);
  EXPECT_EQ(contents.addresses, std::vector<std::string>{"http://after-junk/"});

  // A line past the limit is dropped whole; the lines after it still count.
  const std::string head = "[Desktop Entry]\nType=Link\n";
  const std::string huge = "URL=" + std::string(DesktopEntryParser::kMaxLineLength, 'a');
  contents = Read(ShortcutKind::kDesktopEntry, head + huge + "\nName=After\n", 65536);
  EXPECT_TRUE(contents.is_link);
  EXPECT_EQ(contents.title, "After");
  EXPECT_TRUE(contents.addresses.empty());
  const std::string limit(DesktopEntryParser::kMaxLineLength - 4, 'b');
  contents = Read(ShortcutKind::kDesktopEntry, head + "URL=" + limit, 4096);
  EXPECT_EQ(contents.addresses, std::vector<std::string>{limit});

  // A text cut at the read limit does not end its last line.
  contents = Read(ShortcutKind::kDesktopEntry, head + "URL=http://cut", 4096, /*cut_short=*/true);
  EXPECT_TRUE(contents.is_link);
  EXPECT_TRUE(contents.addresses.empty());
}

// The text of a binary property list made of `objects` (each its bytes), with
// references and offsets of `width` bytes and the object `root` on top.
std::string BinaryList(const std::vector<std::string>& objects, std::uint64_t root = 0,
                       int width = 4) {
  const auto big_endian = [](std::uint64_t value, int size) {
    std::string bytes;
    for (int i = size - 1; i >= 0; --i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
  };
  std::string text = "bplist00";
  std::string offsets;
  for (const std::string& object : objects) {
    offsets += big_endian(text.size(), width);
    text += object;
  }
  const std::uint64_t table = text.size();
  text += offsets;
  text += std::string(6, '\0') + static_cast<char>(width) + static_cast<char>(width);
  text += big_endian(objects.size(), 8) + big_endian(root, 8) + big_endian(table, 8);
  return text;
}

// An object of `type` (0xA array, 0xD dictionary: keys, then values) holding
// references of 4 bytes.
std::string Container(unsigned type, const std::vector<std::uint64_t>& references) {
  const std::size_t count = type == 0xD ? references.size() / 2 : references.size();
  std::string object;
  if (count < 15) {
    object += static_cast<char>((type << 4) | count);
  } else {
    object += static_cast<char>((type << 4) | 0xF);
    object += '\x12';  // the count, as an integer of 4 bytes
    for (int i = 3; i >= 0; --i) object += static_cast<char>((count >> (8 * i)) & 0xFF);
  }
  for (std::uint64_t reference : references) {
    for (int i = 3; i >= 0; --i) object += static_cast<char>((reference >> (8 * i)) & 0xFF);
  }
  return object;
}

std::string AsciiString(const std::string& text) {  // fewer than 15 characters
  return static_cast<char>(0x50 | text.size()) + text;
}

// A string of `size` ASCII characters, of any length.
std::string LongAsciiString(std::size_t size) {
  std::string object = "\x5F\x13";  // the count follows, as an integer of 8 bytes
  for (int i = 7; i >= 0; --i) object += static_cast<char>((size >> (8 * i)) & 0xFF);
  return object + std::string(size, 's');
}

// An array (object 0) holding `references` references to one string
// (object 1) of `size` characters.
std::vector<std::string> SharedString(std::size_t references, std::size_t size) {
  return {Container(0xA, std::vector<std::uint64_t>(references, 1)), LongAsciiString(size)};
}

// A chain of `levels` arrays, each holding the next, the last empty; the
// first is object `first`.
std::vector<std::string> Chain(std::size_t levels, std::uint64_t first = 0) {
  std::vector<std::string> objects;
  for (std::size_t i = 0; i < levels; ++i) {
    objects.push_back(i + 1 < levels ? Container(0xA, {first + i + 1}) : Container(0xA, {}));
  }
  return objects;
}

// `levels` arrays, each holding the next one twice: a tree of 2^levels - 1 objects.
std::vector<std::string> Layers(std::size_t levels) {
  std::vector<std::string> objects;
  for (std::size_t i = 0; i < levels; ++i) {
    objects.push_back(i + 1 < levels ? Container(0xA, {i + 1, i + 1}) : Container(0xA, {}));
  }
  return objects;
}

TEST(PropertyList, BinaryListsBeyondTheLimitsAreNotRead) {
  // A shared chain met again deeper down: the root holds the chain c (200
  // levels) and a chain d of 60 levels whose last array holds c again.
  std::vector<std::string> shared = {Container(0xA, {1, 201})};
  for (std::string& object : Chain(200, 1)) shared.push_back(std::move(object));
  std::vector<std::string> d = Chain(60, 201);
  d.back() = Container(0xA, {1});
  for (std::string& object : d) shared.push_back(std::move(object));

  const std::string webloc =
      BinaryList({Container(0xD, {1, 2}), AsciiString("URL"), AsciiString("http://a/")});
  const auto with_trailer_byte = [&](std::size_t from_end, char value) {
    std::string text = webloc;
    text[text.size() - from_end] = value;
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    bool within;
  } cases[] = {
      {"a webloc", webloc, true},
      {"a tree within the limits", BinaryList(Layers(16)), true},
      {"layers that expand past the object limit", BinaryList(Layers(17)), false},
      {"layers that would expand to a trillion", BinaryList(Layers(40)), false},
      {"nesting at the limit", BinaryList(Chain(kMaxPropertyListNesting)), true},
      {"nesting past the limit", BinaryList(Chain(kMaxPropertyListNesting + 1)), false},
      {"a hundred thousand levels", BinaryList(Chain(100000)), false},
      {"a shared object reached too deep", BinaryList(shared), false},
      // libplist copies a string once per reference to it.
      {"a string referred to a hundred times", BinaryList(SharedString(100, 2000)), true},
      {"a string referred to a thousand times", BinaryList(SharedString(1000, 2000)), false},
      {"references that bring in the byte limit",
       BinaryList(SharedString(4, kMaxPropertyListBytes / 4)), true},
      {"references that bring in a byte more a time",
       BinaryList(SharedString(4, kMaxPropertyListBytes / 4 + 1)), false},
      {"a string of the byte limit", BinaryList(SharedString(1, kMaxPropertyListBytes)), true},
      {"a string past the byte limit", BinaryList(SharedString(1, kMaxPropertyListBytes + 1)),
       false},
      {"a string longer than the data", BinaryList({LongAsciiString(10).substr(0, 12)}), false},
      {"an array holding itself", BinaryList({Container(0xA, {0})}), false},
      {"a reference past the table", BinaryList({Container(0xA, {1})}), false},
      {"a count past the data",
       BinaryList({std::string("\xAF\x13\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10)}), false},
      {"a root past the table", BinaryList({Container(0xA, {})}, 1), false},
      {"no reference size", with_trailer_byte(25, '\0'), false},
      {"more objects than the table holds", with_trailer_byte(17, '\x7F'), false},
      {"a table past the trailer", with_trailer_byte(1, '\x7F'), false},
      {"the trailer alone", webloc.substr(webloc.size() - 32), false},
      {"no trailer", "bplist00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BinaryPropertyListWithinLimits(c.text), c.within);
    // A list beyond the limits gives no address, at once.
    if (!c.within) {
      EXPECT_EQ(PropertyListUrl(c.text), "");
    }
  }
  // The hand-made list is one libplist reads (a build without it reads none).
  EXPECT_EQ(PropertyListUrl(webloc), kReadsPropertyLists ? "http://a/" : "");
}

#ifndef SYLVADEX_HAS_PLIST
TEST(ShortcutReader, WithoutLibplistAPropertyListHoldsNoAddress) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<plist version=\"1.0\">\n<dict>\n\t<key>URL</key>\n"
      "\t<string>http://a/</string>\n</dict>\n</plist>\n";
  const std::string binary =
      BinaryList({Container(0xD, {1, 2}), AsciiString("URL"), AsciiString("http://a/")});
  for (const std::string& text : {xml, binary}) {
    SCOPED_TRACE(text);
    const ShortcutContents contents = Read(ShortcutKind::kPropertyList, text, 4096);
    EXPECT_TRUE(contents.is_link);
    EXPECT_TRUE(contents.addresses.empty());
  }
}
#endif

// Property lists written with libplist, as a Mac writes them.
#ifdef SYLVADEX_HAS_PLIST

TEST(PropertyList, XmlListsOfTooManyContainersAreNotRead) {
  std::string deep = "<plist>";
  while (deep.size() < (1 << 20)) deep += "<array>";
  EXPECT_FALSE(XmlPropertyListWithinLimits(deep));
  EXPECT_EQ(PropertyListUrl(deep), "");

  // A dictionary and an array of arrays: at the limit, and one past it.
  for (std::size_t containers :
       {kMaxXmlPropertyListContainers, kMaxXmlPropertyListContainers + 1}) {
    SCOPED_TRACE(containers);
    plist_t extra = plist_new_array();
    for (std::size_t i = 2; i < containers; ++i) plist_array_append_item(extra, plist_new_array());
    const std::string text = testing::XmlText(
        testing::Dictionary({{"URL", plist_new_string("http://a/")}, {"Extra", extra}}));
    const bool within = containers <= kMaxXmlPropertyListContainers;
    EXPECT_EQ(XmlPropertyListWithinLimits(text), within);
    EXPECT_EQ(PropertyListUrl(text), within ? "http://a/" : "");
  }
}

TEST(ShortcutReader, PropertyListsGiveTheStringUnderTheirUrlKey) {
  using testing::BinaryText;
  using testing::Dictionary;
  using testing::Webloc;
  using testing::XmlText;
  const std::string url = "https://example.org/a?b=c&d=\xC3\xA9";
  std::string junk;
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919) % 256);
  const std::pair<std::string, std::string> cases[] = {
      {XmlText(Webloc(url)), url},
      {BinaryText(Webloc(url)), url},
      {XmlText(Dictionary({{"URL", plist_new_string("http://a/")},
                           {"Other", testing::Array({plist_new_uint(7), Webloc("http://b/")})}})),
       "http://a/"},
      {BinaryText(
           Dictionary({{"Other", plist_new_bool(1)}, {"URL", plist_new_string("http://a/")}})),
       "http://a/"},
      // Of the wrong shape.
      {XmlText(Dictionary({{"URL", plist_new_uint(5)}})), ""},
      {BinaryText(Dictionary({{"URL", plist_new_uint(5)}})), ""},
      {XmlText(Dictionary({{"URL", plist_new_data("http://a/", 9)}})), ""},
      {BinaryText(Dictionary({{"URL", Webloc("http://a/")}})), ""},
      {XmlText(testing::Array({Webloc("http://a/")})), ""},
      {BinaryText(plist_new_string("http://a/")), ""},
      {XmlText(Dictionary({{"url", plist_new_string("http://a/")}})), ""},
      {XmlText(Dictionary({{"Address", plist_new_string("http://a/")}})), ""},
      {XmlText(Webloc("")), ""},
      // Not a property list at all.
      {"", ""},
      {"URL=http://a/\r\n", ""},
      {junk, ""},
      {"bplist00" + junk, ""},
      {std::string("\0<plist><dict><key>URL</key><string>http://a/</string></dict></plist>", 70),
       ""},
      // A NUL ends the address.
      {std::string("<plist><dict><key>URL</key><string>http://a/\0b</string></dict></plist>", 71),
       "http://a/"},
  };
  for (const auto& [text, address] : cases) {
    SCOPED_TRACE(text);
    for (std::size_t piece : {std::size_t{7}, std::size_t{4096}}) {
      const ShortcutContents contents = Read(ShortcutKind::kPropertyList, text, piece);
      EXPECT_TRUE(contents.is_link);
      EXPECT_EQ(contents.title, "");
      EXPECT_EQ(contents.addresses,
                address.empty() ? std::vector<std::string>{} : std::vector<std::string>{address});
    }
  }
}

TEST(ShortcutReader, CutOrOversizedPropertyListsGiveNoAddress) {
  const std::string url = "http://example.org/";
  const std::string xml = testing::XmlText(testing::Webloc(url));
  const std::string binary = testing::BinaryText(testing::Webloc(url));
  // Every head of a list: an XML one may still read, but never as a
  // different address; a binary one needs its trailer.
  for (std::size_t size = 0; size < xml.size(); ++size) {
    const auto addresses = Read(ShortcutKind::kPropertyList, xml.substr(0, size), 4096).addresses;
    EXPECT_TRUE(addresses.empty() || addresses == std::vector<std::string>{url}) << size;
  }
  for (std::size_t size = 0; size < binary.size(); ++size) {
    EXPECT_TRUE(Read(ShortcutKind::kPropertyList, binary.substr(0, size), 4096).addresses.empty())
        << size;
  }
  // A whole list the read limit cut, and one larger than a reader keeps.
  EXPECT_TRUE(Read(ShortcutKind::kPropertyList, xml, 4096, /*cut_short=*/true).addresses.empty());
  const std::string padded =
      std::string(ShortcutReader::kMaxPropertyListSize - xml.size(), ' ') + xml;
  EXPECT_EQ(Read(ShortcutKind::kPropertyList, padded, 65536).addresses,
            std::vector<std::string>{url});
  EXPECT_TRUE(Read(ShortcutKind::kPropertyList, " " + padded, 65536).addresses.empty());
}

#endif  // SYLVADEX_HAS_PLIST

}  // namespace
}  // namespace sylvadex
