#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/names.h"

namespace sylvadex {

// What rewriting the addresses of a shortcut's text made of it.
struct ShortcutRewrite {
  std::string text;  // the new text; the old one when nothing changed or it was refused
  // The addresses replaced, old and new, in file order.
  std::vector<std::pair<std::string, std::string>> replaced;
  // Why the text was left as it is (a binary property list, say); empty
  // when it was not refused.
  std::string refused;
};

// The text of a shortcut of `kind` with each address that `moves` names
// replaced by its new address, every other byte kept as it was: line ends,
// a byte-order mark, other lines and keys, and the layout of a property
// list. An address is what ShortcutReader reads from the text: the rest of
// each URL line of an Internet shortcut; the URL key's value in the
// [Desktop Entry] group of a desktop entry, written back with the same
// escapes; the string under the top dictionary's URL key of an XML property
// list. A binary property list, and a new address with a control character
// in it, which would end the line or the value, are refused.
ShortcutRewrite RewriteShortcutAddresses(ShortcutKind kind, std::string_view text,
                                         const std::map<std::string, std::string>& moves);

}  // namespace sylvadex
