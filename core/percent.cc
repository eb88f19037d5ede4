/*
 * Writes bytes as "%" and two hex digits and reads them back. Encoding looks each byte up in a
 * table of those kept as they are, and both decoders find escapes through EscapeAt, differing only
 * in what they do with a "%" that starts none. "%" is not in the table, so it is written as "%25"
 * and decoding gives back the raw text.
 */
#include "core/percent.h"

#include <array>

namespace sylvadex {
namespace {

// The bytes a page's address keeps as they are, ":" aside.
constexpr std::array<bool, 256> AddressSafeBytes() {
  std::array<bool, 256> safe{};
  for (int c = 'a'; c <= 'z'; ++c) safe[static_cast<std::size_t>(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) safe[static_cast<std::size_t>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) safe[static_cast<std::size_t>(c)] = true;
  for (const char c : std::string_view("-._~!$'()*+,;=@/")) {
    safe[static_cast<unsigned char>(c)] = true;
  }
  return safe;
}
constexpr std::array<bool, 256> kAddressSafe = AddressSafeBytes();

// The byte at text[i] written as "%XX", or -1 when there is no such escape.
int EscapeAt(std::string_view text, std::size_t i) {
  // `i` must be inside the text, or the subtraction would wrap. "%2F" gives 2 * 16 + 15 = 47, and
  // "%2" at the end gives -1.
  if (text[i] != '%' || text.size() - i < 3) return -1;
  const int high = HexValue(text[i + 1]);
  const int low = HexValue(text[i + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

}  // namespace

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendHexByte(std::string& out, unsigned char byte, HexCase hex_case) {
  const char* digits = hex_case == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

void AppendPercentEncoded(std::string& out, std::string_view raw, bool keep_colon) {
  AppendPercentEscaped(out, raw, [keep_colon](unsigned char byte) {
    return !kAddressSafe[byte] && !(keep_colon && byte == ':');
  });
}

std::string PercentEncoded(std::string_view raw, bool keep_colon) {
  std::string out;
  AppendPercentEncoded(out, raw, keep_colon);
  return out;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const int byte = EscapeAt(text, i); byte >= 0) {
      out += static_cast<char>(byte);
      // Together with the loop's own step this passes the whole escape, so decoded bytes are not
      // read again: "%2541" becomes "%41", not "A".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool PercentDecodedStrictly(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int byte = EscapeAt(text, i);
    // The bytes decoded so far stay in `out`, so a caller must check the result before using it.
    if (byte < 0) return false;
    out += static_cast<char>(byte);
    i += 2;
  }
  return true;
}

}  // namespace sylvadex
