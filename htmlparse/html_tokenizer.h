#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sylvadex {

// One attribute of a tag: its name in ASCII lower case, its value with the
// character references decoded (UTF-8).
struct HtmlAttribute {
  std::string name;
  std::string value;
};

// What the tokenizer passes on, in document order.
class HtmlTokenSink {
 public:
  virtual ~HtmlTokenSink() = default;
  // A start tag: its name in ASCII lower case and its attributes, the
  // first of each name only.
  virtual void StartTag(std::string_view name, const std::vector<HtmlAttribute>& attributes) = 0;
  virtual void EndTag(std::string_view name) = 0;
  // The text of a <script> or <style> element, in pieces.
  virtual void RawText(std::string_view text) = 0;
};

// Tags and attributes of an HTML page, fed in pieces of any size, as the
// tokenizer of the HTML standard reads them: tag open, tag and attribute
// names, attribute values quoted or not, character references in attribute
// values, comments (abrupt ones such as "<!-->" included), doctypes and
// bogus comments, and the text of <script> and <style> read as raw text up
// to its end tag. Nothing else is built: no tree, no text outside those two
// elements. Memory is bounded: a tag whose attributes hold more than
// kMaxTagBytes loses the attribute that passes the bound and those after
// it, and text is passed on as it is read.
//
// Named character references are those of HTML 4 that can appear in an
// address (the Latin-1 set, amp, lt, gt, quot, apos and a few punctuation
// marks); any other stays as written. A numeric reference gives its code
// point, U+FFFD for 0, a surrogate or one beyond U+10FFFF.
class HtmlTokenizer {
 public:
  static constexpr std::size_t kMaxTagBytes = std::size_t{16} << 20;

  explicit HtmlTokenizer(HtmlTokenSink& sink) : sink_(sink) {}
  HtmlTokenizer(const HtmlTokenizer&) = delete;
  HtmlTokenizer& operator=(const HtmlTokenizer&) = delete;

  void Feed(std::string_view bytes);
  // The end of the page: raw text still held is passed on; a tag left
  // unfinished is dropped, as the standard drops it.
  void Finish();

 private:
  enum class State {
    kData,
    kTagOpen,
    kEndTagOpen,
    kTagName,
    kBeforeAttributeName,
    kAttributeName,
    kAfterAttributeName,
    kBeforeAttributeValue,
    kAttributeValueDouble,
    kAttributeValueSingle,
    kAttributeValueUnquoted,
    kAfterAttributeValueQuoted,
    kSelfClosingStartTag,
    kMarkupDeclarationOpen,
    kCommentStart,
    kCommentStartDash,
    kComment,
    kCommentEndDash,
    kCommentEnd,
    kCommentEndBang,
    kBogusComment,
    kRawText,
    kRawTextLessThan,
    kRawTextEndTagOpen,
    kCharacterReference,
  };

  // Handles one byte in the current state; false when the byte is to be
  // handled again in the state it switched to.
  bool Step(char c);
  void StartAttribute();
  void EndAttributeName();
  void AppendToValue(std::string_view bytes);
  void EmitTag();
  void FlushRawText();
  // Character references: begun at "&", decided once the bytes after it
  // tell which reference it is, or that it is none.
  bool StepReference(char c);
  void EndReference(std::string_view decoded, std::size_t kept);

  HtmlTokenSink& sink_;
  State state_ = State::kData;
  // The tag being read.
  bool end_tag_ = false;
  std::string tag_name_;
  std::vector<HtmlAttribute> attributes_;
  std::string attribute_name_;
  bool attribute_dropped_ = false;  // a duplicate, or past the bound
  std::size_t tag_bytes_ = 0;
  // After "<!": the bytes read so far, to tell "--", "DOCTYPE" and others.
  std::string declaration_;
  // Raw text: the element it belongs to, the text not yet passed on, and
  // the bytes of a possible end tag after "</".
  std::string raw_element_;
  std::string raw_text_;
  std::string raw_end_;
  // A character reference being read, and the value state to return to.
  std::string reference_;
  State return_state_ = State::kData;
};

}  // namespace sylvadex
