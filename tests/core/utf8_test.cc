#include "core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace sylvadex {
namespace {

// What each decoder makes of the bytes at the start of a text: the length
// of the sequence (0: none) and, when there is one, its code point.
struct DecodeCase {
  std::string bytes;
  std::size_t utf8_length;
  std::size_t wtf8_length;
  char32_t code_point;
};

TEST(Utf8, DecodesOneSequenceAndRefusesEveryMalformedOne) {
  const DecodeCase cases[] = {
      {"A", 1, 1, U'A'},
      {std::string("\0x", 2), 1, 1, 0},
      {"\xC2\x80", 2, 2, 0x80},  // the first of each length and the last
      {"\xDF\xBF", 2, 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 3, 0x800},
      {"\xEF\xBF\xBF", 3, 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 4, 0x10FFFF},
      {"\xC3\xA9tc", 2, 2, 0xE9},  // what follows is not read
      {"\xED\x9F\xBF", 3, 3, 0xD7FF},
      {"\xEE\x80\x80", 3, 3, 0xE000},
      // Surrogates: WTF-8 only, a lone high or low one alike.
      {"\xED\xA0\x80", 0, 3, 0xD800},
      {"\xED\xBF\xBF", 0, 3, 0xDFFF},
      // Overlong forms of "/", U+07FF and U+FFFF.
      {"\xC0\xAF", 0, 0, 0},
      {"\xC1\xBF", 0, 0, 0},
      {"\xE0\x80\xAF", 0, 0, 0},
      {"\xE0\x9F\xBF", 0, 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0, 0},
      // Past U+10FFFF, and lead bytes no sequence starts with.
      {"\xF4\x90\x80\x80", 0, 0, 0},
      {"\xF5\x80\x80\x80", 0, 0, 0},
      {"\xFF", 0, 0, 0},
      // A stray continuation byte; a sequence cut short by the end of the
      // text or by a byte that does not continue it.
      {"\x80", 0, 0, 0},
      {"\xE2\x82", 0, 0, 0},
      {"\xF0\x9F\x8C", 0, 0, 0},
      {"\xE2\x28\xA1", 0, 0, 0},
      {"\xC3 ", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    char32_t utf8 = 0;
    EXPECT_EQ(DecodeUtf8(c.bytes, utf8), c.utf8_length);
    if (c.utf8_length > 0) {
      EXPECT_EQ(utf8, c.code_point);
    }
    char32_t wtf8 = 0;
    EXPECT_EQ(DecodeWtf8(c.bytes, wtf8), c.wtf8_length);
    if (c.wtf8_length > 0) {
      EXPECT_EQ(wtf8, c.code_point);
    }
  }
}

TEST(Utf8, ATextIsValidOnlyWhenEverySequenceInItIs) {
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8C\xB2"));
  EXPECT_FALSE(IsValidUtf8("caf\xE9"));                // windows-1252
  EXPECT_FALSE(IsValidUtf8("name \xED\xA0\x80.txt"));  // a Windows name's lone surrogate
  EXPECT_FALSE(IsValidUtf8("ends \xC3"));
  EXPECT_FALSE(IsValidUtf8("\xC3\xA9\xE9"));
}

TEST(Utf8, WritesEachCodePointInTheShortestFormAndReadsItBack) {
  const struct {
    char32_t code_point;
    std::string bytes;
  } cases[] = {
      {0, std::string("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD800, "\xED\xA0\x80"},  // a lone surrogate, as WTF-8 writes it
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F332, "\xF0\x9F\x8C\xB2"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.code_point));
    std::string out = "x";
    AppendUtf8(out, c.code_point);
    EXPECT_EQ(out, "x" + c.bytes);
    char32_t back = 0;
    EXPECT_EQ(DecodeWtf8(c.bytes, back), c.bytes.size());
    EXPECT_EQ(back, c.code_point);
  }
}

}  // namespace
}  // namespace sylvadex
