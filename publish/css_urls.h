#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace sylvadex {

// Finds the addresses in the url(...) values of a style sheet given a piece
// at a time, as the HTML parser hands over a <style> element's text: quoted
// or not, with CSS escapes undone. Comments and strings are skipped, so
// "/* url(a) */" and content:"url(a)" name no file.
class CssUrlScanner {
 public:
  using AddressSink = std::function<void(std::string_view address)>;

  explicit CssUrlScanner(AddressSink sink) : sink_(std::move(sink)) {}

  void Feed(std::string_view css);
  // The style sheet has ended: a url( still open counts as closed here, as
  // a browser reads it; the scanner is ready for a new style sheet.
  void Finish();

 private:
  enum class State {
    kText,         // between tokens
    kSlash,        // after "/", which may start a comment
    kComment,      // inside /* */
    kCommentStar,  // inside a comment, after "*"
    kString,       // inside a quoted string that is not a url( value
    kUrlStart,     // after "url(", before its value
    kUrlQuoted,    // inside url("...")
    kUrlUnquoted,  // inside url(...)
    kUrlEnd,       // after the value, before ")"
    kBadUrl,       // a value that is not an address, up to its ")"
  };

  void Step(char c);
  bool TakeEscaped(char c);
  void Append(char c);
  void Emit();

  AddressSink sink_;
  State state_ = State::kText;
  char quote_ = 0;
  bool escaped_ = false;  // the character before was an unescaped "\"
  bool in_hex_ = false;   // inside a hex escape of a url( value
  int hex_left_ = 0;      // hex digits that escape may still take
  std::string word_;      // the name just before, lower case, cut at 4 letters
  std::string address_;   // the url( value so far, escapes as written
  bool too_long_ = false;
};

// `text` with CSS escapes undone: "\" and up to six hex digits (and one
// blank after them) becomes that character in UTF-8, "\" and a line break
// is dropped, "\" and any other character is that character.
std::string CssUnescaped(std::string_view text);

}  // namespace sylvadex
