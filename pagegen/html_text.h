#pragma once

#include <string>
#include <string_view>

namespace sylvadex {

// Everything the page holds is plain ASCII. Text from the disk is decoded as
// UTF-8 when it is valid UTF-8 and as windows-1252 otherwise; every character
// outside printable ASCII is then written as a decimal character reference.

// Text from the disk or a shortcut for element content or a quoted attribute:
// "&", "<", ">" and '"' are escaped as well.
void AppendEscapedText(std::string& out, std::string_view raw);

// Text the user typed (title, background picture and sound): markup is kept
// as typed, only non-ASCII characters become references.
void AppendUserText(std::string& out, std::string_view raw);

// A file's target for HREF or SRC, percent-encoded byte by byte. ":" is kept
// only when `keep_colon` is set (the path after "file://").
void AppendPercentEncoded(std::string& out, std::string_view raw, bool keep_colon);

// Convenience forms returning a new string.
std::string EscapedText(std::string_view raw);
std::string UserText(std::string_view raw);
std::string PercentEncoded(std::string_view raw, bool keep_colon);

}  // namespace sylvadex
