#pragma once

// libxml2's HTML push parser (2.9.14, as Debian 12 ships it) reads some
// malformed documents differently depending on where the pieces it is fed
// end. The harnesses found these (smallest inputs in brackets):
// - a quote in a tag that does not open a value right after "=", or a value
//   left open: the search for the tag's ">" counts every quote, the
//   attribute reader does not, and an open value ends where the bytes given
//   so far end ([<A HREF="l"" T="\n> f]: the title is "f" or empty);
// - "<!-->" and "<!--->" ([<!-->t]);
// - a tag, declaration or comment still open at the document's end
//   ([-<!DOCTYPE]);
// - a declaration after the document's first bytes, or anywhere inside an
//   element, such as the one the bookmark reader puts around the file
//   ([[<!DOCTYPE>]);
// - an attribute name with other characters than letters, digits, "-",
//   "_", ":" and "." ([<a e@="b" title='q"x'>]);
// - a control character, NUL and form feed included ([\x01<!DOCTYPE>] gives
//   no events at all when fed whole; inside a tag libxml2 takes a form feed
//   for no blank: [<m\fnt="\nm=">Pll]);
// - bytes that are not UTF-8, where the switch to Latin-1 comes at a point
//   that depends on the pieces ([<a i="\xff...">]: "Ã" or "ÿ").
// The harnesses compare reads in pieces only for documents clear of these.

#include <algorithm>
#include <string_view>

#include "core/utf8.h"

namespace sylvadex::fuzz {

// Whether `html` is plain, well-formed HTML, which libxml2 reads the same
// in pieces of any size: all UTF-8, no control character but tab, LF and
// CR; a "<!DOCTYPE ...>" only first (after blanks), and only when
// `leading_doctype` allows it; comments
// "<!-- ... -->" that are not "<!-->" or "<!--->"; every other "<" opens a
// tag "<name ...>" or "</name ...>" that ends, whose attributes are
// name=value, name="value" or name='value' (each quote closed) or a bare
// name, a name being a letter and then letters, digits, "-", "_", ":" or
// ".", an unquoted value holding no quote, "<", "=" or "`". Anything else
// is not compared: the list above says why.
inline bool ReadAlikeInPieces(std::string_view html, bool leading_doctype) {
  if (!IsValidUtf8(html) || std::any_of(html.begin(), html.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
      })) {
    return false;
  }
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto name_char = [&](char c) {
    return letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':' || c == '.';
  };
  std::size_t at = 0;
  while (at < html.size() && blank(html[at])) ++at;
  if (leading_doctype && (html.substr(at, 9) == "<!DOCTYPE" || html.substr(at, 9) == "<!doctype")) {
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
    while (at < html.size() &&
           (letter(html[at]) || html[at] == '-' || (html[at] >= '0' && html[at] <= '9'))) {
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
      if (!letter(html[at])) return false;
      while (at < html.size() && name_char(html[at])) ++at;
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
