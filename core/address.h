#pragma once

#include <string>
#include <string_view>

namespace sylvadex {

// An address's scheme in lower case, the way a browser reads it: leading
// and trailing blanks and control characters are dropped and tabs and line
// breaks are ignored anywhere. Empty when the address has no scheme.
std::string AddressScheme(std::string_view address);

// Addresses that would run code when followed: javascript:, vbscript: and
// data: addresses, however a browser would still read the scheme.
bool RunsScript(std::string_view address);

}  // namespace sylvadex
