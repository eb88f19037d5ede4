#pragma once

// Web addresses as the link check sends them, without a transfer library:
// the normal form of an address, where a redirect's Location points from
// the address it came from, and the parts a request is made of. libcurl
// does this itself; a transport without it (WinHTTP) uses these, which
// give the same answers.

#include <string>
#include <string_view>

namespace sylvadex {

// An http or https address in the form requests send it: the scheme in
// lower case, "/" for an empty path, the path's "." and ".." segments
// removed, control characters, spaces and bytes beyond ASCII after the host
// percent-encoded (a space in the query as "+"); `host` is the host name in
// lower case, without the brackets of an IPv6 address. False when the
// address is not an http or https one with a host.
bool NormaliseWebAddress(std::string_view address, std::string& url, std::string& host);

// Where `reference` (a redirect's Location) points from the address `base`
// (an absolute one), as RFC 3986 resolves references: an absolute
// reference with its scheme in lower case, a relative one against the base.
std::string ResolveAddress(std::string_view base, std::string_view reference);

// The parts of a normalised address a request is made of.
struct WebTarget {
  bool secure = false;  // https
  std::string host;     // without brackets
  int port = 0;         // the scheme's own when the address names none
  std::string target;   // path and query, as the request line carries them
};
// False when `url` is not an http or https address with a host and a port
// (if any) from 1 to 65535.
bool SplitWebAddress(std::string_view url, WebTarget& target);

}  // namespace sylvadex
