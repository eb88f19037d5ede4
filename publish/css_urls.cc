#include "publish/css_urls.h"

#include <charconv>
#include <cstdint>

#include "core/percent.h"
#include "core/utf8.h"

namespace sylvadex {
namespace {

// No file's address is this long; a longer url( value is dropped rather
// than kept in memory.
constexpr std::size_t kMaxAddress = 64 * 1024;

bool IsCssBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

std::string CssUnescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    ++i;
    if (i == text.size()) break;
    if (text[i] == '\n' || text[i] == '\f') {
      ++i;
    } else if (text[i] == '\r') {
      ++i;
      if (i < text.size() && text[i] == '\n') ++i;
    } else if (HexValue(text[i]) >= 0) {
      std::size_t digits = 1;
      while (digits < 6 && i + digits < text.size() && HexValue(text[i + digits]) >= 0) ++digits;
      std::uint32_t cp = 0;  // six hex digits always fit
      std::from_chars(text.data() + i, text.data() + i + digits, cp, 16);
      i += digits;
      // What CSS puts in the place of a character that cannot be.
      if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      AppendUtf8(out, cp);
      if (i < text.size() && IsCssBlank(text[i])) ++i;
    } else {
      out += text[i++];
    }
  }
  return out;
}

void CssUrlScanner::Feed(std::string_view css) {
  for (char c : css) Step(c);
}

void CssUrlScanner::Finish() {
  if (state_ == State::kUrlQuoted || state_ == State::kUrlUnquoted || state_ == State::kUrlEnd) {
    Emit();
  }
  state_ = State::kText;
  escaped_ = false;
  in_hex_ = false;
  word_.clear();
  address_.clear();
  too_long_ = false;
}

void CssUrlScanner::Step(char c) {
  switch (state_) {
    case State::kText:
      if (escaped_) {
        // An escaped letter makes a name that is not written plainly
        // "url"; such a name is not followed.
        escaped_ = false;
        word_ = "\\";
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '/') {
        state_ = State::kSlash;
        word_.clear();
      } else if (c == '"' || c == '\'') {
        state_ = State::kString;
        quote_ = c;
        word_.clear();
      } else if (c == '(') {
        if (word_ == "url") {
          state_ = State::kUrlStart;
          address_.clear();
          too_long_ = false;
        }
        word_.clear();
      } else if (IsNameChar(c)) {
        if (word_.size() < 4)
          word_ += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      } else {
        word_.clear();
      }
      break;
    case State::kSlash:
      if (c == '*') {
        state_ = State::kComment;
      } else {
        state_ = State::kText;
        Step(c);
      }
      break;
    case State::kComment:
      if (c == '*') state_ = State::kCommentStar;
      break;
    case State::kCommentStar:
      if (c == '/') {
        state_ = State::kText;
      } else if (c != '*') {
        state_ = State::kComment;
      }
      break;
    case State::kString:
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == quote_ || c == '\n') {
        state_ = State::kText;
      }
      break;
    case State::kUrlStart:
      if (IsCssBlank(c)) break;
      if (c == '"' || c == '\'') {
        state_ = State::kUrlQuoted;
        quote_ = c;
      } else if (c == ')') {
        state_ = State::kText;
      } else {
        state_ = State::kUrlUnquoted;
        Step(c);
      }
      break;
    case State::kUrlQuoted:
      if (TakeEscaped(c)) break;
      if (c == quote_) {
        state_ = State::kUrlEnd;
      } else if (c == '\n') {
        state_ = State::kBadUrl;
      } else {
        Append(c);
      }
      break;
    case State::kUrlUnquoted:
      if (TakeEscaped(c)) break;
      if (c == ')') {
        Emit();
        state_ = State::kText;
      } else if (IsCssBlank(c)) {
        state_ = State::kUrlEnd;
      } else if (c == '"' || c == '\'' || c == '(' || static_cast<unsigned char>(c) < 0x20 ||
                 c == 0x7F) {
        state_ = State::kBadUrl;
      } else {
        Append(c);
      }
      break;
    case State::kUrlEnd:
      if (c == ')') {
        Emit();
        state_ = State::kText;
      } else if (!IsCssBlank(c)) {
        state_ = State::kBadUrl;
      }
      break;
    case State::kBadUrl:
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == ')') {
        state_ = State::kText;
      }
      break;
  }
}

// Inside a url( value, keeps an escape's characters in the value as they
// are written, for CssUnescaped: "\" and the next character, or "\", up to
// six hex digits and one blank. True when `c` was part of an escape.
bool CssUrlScanner::TakeEscaped(char c) {
  if (escaped_) {
    escaped_ = false;
    in_hex_ = HexValue(c) >= 0;
    hex_left_ = in_hex_ ? 5 : 0;
    Append(c);
    return true;
  }
  if (in_hex_) {
    if (hex_left_ > 0 && HexValue(c) >= 0) {
      --hex_left_;
      Append(c);
      return true;
    }
    in_hex_ = false;
    if (IsCssBlank(c)) {
      Append(c);
      return true;
    }
  }
  if (c == '\\') {
    escaped_ = true;
    Append(c);
    return true;
  }
  return false;
}

void CssUrlScanner::Append(char c) {
  if (address_.size() >= kMaxAddress) {
    too_long_ = true;
    return;
  }
  address_ += c;
}

void CssUrlScanner::Emit() {
  if (!too_long_) sink_(CssUnescaped(address_));
  address_.clear();
  too_long_ = false;
  escaped_ = false;
  in_hex_ = false;
}

}  // namespace sylvadex
