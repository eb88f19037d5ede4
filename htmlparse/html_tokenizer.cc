#include "htmlparse/html_tokenizer.h"

#include <algorithm>
#include <cstdint>

#include "core/utf8.h"

namespace sylvadex {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A tag name longer than this is no name the readers look for; the rest of
// it is not kept.
constexpr std::size_t kMaxTagName = 64;
// The longest reference name looked up: longer than any in the table.
constexpr std::size_t kMaxReferenceName = 32;
// Raw text is passed on at least this often.
constexpr std::size_t kRawTextPiece = 64 * 1024;

// The named references of HTML 4 for U+00A0 to U+00FF, in code point order.
// Each is also taken without its ";", as the standard's legacy references.
constexpr const char* kLatin1Names[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
    "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
    "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
    "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

struct NamedReference {
  std::string_view name;
  char32_t code_point;
  bool legacy;  // also taken without ";"
};

constexpr NamedReference kOtherNames[] = {
    {"amp", U'&', true},         {"lt", U'<', true},           {"gt", U'>', true},
    {"quot", U'"', true},        {"apos", U'\'', false},       {"euro", U'\u20ac', false},
    {"ndash", U'\u2013', false}, {"mdash", U'\u2014', false},  {"lsquo", U'\u2018', false},
    {"rsquo", U'\u2019', false}, {"ldquo", U'\u201c', false},  {"rdquo", U'\u201d', false},
    {"bull", U'\u2022', false},  {"hellip", U'\u2026', false}, {"trade", U'\u2122', false},
};

// The reference of that name, or null.
const NamedReference* FindReference(std::string_view name) {
  static const std::vector<NamedReference> table = [] {
    std::vector<NamedReference> all(std::begin(kOtherNames), std::end(kOtherNames));
    for (std::size_t i = 0; i < 96; ++i) {
      all.push_back({kLatin1Names[i], static_cast<char32_t>(0xa0 + i), true});
    }
    return all;
  }();
  const auto found = std::find_if(table.begin(), table.end(),
                                  [name](const NamedReference& r) { return r.name == name; });
  return found == table.end() ? nullptr : &*found;
}

}  // namespace

void HtmlTokenizer::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    while (!Step(c)) {
    }
  }
  if (state_ == State::kRawText || state_ == State::kRawTextLessThan ||
      state_ == State::kRawTextEndTagOpen) {
    FlushRawText();
  }
}

void HtmlTokenizer::Finish() {
  if (state_ == State::kCharacterReference) {
    // A reference at the very end of a value that never closes: the tag is
    // dropped anyway.
    state_ = return_state_;
  }
  if (state_ == State::kRawTextLessThan) raw_text_ += '<';
  if (state_ == State::kRawTextEndTagOpen) raw_text_ += "</" + raw_end_;
  FlushRawText();
  state_ = State::kData;
  tag_name_.clear();
  attributes_.clear();
}

void HtmlTokenizer::FlushRawText() {
  if (!raw_text_.empty()) sink_.RawText(raw_text_);
  raw_text_.clear();
}

void HtmlTokenizer::StartAttribute() {
  attribute_name_.clear();
  attribute_dropped_ = tag_bytes_ > kMaxTagBytes;
}

void HtmlTokenizer::EndAttributeName() {
  if (attribute_dropped_) return;
  // The first attribute of a name counts; a later one is dropped.
  for (const HtmlAttribute& attribute : attributes_) {
    if (attribute.name == attribute_name_) {
      attribute_dropped_ = true;
      return;
    }
  }
  attributes_.push_back({attribute_name_, {}});
}

void HtmlTokenizer::AppendToValue(std::string_view bytes) {
  if (attribute_dropped_) return;
  tag_bytes_ += bytes.size();
  if (tag_bytes_ > kMaxTagBytes) {
    attribute_dropped_ = true;
    attributes_.pop_back();
    return;
  }
  attributes_.back().value.append(bytes);
}

void HtmlTokenizer::EmitTag() {
  if (end_tag_) {
    sink_.EndTag(tag_name_);
    state_ = State::kData;
  } else {
    sink_.StartTag(tag_name_, attributes_);
    if (tag_name_ == "script" || tag_name_ == "style") {
      raw_element_ = tag_name_;
      state_ = State::kRawText;
    } else {
      state_ = State::kData;
    }
  }
  tag_name_.clear();
  attributes_.clear();
}

bool HtmlTokenizer::Step(char c) {
  switch (state_) {
    case State::kData:
      if (c == '<') state_ = State::kTagOpen;
      return true;

    case State::kTagOpen:
      if (c == '!') {
        declaration_.clear();
        state_ = State::kMarkupDeclarationOpen;
      } else if (c == '/') {
        state_ = State::kEndTagOpen;
      } else if (IsAlpha(c)) {
        end_tag_ = false;
        tag_name_.clear();
        attributes_.clear();
        tag_bytes_ = 0;
        state_ = State::kTagName;
        return false;
      } else if (c == '?') {
        state_ = State::kBogusComment;
      } else {
        // A "<" that opens nothing is text.
        state_ = State::kData;
        return false;
      }
      return true;

    case State::kEndTagOpen:
      if (IsAlpha(c)) {
        end_tag_ = true;
        tag_name_.clear();
        attributes_.clear();
        tag_bytes_ = 0;
        state_ = State::kTagName;
        return false;
      }
      if (c == '>') {
        state_ = State::kData;
        return true;
      }
      state_ = State::kBogusComment;
      return false;

    case State::kTagName:
      if (IsBlank(c)) {
        state_ = State::kBeforeAttributeName;
      } else if (c == '/') {
        state_ = State::kSelfClosingStartTag;
      } else if (c == '>') {
        EmitTag();
      } else if (tag_name_.size() < kMaxTagName) {
        tag_name_ += Lower(c);
      }
      return true;

    case State::kBeforeAttributeName:
      if (IsBlank(c)) return true;
      if (c == '/' || c == '>') {
        state_ = State::kAfterAttributeName;
        return false;
      }
      StartAttribute();
      state_ = State::kAttributeName;
      if (c == '=') {
        // An attribute whose name starts with "=".
        attribute_name_ += c;
        ++tag_bytes_;
        return true;
      }
      return false;

    case State::kAttributeName:
      if (IsBlank(c) || c == '/' || c == '>') {
        EndAttributeName();
        state_ = State::kAfterAttributeName;
        return false;
      }
      if (c == '=') {
        EndAttributeName();
        state_ = State::kBeforeAttributeValue;
        return true;
      }
      if (!attribute_dropped_) {
        attribute_name_ += Lower(c);
        if (++tag_bytes_ > kMaxTagBytes) attribute_dropped_ = true;
      }
      return true;

    case State::kAfterAttributeName:
      if (IsBlank(c)) return true;
      if (c == '/') {
        state_ = State::kSelfClosingStartTag;
      } else if (c == '=') {
        state_ = State::kBeforeAttributeValue;
      } else if (c == '>') {
        EmitTag();
      } else {
        StartAttribute();
        state_ = State::kAttributeName;
        return false;
      }
      return true;

    case State::kBeforeAttributeValue:
      if (IsBlank(c)) return true;
      if (c == '"') {
        state_ = State::kAttributeValueDouble;
      } else if (c == '\'') {
        state_ = State::kAttributeValueSingle;
      } else if (c == '>') {
        EmitTag();  // an empty value
      } else {
        state_ = State::kAttributeValueUnquoted;
        return false;
      }
      return true;

    case State::kAttributeValueDouble:
    case State::kAttributeValueSingle:
      if (c == (state_ == State::kAttributeValueDouble ? '"' : '\'')) {
        state_ = State::kAfterAttributeValueQuoted;
      } else if (c == '&') {
        return_state_ = state_;
        reference_ = "&";
        state_ = State::kCharacterReference;
      } else {
        AppendToValue(std::string_view(&c, 1));
      }
      return true;

    case State::kAttributeValueUnquoted:
      if (IsBlank(c)) {
        state_ = State::kBeforeAttributeName;
      } else if (c == '&') {
        return_state_ = state_;
        reference_ = "&";
        state_ = State::kCharacterReference;
      } else if (c == '>') {
        EmitTag();
      } else {
        AppendToValue(std::string_view(&c, 1));
      }
      return true;

    case State::kAfterAttributeValueQuoted:
      if (IsBlank(c)) {
        state_ = State::kBeforeAttributeName;
      } else if (c == '/') {
        state_ = State::kSelfClosingStartTag;
      } else if (c == '>') {
        EmitTag();
      } else {
        state_ = State::kBeforeAttributeName;
        return false;
      }
      return true;

    case State::kSelfClosingStartTag:
      if (c == '>') {
        EmitTag();
        return true;
      }
      state_ = State::kBeforeAttributeName;
      return false;

    case State::kMarkupDeclarationOpen:
      // "<!--" opens a comment; a doctype, "<![CDATA[" (outside SVG and
      // MathML) and anything else are read as bogus comments, which end at
      // the first ">".
      if (c == '-' && declaration_.empty()) {
        declaration_ = "-";
        return true;
      }
      if (c == '-') {
        state_ = State::kCommentStart;
        return true;
      }
      state_ = State::kBogusComment;
      return false;

    case State::kCommentStart:
      if (c == '-') {
        state_ = State::kCommentStartDash;
      } else if (c == '>') {
        state_ = State::kData;  // "<!-->"
      } else {
        state_ = State::kComment;
      }
      return true;

    case State::kCommentStartDash:
      if (c == '-') {
        state_ = State::kCommentEnd;
      } else if (c == '>') {
        state_ = State::kData;  // "<!--->"
      } else {
        state_ = State::kComment;
      }
      return true;

    case State::kComment:
      if (c == '-') state_ = State::kCommentEndDash;
      return true;

    case State::kCommentEndDash:
      state_ = c == '-' ? State::kCommentEnd : State::kComment;
      return true;

    case State::kCommentEnd:
      if (c == '>') {
        state_ = State::kData;
      } else if (c == '!') {
        state_ = State::kCommentEndBang;
      } else if (c != '-') {
        state_ = State::kComment;
      }
      return true;

    case State::kCommentEndBang:
      if (c == '-') {
        state_ = State::kCommentEndDash;
      } else if (c == '>') {
        state_ = State::kData;  // "--!>"
      } else {
        state_ = State::kComment;
      }
      return true;

    case State::kBogusComment:
      if (c == '>') state_ = State::kData;
      return true;

    case State::kRawText:
      if (c == '<') {
        state_ = State::kRawTextLessThan;
      } else {
        raw_text_ += c;
        if (raw_text_.size() >= kRawTextPiece) FlushRawText();
      }
      return true;

    case State::kRawTextLessThan:
      if (c == '/') {
        raw_end_.clear();
        state_ = State::kRawTextEndTagOpen;
        return true;
      }
      raw_text_ += '<';
      state_ = State::kRawText;
      return false;

    case State::kRawTextEndTagOpen:
      if (IsAlpha(c) && raw_end_.size() < raw_element_.size()) {
        raw_end_ += Lower(c);
        return true;
      }
      if ((IsBlank(c) || c == '/' || c == '>') && raw_end_ == raw_element_) {
        // The element's end tag ("</style", "</SCRIPT "...).
        FlushRawText();
        end_tag_ = true;
        tag_name_ = raw_element_;
        attributes_.clear();
        tag_bytes_ = 0;
        state_ = State::kTagName;
        return false;
      }
      raw_text_ += "</" + raw_end_;
      state_ = State::kRawText;
      return false;

    case State::kCharacterReference:
      return StepReference(c);
  }
  return true;
}

bool HtmlTokenizer::StepReference(char c) {
  const bool numeric = reference_.size() >= 2 && reference_[1] == '#';
  if (reference_.size() == 1) {
    if (c == '#' || IsAlnum(c)) {
      reference_ += c;
      return true;
    }
    EndReference({}, 0);
    return false;
  }
  if (numeric) {
    const bool hex = reference_.size() >= 3 && (reference_[2] == 'x' || reference_[2] == 'X');
    if (reference_.size() == 2 && (c == 'x' || c == 'X')) {
      reference_ += c;
      return true;
    }
    if (hex ? IsHexDigit(c) : IsDigit(c)) {
      // Digits past what any code point needs only keep it too large.
      if (reference_.size() < kMaxReferenceName) reference_ += c;
      return true;
    }
    const std::string_view digits = std::string_view(reference_).substr(hex ? 3 : 2);
    if (digits.empty()) {
      EndReference({}, 0);  // "&#" or "&#x" with no digits: not a reference
      return false;
    }
    std::uint64_t value = 0;
    for (const char d : digits) {
      const int digit = IsDigit(d) ? d - '0' : Lower(d) - 'a' + 10;
      value =
          std::min<std::uint64_t>(value * (hex ? 16 : 10) + static_cast<unsigned>(digit), 0x110000);
    }
    if (value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) value = 0xfffd;
    std::string decoded;
    AppendUtf8(decoded, static_cast<char32_t>(value));
    EndReference(decoded, 0);
    return c == ';';
  }
  if (IsAlnum(c) && reference_.size() <= kMaxReferenceName) {
    reference_ += c;
    return true;
  }
  // A name is complete. With ";" it is taken if known; without, only a
  // legacy name, and in an attribute value not before "=" or a letter or
  // digit, so that "?a=1&copy=2" keeps its "&copy".
  const std::string_view name = std::string_view(reference_).substr(1);
  const NamedReference* const found = FindReference(name);
  if (found != nullptr && (c == ';' || (found->legacy && c != '=' && !IsAlnum(c)))) {
    std::string decoded;
    AppendUtf8(decoded, found->code_point);
    EndReference(decoded, 0);
    return c == ';';
  }
  EndReference({}, reference_.size());
  return false;
}

// Appends `decoded`, then the first `kept` bytes of the reference as they
// were written, to the value, and returns to the value's state.
void HtmlTokenizer::EndReference(std::string_view decoded, std::size_t kept) {
  state_ = return_state_;
  if (decoded.empty() && kept == 0) kept = reference_.size();
  AppendToValue(decoded);
  AppendToValue(std::string_view(reference_).substr(0, kept));
  reference_.clear();
}

}  // namespace sylvadex
