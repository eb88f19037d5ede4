#pragma once

#include <string>
#include <string_view>

namespace sylvadex {

// Everything the page holds is plain ASCII. Text from the disk is decoded as
// UTF-8 when it is valid UTF-8 and as windows-1252 otherwise; every character
// outside printable ASCII is then written as a decimal character reference.
// A UTF-8 document (the bookmark file) takes AppendEscapedUtf8 instead.

// Text from the disk or a shortcut for element content or a quoted attribute:
// "&", "<", ">" and '"' are escaped as well.
void AppendEscapedText(std::string& out, std::string_view raw);

// As AppendEscapedText, for a UTF-8 document: the characters from U+00A0 up
// are written as UTF-8 rather than as references (control characters stay
// references). Text that is not valid UTF-8 is read as windows-1252, so the
// result is always valid UTF-8.
void AppendEscapedUtf8(std::string& out, std::string_view raw);

// Text the user typed (title, background picture and sound): markup is kept
// as typed, only non-ASCII characters become references.
void AppendUserText(std::string& out, std::string_view raw);

// Text from the disk or a shortcut as a quoted JavaScript string, which is
// also a JSON string: decoded as above, then written in printable ASCII with
// every other character, the quote, the backslash and "<", ">", "&" as
// "\uXXXX" escapes (a pair of them past U+FFFF). Nothing in a name can end
// the string, a line of the script (U+2028 and U+2029 are escaped too) or a
// <script> element holding it.
void AppendScriptString(std::string& out, std::string_view raw);

// Convenience forms returning a new string.
std::string EscapedText(std::string_view raw);
std::string UserText(std::string_view raw);

}  // namespace sylvadex
