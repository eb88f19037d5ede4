#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sylvadex {

// UTF-8 in and out, for every room that reads or writes it: the page's text,
// messages for a terminal, CSS escapes and the Windows API's names.

// The length of the well-formed UTF-8 sequence at the start of `text`, with
// its code point in `code_point`; 0 (and `code_point` unspecified) when
// there is none: an empty text, a stray continuation byte, a lead byte no
// sequence starts with, a sequence cut short, an overlong form, a surrogate
// or a code point past U+10FFFF.
std::size_t DecodeUtf8(std::string_view text, char32_t& code_point);

// As DecodeUtf8, but a surrogate (U+D800 to U+DFFF) written as three bytes
// is taken too: the generalized UTF-8 (WTF-8) in which a Windows name that
// holds a surrogate without its partner is kept.
std::size_t DecodeWtf8(std::string_view text, char32_t& code_point);

// Whether all of `text` is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

// Appends `code_point` (at most U+10FFFF) in one to four bytes. A surrogate
// is written as its three bytes, as WTF-8 has it; callers that must write
// UTF-8 proper replace surrogates first.
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace sylvadex
