#pragma once

#include <string>
#include <string_view>

namespace sylvadex {

// Markup builders. They neither validate nor escape their arguments; callers
// pass text that is already safe for the page.
std::string WrapTag(std::string_view tag, std::string_view text);      // <T>text</T>
std::string MakeLink(std::string_view text, std::string_view target);  // <A HREF = "t">text</a>
std::string MakeImage(std::string_view caption,
                      std::string_view source);  // <IMG SRC="s"><BR>caption

}  // namespace sylvadex
