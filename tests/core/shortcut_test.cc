#include "pagegen/shortcut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sylvadex {
namespace {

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
      {"several lines", "URL=http://a/\r\nBASEURL=http://b/\r\nURL=http://c/\r\n",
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

TEST(ShortcutDisplayName, CutsAtTheFirstUrlInAnyCase) {
  EXPECT_EQ(ShortcutDisplayName("Site.url"), "Site");
  EXPECT_EQ(ShortcutDisplayName("Home.URL"), "Home");
  EXPECT_EQ(ShortcutDisplayName("a.Url.url"), "a");
  EXPECT_EQ(ShortcutDisplayName("my.urlish.url"), "my");
}

}  // namespace
}  // namespace sylvadex
