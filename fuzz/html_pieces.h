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
// - a NUL byte cuts the text around it differently;
// - bytes that are not UTF-8 make it change to Latin-1 at a point that
//   depends on the pieces, and a byte read before the change comes out as
//   another character than one read after it.
// The harnesses compare reads in pieces only for documents clear of these.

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

// Whether `html` is clear of the forms above: every quote inside a tag
// opens an attribute value right after "=" (blanks between allowed) and is
// closed by the same quote later on, an unquoted value holds no quote, no
// comment is "<!-->" or "<!--->", there is no NUL byte, and all is UTF-8.
inline bool ReadAlikeInPieces(std::string_view html) {
  if (!IsUtf8(html) || html.find("<!-->") != std::string_view::npos ||
      html.find("<!--->") != std::string_view::npos ||
      html.find('\0') != std::string_view::npos) {
    return false;
  }
  enum class State { kText, kComment, kTag, kValueStart, kUnquotedValue };
  const auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  };
  State state = State::kText;
  for (std::size_t at = 0; at < html.size(); ++at) {
    const char c = html[at];
    const bool quote = c == '"' || c == '\'';
    switch (state) {
      case State::kText:
        if (c == '<') state = html.substr(at, 4) == "<!--" ? State::kComment : State::kTag;
        break;
      case State::kComment:
        if (html.substr(at, 3) == "-->") {
          state = State::kText;
          at += 2;
        }
        break;
      case State::kTag:
        if (quote) return false;
        if (c == '>') state = State::kText;
        if (c == '=') state = State::kValueStart;
        break;
      case State::kValueStart:
        if (quote) {
          const std::size_t close = html.find(c, at + 1);
          if (close == std::string_view::npos) return false;
          at = close;
          state = State::kTag;
        } else if (c == '>') {
          state = State::kText;
        } else if (!blank(c)) {
          state = State::kUnquotedValue;
        }
        break;
      case State::kUnquotedValue:
        if (quote) return false;
        if (c == '>') state = State::kText;
        if (blank(c)) state = State::kTag;
        break;
    }
  }
  return true;
}

}  // namespace sylvadex::fuzz
