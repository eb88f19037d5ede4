#pragma once

#include <string>
#include <string_view>

namespace sylvadex {

// Percent-encoding ("%" and two hex digits for a byte) and hex digits, for
// addresses in pages, addresses sent to servers and the program's own files
// (link cache, site manifest).

// The value of a hex digit, either case; -1 for any other character.
int HexValue(char c);

enum class HexCase { kUpper, kLower };

// Appends `byte` as two hex digits.
void AppendHexByte(std::string& out, unsigned char byte, HexCase hex_case = HexCase::kUpper);

// Appends `raw` with every byte for which `escaped(byte)` is true written as
// "%" and two hex digits, and every other byte as it is. Each of the
// program's files has its own set of escaped bytes; the set of an address in
// a page is AppendPercentEncoded's.
template <typename Escaped>
void AppendPercentEscaped(std::string& out, std::string_view raw, Escaped escaped,
                          HexCase hex_case = HexCase::kUpper) {
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (escaped(byte)) {
      out += '%';
      AppendHexByte(out, byte, hex_case);
    } else {
      out += c;
    }
  }
}

// A file's target for HREF or SRC, percent-encoded byte by byte: letters,
// digits, "/" and "-._~!$'()*+,;=@" stay, and ":" only when `keep_colon` is
// set (the path after "file://"; elsewhere a name holding ":" must not read
// as a scheme). Hex digits are upper case.
void AppendPercentEncoded(std::string& out, std::string_view raw, bool keep_colon);
std::string PercentEncoded(std::string_view raw, bool keep_colon);

// Each "%" and two hex digits becomes that byte; any other "%" stays as it
// is, since a name typed into a page as it is may hold one.
std::string PercentDecoded(std::string_view text);

// As PercentDecoded for text this program wrote, where every "%" starts an
// escape: false (and `out` unspecified) when one is not followed by two hex
// digits.
bool PercentDecodedStrictly(std::string_view text, std::string& out);

}  // namespace sylvadex
