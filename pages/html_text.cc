#include "pages/html_text.h"

#include <array>
#include <cstdint>

#include "core/utf8.h"

namespace sylvadex {
namespace {

// windows-1252 bytes 0x80 to 0x9F; every other byte is its own code point.
constexpr std::array<std::uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendReference(std::string& out, char32_t cp) {
  // A reference to NUL is not allowed in a page; it shows as the
  // replacement character instead.
  if (cp == 0) cp = 0xFFFD;
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + cp % 10);
    cp /= 10;
  } while (cp != 0);
  out += "&#";
  while (n > 0) out += digits[--n];
  out += ';';
}

// kEscapeUtf8 escapes as kEscapeMarkup but writes the characters from
// U+00A0 up as UTF-8.
enum class Mode { kEscapeMarkup, kKeepAscii, kEscapeUtf8 };

// Writes printable ASCII as it is (with the markup characters escaped
// unless in kKeepAscii mode) and every other character as a reference, or in
// kEscapeUtf8 mode as UTF-8 from U+00A0 up.
void AppendCodePoint(std::string& out, char32_t cp, Mode mode) {
  if (mode == Mode::kEscapeUtf8 && cp >= 0xA0) {
    AppendUtf8(out, cp);
    return;
  }
  if (cp < 0x80) {
    const char c = static_cast<char>(cp);
    if (mode == Mode::kKeepAscii) {
      out += c;
      return;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        return;
      case '<':
        out += "&lt;";
        return;
      case '>':
        out += "&gt;";
        return;
      case '"':
        out += "&quot;";
        return;
      default:
        if (cp >= 0x20 && cp != 0x7F) {
          out += c;
          return;
        }
    }
  }
  AppendReference(out, cp);
}

// The code point at `i` in `raw`, moving `i` past it: read as UTF-8 when the
// whole text is, else as windows-1252, as pages of such names always were.
char32_t NextCodePoint(std::string_view raw, std::size_t& i, bool utf8) {
  char32_t cp;
  if (utf8) {
    i += DecodeUtf8(raw.substr(i), cp);
  } else {
    const unsigned char b = static_cast<unsigned char>(raw[i++]);
    cp = (b >= 0x80 && b <= 0x9F) ? kWindows1252High[b - 0x80] : b;
  }
  return cp;
}

// True for bytes that are written as they are.
bool IsPlain(unsigned char c, Mode mode) {
  if (c < 0x20 || c >= 0x7F) return mode == Mode::kKeepAscii && c < 0x7F;
  return mode == Mode::kKeepAscii || (c != '&' && c != '<' && c != '>' && c != '"');
}

void AppendConverted(std::string& out, std::string_view raw, Mode mode) {
  // Most names need no change at all.
  std::size_t plain = 0;
  while (plain < raw.size() && IsPlain(static_cast<unsigned char>(raw[plain]), mode)) ++plain;
  out.append(raw.substr(0, plain));
  if (plain == raw.size()) return;

  const bool utf8 = IsValidUtf8(raw);
  for (std::size_t i = plain; i < raw.size();) {
    const char32_t cp = NextCodePoint(raw, i, utf8);
    AppendCodePoint(out, cp, mode);
  }
}

// "\u00e9": four lower-case hex digits.
void AppendUnicodeEscape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

void AppendScriptString(std::string& out, std::string_view raw) {
  out += '"';
  const bool utf8 = IsValidUtf8(raw);
  for (std::size_t i = 0; i < raw.size();) {
    const char32_t cp = NextCodePoint(raw, i, utf8);
    if (cp >= 0x20 && cp < 0x7F && cp != '"' && cp != '\\' && cp != '<' && cp != '>' && cp != '&') {
      out += static_cast<char>(cp);
    } else if (cp > 0xFFFF) {
      AppendUnicodeEscape(out, 0xD800 + ((cp - 0x10000) >> 10));
      AppendUnicodeEscape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      AppendUnicodeEscape(out, cp);
    }
  }
  out += '"';
}

void AppendEscapedText(std::string& out, std::string_view raw) {
  AppendConverted(out, raw, Mode::kEscapeMarkup);
}

void AppendEscapedUtf8(std::string& out, std::string_view raw) {
  AppendConverted(out, raw, Mode::kEscapeUtf8);
}

void AppendUserText(std::string& out, std::string_view raw) {
  AppendConverted(out, raw, Mode::kKeepAscii);
}

std::string EscapedText(std::string_view raw) {
  std::string out;
  AppendEscapedText(out, raw);
  return out;
}

std::string UserText(std::string_view raw) {
  std::string out;
  AppendUserText(out, raw);
  return out;
}

}  // namespace sylvadex
