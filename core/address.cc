#include "core/address.h"

namespace sylvadex {

std::string AddressScheme(std::string_view address) {
  while (!address.empty() && static_cast<unsigned char>(address.front()) <= 0x20) {
    address.remove_prefix(1);
  }
  std::string scheme;
  for (char c : address) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') return scheme;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && (scheme.empty() || !other)) return {};
    scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return {};
}

bool RunsScript(std::string_view address) {
  const std::string scheme = AddressScheme(address);
  return scheme == "javascript" || scheme == "vbscript" || scheme == "data";
}

}  // namespace sylvadex
