#include "links/web_address.h"

#include "core/text.h"

namespace sylvadex {
namespace {

struct Pieces {
  std::string scheme;  // lower case
  bool has_authority = false;
  std::string_view authority;
  std::string_view path;
  bool has_query = false;
  std::string_view query;
  bool has_fragment = false;
  std::string_view fragment;
};

bool IsSchemeCharacter(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return first ? letter : letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// RFC 3986's split of a reference into its five parts.
Pieces Split(std::string_view text) {
  Pieces pieces;
  std::size_t scheme_end = 0;
  while (scheme_end < text.size() && IsSchemeCharacter(text[scheme_end], scheme_end == 0)) {
    ++scheme_end;
  }
  if (scheme_end > 0 && scheme_end < text.size() && text[scheme_end] == ':') {
    pieces.scheme = AsciiLower(text.substr(0, scheme_end));
    text.remove_prefix(scheme_end + 1);
  }
  if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
    pieces.has_fragment = true;
    pieces.fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  if (const std::size_t question = text.find('?'); question != std::string_view::npos) {
    pieces.has_query = true;
    pieces.query = text.substr(question + 1);
    text = text.substr(0, question);
  }
  if (text.starts_with("//")) {
    pieces.has_authority = true;
    const std::size_t slash = text.find('/', 2);
    pieces.authority = text.substr(2, slash == std::string_view::npos ? slash : slash - 2);
    text.remove_prefix(2 + pieces.authority.size());
  }
  pieces.path = text;
  return pieces;
}

// RFC 3986 section 5.2.4: the path without its "." and ".." segments.
std::string RemoveDots(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const std::size_t last = output.rfind('/');
      output.resize(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const std::size_t next = input.find('/', 1);
      output.append(input.substr(0, next));
      input.remove_prefix(next == std::string_view::npos ? input.size() : next);
    }
  }
  return output;
}

// The merge of RFC 3986 section 5.2.3: the reference's path after the base
// path's last "/".
std::string Merge(const Pieces& base, std::string_view path) {
  if (base.has_authority && base.path.empty()) return "/" + std::string(path);
  const std::size_t slash = base.path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(base.path.substr(0, slash + 1)) + std::string(path);
}

std::string Join(const std::string& scheme, bool has_authority, std::string_view authority,
                 const std::string& path, bool has_query, std::string_view query, bool has_fragment,
                 std::string_view fragment) {
  std::string text;
  if (!scheme.empty()) text += scheme + ":";
  if (has_authority) text.append("//").append(authority);
  text += path;
  if (has_query) text.append("?").append(query);
  if (has_fragment) text.append("#").append(fragment);
  return text;
}

// Bytes beyond ASCII and spaces percent-encoded, as libcurl sends them
// (lower-case hexadecimal digits); false for a control character.
bool Encode(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte == ' ' || byte > 0x7F) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return true;
}

// The host and port of an authority; false when the port is not a number
// from 0 to 65535 or the host is empty.
bool HostAndPort(std::string_view authority, std::string& host, int& port) {
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view port_text;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = AsciiLower(authority.substr(1, close - 1));
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port_text = rest.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    host = AsciiLower(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  port = -1;
  if (!port_text.empty()) {
    if (port_text.size() > 5) return false;
    port = 0;
    for (const char c : port_text) {
      if (c < '0' || c > '9') return false;
      port = port * 10 + (c - '0');
    }
    if (port > 65535) return false;
  }
  return !host.empty();
}

}  // namespace

bool NormaliseWebAddress(std::string_view address, std::string& url, std::string& host) {
  const Pieces pieces = Split(address);
  if ((pieces.scheme != "http" && pieces.scheme != "https") || !pieces.has_authority) return false;
  int port = 0;
  if (pieces.authority.find_first_of(" \\") != std::string_view::npos ||
      !HostAndPort(pieces.authority, host, port)) {
    return false;
  }
  std::string path;
  std::string query;
  std::string fragment;
  if (!Encode(pieces.path.empty() ? std::string_view("/") : pieces.path, path) ||
      !Encode(pieces.query, query) || !Encode(pieces.fragment, fragment)) {
    return false;
  }
  url = Join(pieces.scheme, true, pieces.authority, RemoveDots(path), pieces.has_query, query,
             pieces.has_fragment, fragment);
  return true;
}

std::string ResolveAddress(std::string_view base_text, std::string_view reference) {
  const Pieces ref = Split(reference);
  if (!ref.scheme.empty()) {
    return Join(ref.scheme, ref.has_authority, ref.authority,
                ref.has_authority ? RemoveDots(ref.path) : std::string(ref.path), ref.has_query,
                ref.query, ref.has_fragment, ref.fragment);
  }
  const Pieces base = Split(base_text);
  if (ref.has_authority) {
    return Join(base.scheme, true, ref.authority, RemoveDots(ref.path), ref.has_query, ref.query,
                ref.has_fragment, ref.fragment);
  }
  if (ref.path.empty()) {
    return Join(base.scheme, base.has_authority, base.authority, std::string(base.path),
                ref.has_query || base.has_query, ref.has_query ? ref.query : base.query,
                ref.has_fragment, ref.fragment);
  }
  const std::string path =
      ref.path.starts_with("/") ? RemoveDots(ref.path) : RemoveDots(Merge(base, ref.path));
  return Join(base.scheme, base.has_authority, base.authority, path, ref.has_query, ref.query,
              ref.has_fragment, ref.fragment);
}

bool SplitWebAddress(std::string_view url, WebTarget& target) {
  const Pieces pieces = Split(url);
  if ((pieces.scheme != "http" && pieces.scheme != "https") || !pieces.has_authority) return false;
  int port = 0;
  if (!HostAndPort(pieces.authority, target.host, port) || port == 0) return false;
  target.secure = pieces.scheme == "https";
  target.port = port > 0 ? port : (target.secure ? 443 : 80);
  target.target = pieces.path.empty() ? "/" : std::string(pieces.path);
  if (pieces.has_query) target.target.append("?").append(pieces.query);
  return true;
}

}  // namespace sylvadex
