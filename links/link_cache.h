#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "links/link_health.h"

namespace sylvadex {

// The largest cache file read, and written. A line is the time, status and
// code (about 20 bytes) and one or two addresses (most under 100 bytes), so
// this holds some 60,000 addresses; a larger file was not written by this
// program, and reading it whole could exhaust memory.
inline constexpr std::size_t kMaxLinkCacheBytes = std::size_t{8} << 20;

// Link check results kept between runs, by address, so that a nightly build
// does not visit every site again. The text form is a first line
// "sylvadex link cache 1", then one line per address:
//   <checked-at> <status> <code> <address> <final address>
// separated by tabs, with "%", tabs, line ends and other control characters
// in the texts written as %XX, and "-" for an empty text.
class LinkCache {
 public:
  // Reads a cache file's text. Lines it cannot read are skipped; a text
  // that is not a cache gives an empty one.
  static LinkCache Parse(std::string_view text);

  // The text to store: entries checked in the `keep_seconds` before `now`,
  // the most recently checked first, as many as fit in `max_bytes`.
  std::string Serialize(std::int64_t now, std::int64_t keep_seconds,
                        std::size_t max_bytes = kMaxLinkCacheBytes) const;

  // The result for `address` when it was checked no more than `max_age`
  // seconds before `now` (and not in the future); else null.
  const LinkResult* Fresh(const std::string& address, std::int64_t now, std::int64_t max_age) const;

  void Store(const std::string& address, const LinkResult& result);

  std::size_t size() const { return entries_.size(); }

 private:
  std::unordered_map<std::string, LinkResult> entries_;
};

}  // namespace sylvadex
