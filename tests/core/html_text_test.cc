#include "pages/html_text.h"

#include <gtest/gtest.h>

namespace sylvadex {
namespace {

struct TextCase {
  const char* raw;
  const char* escaped;  // for element content and shortcut addresses
  const char* user;     // for the user's own fields
  const char* utf8;     // for element content of a UTF-8 document
};

TEST(HtmlText, EscapesMarkupAndWritesPlainAsciiOrUtf8) {
  const TextCase cases[] = {
      {"plain name.txt", "plain name.txt", "plain name.txt", "plain name.txt"},
      {"a\"><script>x</script>", "a&quot;&gt;&lt;script&gt;x&lt;/script&gt;",
       "a\"><script>x</script>", "a&quot;&gt;&lt;script&gt;x&lt;/script&gt;"},
      {"Tom & Jerry", "Tom &amp; Jerry", "Tom & Jerry", "Tom &amp; Jerry"},
      {"caf\xC3\xA9", "caf&#233;", "caf&#233;", "caf\xC3\xA9"},            // UTF-8 é
      {"\xE2\x82\xAC 5", "&#8364; 5", "&#8364; 5", "\xE2\x82\xAC 5"},      // UTF-8 €
      {"\xF0\x9F\x8C\xB2", "&#127794;", "&#127794;", "\xF0\x9F\x8C\xB2"},  // 4-byte sequence
      {"caf\xE9", "caf&#233;", "caf&#233;", "caf\xC3\xA9"},                // windows-1252 é
      {"\x80 \x81 \x9F", "&#8364; &#129; &#376;", "&#8364; &#129; &#376;",
       "\xE2\x82\xAC &#129; \xC5\xB8"},  // a C1 control stays a reference
      {"\xC3\xA9\xE9", "&#195;&#169;&#233;", "&#195;&#169;&#233;",
       "\xC3\x83\xC2\xA9\xC3\xA9"},  // mixed: not UTF-8
      {"\xED\xA0\x80", "&#237;&#160;&#8364;", "&#237;&#160;&#8364;",
       "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},                                  // encoded surrogate
      {"\xC0\xAF", "&#192;&#175;", "&#192;&#175;", "\xC3\x80\xC2\xAF"},  // overlong "/"
      {"tab\there", "tab&#9;here", "tab\there", "tab&#9;here"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(EscapedText(c.raw), c.escaped);
    EXPECT_EQ(UserText(c.raw), c.user);
    std::string utf8 = "kept ";
    AppendEscapedUtf8(utf8, c.raw);
    EXPECT_EQ(utf8, std::string("kept ") + c.utf8);
  }
  EXPECT_EQ(EscapedText(std::string("a\0b\x7F", 4)), "a&#65533;b&#127;");
  std::string utf8;
  AppendEscapedUtf8(utf8, std::string("a\0b\x7F", 4));
  EXPECT_EQ(utf8, "a&#65533;b&#127;");
}

// A name in a script is a JSON string of printable ASCII: nothing in it can
// end the string, a line of the script or the element holding it.
TEST(HtmlText, ScriptStringsAreAsciiJsonThatNoNameCanLeave) {
  struct Case {
    std::string raw;
    const char* written;
  };
  const Case cases[] = {
      {"plain name.txt", R"("plain name.txt")"},
      {"</script><!--", R"("\u003c/script\u003e\u003c!--")"},
      {"a\"b'c\\d&e", R"("a\u0022b'c\u005cd\u0026e")"},
      {"line\xE2\x80\xA8par\xE2\x80\xA9", R"("line\u2028par\u2029")"},
      {std::string("tab\tnul\0del\x7F", 12), R"("tab\u0009nul\u0000del\u007f")"},
      {"caf\xC3\xA9 \xE2\x82\xAC", R"("caf\u00e9 \u20ac")"},  // UTF-8
      {"\xF0\x9F\x8C\xB2", R"("\ud83c\udf32")"},              // past U+FFFF: a pair
      {"caf\xE9 \x80", R"("caf\u00e9 \u20ac")"},              // windows-1252
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    std::string out = "x=";
    AppendScriptString(out, c.raw);
    EXPECT_EQ(out, std::string("x=") + c.written);
  }
}

}  // namespace
}  // namespace sylvadex
