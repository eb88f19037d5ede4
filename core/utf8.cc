/*
 * Converts between UTF-8 bytes and code points. DecodeUtf8 and DecodeWtf8 share Decode and differ
 * only in whether a surrogate passes. IsValidUtf8 steps through a text with the strict decoder,
 * and AppendUtf8 does the reverse, picking the shortest form by the code point's size.
 */
#include "core/utf8.h"

namespace sylvadex {
namespace {

std::size_t Decode(std::string_view text, char32_t& code_point, bool take_surrogates) {
  if (text.empty()) return 0;
  // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
  // tests below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t least = 0;  // the smallest code point of this length: below is overlong
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // Leads 0xC0 and 0xC1 are left out because they could only begin overlong forms of code points
    // below 0x80.
    length = 2, least = 0x80, code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800, code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000, code_point = lead & 0x07;
  } else {
    return 0;
  }
  // Checked before the loop, so that byte(i) stays inside the text.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  // The lead byte alone does not settle this: E0 80 80 comes to 0, and F4 90 80 80 to 0x110000.
  if (code_point < least || code_point > 0x10FFFF) return 0;
  if (!take_surrogates && code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
  return length;
}

}  // namespace

std::size_t DecodeUtf8(std::string_view text, char32_t& code_point) {
  return Decode(text, code_point, /*take_surrogates=*/false);
}

std::size_t DecodeWtf8(std::string_view text, char32_t& code_point) {
  return Decode(text, code_point, /*take_surrogates=*/true);
}

bool IsValidUtf8(std::string_view text) {
  char32_t code_point;
  while (!text.empty()) {
    const std::size_t length = DecodeUtf8(text, code_point);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t code_point) {
  const char32_t c = code_point;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace sylvadex
