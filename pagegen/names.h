#pragma once

#include <string>
#include <string_view>

namespace sylvadex {

// The path of `name` inside `folder`, without doubling the separator at a root.
std::string JoinPath(const std::string& folder, const std::string& name);

// Page order of names: byte by byte with the ASCII letters folded to lower
// case; names that differ only in case are ordered by their plain bytes.
bool NameLess(const std::string& a, const std::string& b);

// File kinds by extension (the text after the last "."), in any case.
bool IsShortcutName(std::string_view file_name);  // "URL"
bool IsImageName(std::string_view file_name);     // "BMP", "JPG", "JPEG", "GIF"

}  // namespace sylvadex
