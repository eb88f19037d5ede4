/*
 * Checks percent coding against tables of literal bytes, then joins encoder and decoders in a
 * round trip over all 256 byte values. Fixed strings come first because a mistake made alike in
 * encoding and decoding would cancel out in the round trip. The tests share no state and can run
 * in any order.
 */
#include "core/percent.h"

#include <gtest/gtest.h>

#include <string>

namespace sylvadex {
namespace {

TEST(Percent, HexDigitsOfEitherCaseAndNothingElse) {
  // The misses sit right beside the digit ranges: '/' and ':' around 0-9, '@' and 'G' around A-F,
  // '`' and 'g' around a-f. '\xB0' is '0' with the top bit set, and negative where char is signed.
  const struct {
    char c;
    int value;
  } cases[] = {
      {'0', 0},   {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10},    {'F', 15},
      {'g', -1},  {'G', -1}, {'/', -1}, {':', -1}, {'@', -1},    {'`', -1},
      {'\0', -1}, {' ', -1}, {'x', -1}, {'-', -1}, {'\xB0', -1},
  };
  for (const auto& c : cases) EXPECT_EQ(HexValue(c.c), c.value) << c.c;
  std::string out;
  AppendHexByte(out, 0xAF);
  AppendHexByte(out, 0x0B, HexCase::kLower);
  EXPECT_EQ(out, "AF0b");
}

TEST(Percent, EncodesFileTargetsByteByByte) {
  EXPECT_EQ(PercentEncoded("x#y 100%.txt", false), "x%23y%20100%25.txt");
  EXPECT_EQ(PercentEncoded("a.txt", false), "a.txt");
  EXPECT_EQ(PercentEncoded("C:/Fav/a.txt", true), "C:/Fav/a.txt");
  // A bare colon would make a relative link read "a" as its scheme.
  EXPECT_EQ(PercentEncoded("a:b.txt", false), "a%3Ab.txt");
  EXPECT_EQ(PercentEncoded("q?&\"<>\\`^{}|[]", false), "q%3F%26%22%3C%3E%5C%60%5E%7B%7D%7C%5B%5D");
  EXPECT_EQ(PercentEncoded("-._~!$'()*+,;=@/", false), "-._~!$'()*+,;=@/");
  EXPECT_EQ(PercentEncoded("caf\xC3\xA9 caf\xE9", false), "caf%C3%A9%20caf%E9");  // raw bytes
}

TEST(Percent, EscapesTheBytesAFileFormatChoosesInTheCaseItChooses) {
  const auto space_or_high = [](unsigned char byte) { return byte == ' ' || byte >= 0x80; };
  std::string upper = "kept ";
  AppendPercentEscaped(upper, "caf\xC3\xA9 ok", space_or_high);
  EXPECT_EQ(upper, "kept caf%C3%A9%20ok");
  std::string lower;
  // The predicate alone decides, so the "%" it does not choose stays bare.
  AppendPercentEscaped(lower, "caf\xC3\xA9 ok%", space_or_high, HexCase::kLower);
  EXPECT_EQ(lower, "caf%c3%a9%20ok%");
}

// Decoding: a page's address, where a "%" that starts no escape stays, and
// the program's own files, where such a "%" means the text is not theirs.
TEST(Percent, DecodesEscapesAndTellsTheStrictReaderOfEveryBrokenOne) {
  const struct {
    std::string text;
    // In "%%41" the first "%" starts no escape and stays; reading goes on at the next byte, where
    // "%41" gives "A".
    std::string decoded;  // PercentDecoded
    bool strict_ok;       // PercentDecodedStrictly
  } cases[] = {
      {"", "", true},
      {"plain", "plain", true},
      {"a%20b", "a b", true},
      {"%41%62%2f%2F", "Ab//", true},
      {"caf%C3%A9 caf%e9", "caf\xC3\xA9 caf\xE9", true},
      {"%00", std::string("\0", 1), true},
      {"%2541", "%41", true},  // decoded once, not twice
      {"100%", "100%", false},
      {"%4", "%4", false},
      {"a%4", "a%4", false},
      {"%G1", "%G1", false},
      {"%1G", "%1G", false},
      {"%%41", "%A", false},
      {"% 41", "% 41", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PercentDecoded(c.text), c.decoded);
    std::string strict = "old";
    EXPECT_EQ(PercentDecodedStrictly(c.text, strict), c.strict_ok);
    // After a refusal the test asks nothing about the output string.
    if (c.strict_ok) {
      EXPECT_EQ(strict, c.decoded);
    }
  }
}

TEST(Percent, EveryByteComesBackFromItsEncoding) {
  std::string every;
  for (int byte = 0; byte < 256; ++byte) every += static_cast<char>(byte);
  every += "%41%";  // escapes already in the text are encoded, not taken
  // Both settings must decode alike, since a bare colon decodes to itself.
  for (const bool keep_colon : {false, true}) {
    SCOPED_TRACE(keep_colon);
    const std::string encoded = PercentEncoded(every, keep_colon);
    EXPECT_EQ(PercentDecoded(encoded), every);
    std::string strict;
    ASSERT_TRUE(PercentDecodedStrictly(encoded, strict));
    EXPECT_EQ(strict, every);
  }
}

}  // namespace
}  // namespace sylvadex
