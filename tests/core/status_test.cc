#include "pagegen/status.h"

#include <string>

#include <gtest/gtest.h>

namespace sylvadex {
namespace {

TEST(ForTerminalTest, ShowsControlCharactersAndStrayBytesEscaped) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain 'name.txt': No such file.", "plain 'name.txt': No such file."},
      {"a\x1b]0;owned\x07z", "a\\x1B]0;owned\\x07z"},          // OSC retitle
      {"line\r\nnext\tcol", "line\\x0D\\x0Anext\\x09col"},     // no line of its own
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7F"},
      {"c1 \xc2\x9b" "31m", "c1 \\u009B31m"},                   // CSI as UTF-8
      {"bare \x9b" "31m", "bare \\x9B31m"},                     // CSI as a lone byte
      {"last \xc2\x9f", "last \\u009F"},                       // the last C1 character
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xb2", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xb2"},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},                        // U+00A0 is printable
      {"over\xc0\xaflong", "over\\xC0\\xAFlong"},
      {"cut \xe2\x82", "cut \\xE2\\x82"},
      {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(ForTerminal(c.text), c.shown) << c.shown;
}

}  // namespace
}  // namespace sylvadex
