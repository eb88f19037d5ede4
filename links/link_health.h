#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sylvadex {

// What a check of one web address found.
enum class LinkStatus {
  kOk,          // it answered, maybe after temporary redirects
  kMoved,       // a permanent redirect: the link should point at final_address
  kDead,        // gone: 404, 410, no such host, a refused connection, a certificate
                // for another name
  kUnverified,  // could not tell: 401, 403, 429, 5xx, a time-out, a bot challenge
  kNotChecked,  // not a web address, or no check was made
};

// "ok", "moved", "dead", "unverified", "not checked".
std::string_view LinkStatusName(LinkStatus status);

struct LinkResult {
  LinkStatus status = LinkStatus::kNotChecked;
  // The last HTTP status code ("404"), or, when no answer came, a few words
  // saying why ("no such host", "connection refused", "timed out").
  std::string code;
  // For a moved link, the address to use now; otherwise where redirects
  // ended, or empty when there were none.
  std::string final_address;
  std::int64_t checked_at = 0;  // seconds since 1970, UTC
};

// Results by address, exactly as the shortcut holds it.
using LinkHealth = std::unordered_map<std::string, LinkResult>;

// Whether an address is one a link check visits: http or https, the scheme
// in any case, after leading blanks.
bool IsWebAddress(std::string_view address);

// How many links came out each way.
struct LinkTally {
  std::size_t links = 0;  // web addresses checked, counted once per shortcut row
  std::size_t ok = 0;
  std::size_t moved = 0;
  std::size_t dead = 0;
  std::size_t unverified = 0;
  std::size_t not_checked = 0;  // other addresses; not part of `links`

  void Add(LinkStatus status);
};

// "12 links: 9 ok, 1 moved, 1 dead, 1 unverified".
std::string LinkSummary(const LinkTally& tally);

}  // namespace sylvadex
