#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sylvadex {

// Addresses as a browser reads them, for every room that looks into one:
// the layouts (which are scripts, which host), the site collector (which are
// files of the site), the link check (which are web pages).

// An address's scheme in lower case, the way a browser reads it: leading
// and trailing blanks and control characters are dropped and tabs and line
// breaks are ignored anywhere. Empty when the address has no scheme.
std::string AddressScheme(std::string_view address);

// Addresses that would run code when followed: javascript:, vbscript: and
// data: addresses, however a browser would still read the scheme.
bool RunsScript(std::string_view address);

// The address as a browser follows it: blanks and control characters (up to
// U+0020) at either end dropped, tabs and line breaks inside ignored.
std::string AddressAsFollowed(std::string_view address);

// The parts of an address, "scheme://user@host:port/path?query#fragment".
// Leading blanks and control characters are passed over; nothing else is
// cleaned or decoded, and every view but `scheme` is into the address given.
struct AddressParts {
  std::string scheme;          // as AddressScheme gives it; empty for none
  std::string_view hier_part;  // between "scheme:" and "?" or "#"
  bool has_authority = false;  // the hier_part starts with "//"
  std::string_view authority;  // after "//", up to "/" or "\" (read as "/")
  std::string_view user_info;  // the authority's part before its last "@"
  std::string_view host;       // after it, up to ":"; "[::1]" with brackets
  std::string_view port;       // after the host's ":"
  std::string_view path;       // the hier_part after the authority
  std::string_view query;      // after "?", up to "#"
  std::string_view fragment;   // after the first "#"
};
AddressParts SplitAddress(std::string_view address);

// A path's names with the empty ones, "." and ".." taken away, as a browser
// removes an address's dot segments: "a/./b/../c" is "a", "c".
struct DotFreePath {
  std::vector<std::string_view> names;  // into the path given
  std::size_t above = 0;                // ".." that climbed past the start (a root stops them)
  bool names_folder = false;            // ends in a separator, "." or "..", so it names a folder
  // The names joined by "/".
  std::string Joined() const;
};
DotFreePath RemoveDotSegments(std::string_view path, std::string_view separators = "/");

// Links from a page to files by their absolute paths, relative to the
// page's folder so that the pages work wherever the tree is put.
class RelativeLinks {
 public:
  // `folder`: the page's folder, an absolute path cut at any of `separators`.
  explicit RelativeLinks(std::string_view folder, std::string_view separators = "/");

  // Appends the link to `path` (absolute, cut at the same separators): "../"
  // for each of the folder's names past those the two share, then the rest
  // of the path's names joined by "/", each percent-encoded with ":" too, so
  // that no name reads as a scheme. A folder's files come one after
  // another: the link to their folder is worked out once and kept, so one
  // RelativeLinks is for one thread at a time.
  void Append(std::string& out, std::string_view path) const;

 private:
  // The whole way: the path's names against the folder's.
  void AppendFromNames(std::string& out, std::string_view path) const;

  std::string separators_;
  std::vector<std::string> folder_;  // its names, from the root down
  // The link to the folder of the last path linked.
  struct LastFolder {
    bool valid = false;
    std::string path;        // that folder, as the path gave it
    std::string link;        // its link, without a final "/"
    bool has_names = false;  // whether the link ends in a name, not in "../" or nothing
    // The page folder's name after those the folder shares with it, when the
    // folder is the page folder or one above it; else null. A file of that
    // name shares one more name with the page folder.
    const std::string* next_folder_name = nullptr;
  };
  mutable LastFolder last_;
};

}  // namespace sylvadex
