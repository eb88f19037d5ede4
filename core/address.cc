/*
 * Reads addresses with a browser's tolerance, cuts them into parts, and turns absolute file paths
 * into links relative to a page's folder. RunsScript and SplitAddress both rest on AddressScheme,
 * so they agree on what counts as a scheme. RelativeLinks likewise compares names that
 * RemoveDotSegments has resolved, both for the page's folder and for the paths it links to. The
 * views in the results point into the caller's text, which must outlive them.
 */
#include "core/address.h"

#include "core/percent.h"

namespace sylvadex {
namespace {

// Where char is signed, the bytes of a UTF-8 letter would be negative without the cast and pass as
// blanks.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

std::string AddressScheme(std::string_view address) {
  while (!address.empty() && IsBlankOrControl(address.front())) address.remove_prefix(1);
  std::string scheme;
  for (char c : address) {
    // Skipped before the other tests, so "java", a tab and "script:" still give "javascript".
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') return scheme;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // The first character that cannot belong to a scheme settles the matter: "a/b:c" fails at "/",
    // so the colon after it is not taken for a scheme's.
    if (!letter && (scheme.empty() || !other)) return {};
    scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return {};
}

bool RunsScript(std::string_view address) {
  const std::string scheme = AddressScheme(address);
  return scheme == "javascript" || scheme == "vbscript" || scheme == "data";
}

std::string AddressAsFollowed(std::string_view address) {
  while (!address.empty() && IsBlankOrControl(address.front())) address.remove_prefix(1);
  while (!address.empty() && IsBlankOrControl(address.back())) address.remove_suffix(1);
  std::string out;
  out.reserve(address.size());
  for (const char c : address) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return out;
}

AddressParts SplitAddress(std::string_view address) {
  AddressParts parts;
  while (!address.empty() && IsBlankOrControl(address.front())) address.remove_prefix(1);
  std::string_view rest = address;
  // The first colon may lie in a path or a query. AddressScheme is given the text with that colon,
  // since it returns a scheme only on meeting one; for "a?b:c" it returns none and `rest` stays
  // whole.
  if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
    parts.scheme = AddressScheme(rest.substr(0, colon + 1));
    if (!parts.scheme.empty()) rest.remove_prefix(colon + 1);
  }
  const std::size_t hier_end = rest.find_first_of("?#");
  parts.hier_part = rest.substr(0, hier_end);
  if (hier_end != std::string_view::npos) {
    std::string_view after = rest.substr(hier_end);
    if (after.front() == '?') {
      const std::size_t hash = after.find('#');
      parts.query = after.substr(1, hash == std::string_view::npos ? hash : hash - 1);
      after.remove_prefix(hash == std::string_view::npos ? after.size() : hash);
    }
    if (!after.empty()) parts.fragment = after.substr(1);
  }
  parts.path = parts.hier_part;
  if (!parts.hier_part.starts_with("//")) return parts;

  parts.has_authority = true;
  const std::size_t authority_end = parts.hier_part.find_first_of("/\\", 2);
  parts.authority = parts.hier_part.substr(
      2, authority_end == std::string_view::npos ? authority_end : authority_end - 2);
  parts.path = parts.hier_part.substr(2 + parts.authority.size());
  std::string_view host_port = parts.authority;
  if (const std::size_t at = host_port.rfind('@'); at != std::string_view::npos) {
    parts.user_info = host_port.substr(0, at);
    host_port.remove_prefix(at + 1);
  }
  std::size_t host_end = host_port.find(':');
  // The colons inside brackets belong to the host. In "[::1]:80" the bracket closes at 4, so
  // host_end is 5 and the port is "80". With no closing bracket, all that is left is the host.
  if (!host_port.empty() && host_port.front() == '[') {
    const std::size_t close = host_port.find(']');
    host_end = close == std::string_view::npos ? host_port.size() : close + 1;
  }
  parts.host = host_port.substr(0, host_end);
  if (host_end < host_port.size() && host_port[host_end] == ':') {
    parts.port = host_port.substr(host_end + 1);
  }
  return parts;
}

std::string DotFreePath::Joined() const {
  std::string path;
  for (std::string_view name : names) {
    if (!path.empty()) path += '/';
    path.append(name);
  }
  return path;
}

DotFreePath RemoveDotSegments(std::string_view path, std::string_view separators) {
  DotFreePath resolved;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find_first_of(separators, start);
    const std::string_view name =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (name == "..") {
      if (resolved.names.empty()) {
        ++resolved.above;
      } else {
        resolved.names.pop_back();
      }
    } else if (!name.empty() && name != ".") {
      resolved.names.push_back(name);
    }
    // What follows the last separator counts as a piece even when empty: "/a/" gives "", "a" and
    // "", so its one name is "a" and it names a folder.
    if (end == std::string_view::npos) {
      resolved.names_folder = name.empty() || name == "." || name == "..";
      return resolved;
    }
    start = end + 1;
  }
}

RelativeLinks::RelativeLinks(std::string_view folder, std::string_view separators)
    : separators_(separators) {
  // Copied into strings, because the names are views into `folder`, which may be gone once the
  // constructor returns.
  for (std::string_view name : RemoveDotSegments(folder, separators_).names) {
    folder_.emplace_back(name);
  }
}

void RelativeLinks::Append(std::string& out, std::string_view path) const {
  std::size_t last = path.size();
  while (last > 0 && separators_.find(path[last - 1]) == std::string::npos) --last;
  const std::string_view name = path.substr(last);
  // A path whose last part is not a plain name takes the whole way.
  if (last == 0 || name.empty() || name == "." || name == "..") {
    AppendFromNames(out, path);
    return;
  }
  // `last` is at least 1 here, so the subtraction cannot wrap; "/a.jpg" gives an empty folder, the
  // root.
  const std::string_view folder = path.substr(0, last - 1);
  if (!last_.valid || folder != last_.path) {
    last_.valid = true;
    last_.path.assign(folder);
    last_.link.clear();
    const std::vector<std::string_view> names = RemoveDotSegments(folder, separators_).names;
    std::size_t common = 0;
    while (common < names.size() && common < folder_.size() && names[common] == folder_[common]) {
      ++common;
    }
    for (std::size_t up = common; up < folder_.size(); ++up) last_.link += "../";
    for (std::size_t i = common; i < names.size(); ++i) {
      if (i > common) last_.link += '/';
      AppendPercentEncoded(last_.link, names[i], /*keep_colon=*/false);
    }
    last_.has_names = common < names.size();
    last_.next_folder_name =
        common == names.size() && common < folder_.size() ? &folder_[common] : nullptr;
  }
  // The kept link assumes that the file's name is not shared with the page folder. From "/p/a/b",
  // the path "/p/a" shares two names, so its link is "../", while the kept "../../" would give
  // "../../a".
  if (last_.next_folder_name != nullptr && name == *last_.next_folder_name) {
    AppendFromNames(out, path);
    return;
  }
  out += last_.link;
  // A link made of "../" alone already ends in a slash, and an empty one means the page's own
  // folder, where a slash would point to the root.
  if (last_.has_names) out += '/';
  AppendPercentEncoded(out, name, /*keep_colon=*/false);
}

void RelativeLinks::AppendFromNames(std::string& out, std::string_view path) const {
  const std::vector<std::string_view> names = RemoveDotSegments(path, separators_).names;
  std::size_t common = 0;
  while (common < names.size() && common < folder_.size() && names[common] == folder_[common]) {
    ++common;
  }
  for (std::size_t up = common; up < folder_.size(); ++up) out += "../";
  for (std::size_t i = common; i < names.size(); ++i) {
    if (i > common) out += '/';
    AppendPercentEncoded(out, names[i], /*keep_colon=*/false);
  }
}

}  // namespace sylvadex
