#pragma once

// libxml2's HTML push parser (2.9.14, as Debian 12 ships it) reads some
// malformed documents differently depending on where a piece of them ends,
// because it decides whether it has a whole tag or comment by a search that
// does not see the text as its readers then do:
// - the search for a tag's ">" counts every quote, while the attribute
//   reader counts only a quote right after "="; and an attribute value left
//   open ends at the end of the bytes given so far;
// - the search for a comment's end finds the "--" of "<!--" itself, so
//   "<!-->" and "<!--->" count as whole comments only when the bytes after
//   them have arrived;
// - a tag, declaration or comment left open at the document's end is read
//   as what the last pieces make of it;
// - a declaration ("<!DOCTYPE", "<![CDATA[") after the document's first
//   bytes is read as text or not at all depending on how much of it has
//   arrived;
// - a control character (NUL included) stops the parse or cuts the text
//   around it differently;
// - bytes that are not UTF-8 make it change to Latin-1 at a point that
//   depends on the pieces, and a byte read before the change comes out as
//   another character than one read after it.
// The harnesses compare reads in pieces only for documents clear of these.

#include <algorithm>
#include <string_view>

namespace sylvadex::fuzz {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
inline bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto byte = static_cast<unsigned char>(text[at + i]);
      if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) return false;
    }
    at += length;
  }
  return true;
}

// Whether `html` is plain, well-formed HTML, which libxml2 reads the same
// in pieces of any size: all UTF-8, no control character but blanks and
// line ends; a "<!DOCTYPE ...>" only first (after blanks); comments
// "<!-- ... -->" that are not "<!-->" or "<!--->"; every other "<" opens a
// tag "<name ...>" or "</name ...>" that ends, whose attributes are
// name=value, name="value" or name='value' (each quote closed) or a bare
// name, an unquoted value holding no quote, "<", "=" or "`". Anything else
// is not compared: the list above says why.
inline bool ReadAlikeInPieces(std::string_view html) {
  if (!IsUtf8(html) || std::any_of(html.begin(), html.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r' &&
               c != '\f';
      })) {
    return false;
  }
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  };
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::size_t at = 0;
  while (at < html.size() && blank(html[at])) ++at;
  if (html.substr(at, 9) == "<!DOCTYPE" || html.substr(at, 9) == "<!doctype") {
    const std::size_t end = html.find_first_of("<>\"'", at + 1);
    if (end == std::string_view::npos || html[end] != '>') return false;
    at = end + 1;
  }
  while (at < html.size()) {
    if (html[at] != '<') {
      ++at;
      continue;
    }
    if (html.substr(at, 4) == "<!--") {
      if (html.substr(at, 5) == "<!-->" || html.substr(at, 6) == "<!--->") return false;
      const std::size_t end = html.find("-->", at + 4);
      if (end == std::string_view::npos) return false;
      at = end + 3;
      continue;
    }
    ++at;
    if (at < html.size() && html[at] == '/') ++at;
    if (at >= html.size() || !letter(html[at])) return false;
    while (at < html.size() && (letter(html[at]) || html[at] == '-' ||
                                (html[at] >= '0' && html[at] <= '9'))) {
      ++at;
    }
    // Attributes, up to the tag's ">".
    while (true) {
      while (at < html.size() && blank(html[at])) ++at;
      if (at >= html.size()) return false;
      if (html[at] == '>') {
        ++at;
        break;
      }
      if (html.substr(at, 2) == "/>") {
        at += 2;
        break;
      }
      const std::size_t name = at;
      while (at < html.size() && !blank(html[at]) &&
             std::string_view("=><\"'/`").find(html[at]) == std::string_view::npos) {
        ++at;
      }
      if (at == name) return false;
      while (at < html.size() && blank(html[at])) ++at;
      if (at >= html.size() || html[at] != '=') continue;
      ++at;
      while (at < html.size() && blank(html[at])) ++at;
      if (at >= html.size()) return false;
      if (html[at] == '"' || html[at] == '\'') {
        const std::size_t close = html.find(html[at], at + 1);
        if (close == std::string_view::npos) return false;
        at = close + 1;
        continue;
      }
      const std::size_t value = at;
      while (at < html.size() && !blank(html[at]) && html[at] != '>') {
        if (std::string_view("\"'<=`").find(html[at]) != std::string_view::npos) return false;
        ++at;
      }
      if (at == value) return false;
    }
  }
  return true;
}

}  // namespace sylvadex::fuzz
