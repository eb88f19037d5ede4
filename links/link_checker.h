#pragma once

// Checks web addresses politely: few requests to one host at a time, spaced
// apart, a HEAD first and a small ranged GET only when the HEAD does not
// settle it, Retry-After honoured up to a limit. The requests are libcurl's,
// or WinHTTP's on Windows (links/link_scheduler.h).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/file_system.h"
#include "links/shortcut_links.h"
#include "links/link_health.h"

namespace sylvadex {

struct LinkCheckOptions {
  int per_host = 2;                             // requests at once to one host name
  int total = 16;                               // requests at once overall
  std::chrono::milliseconds host_spacing{100};  // between two requests' starts to one host
  std::chrono::milliseconds connect_timeout{10000};
  std::chrono::milliseconds request_timeout{20000};    // one request, from its start
  std::chrono::milliseconds retry_after_limit{30000};  // longer waits are not made
  int max_redirects = 10;
  // A file of certificates (PEM) to trust instead of the system's; empty
  // for the system's. On Windows the server's chain must lead to one of
  // them, while WinHTTP checks the name and dates as usual.
  std::string ca_file;
  // Addresses, as connected to ("127.0.0.2"), taken for public ones although
  // they are loopback or private: for tests, whose servers can listen only
  // on loopback. Empty in real use.
  std::vector<std::string> taken_as_public;
  // Once set, the check stops; what was not checked is "not checked".
  const std::atomic<bool>* cancel = nullptr;
  // Called now and then, and at the end, with addresses settled so far.
  std::function<void(std::size_t done, std::size_t total)> progress;
};

// Checks each distinct web address once; other addresses come back "not
// checked".
//
// A link on a public host that redirects into the private network (a
// loopback, RFC 1918, shared (RFC 6598), link-local or unique local
// address, judged by the address connected to, so "localhost" and names
// that resolve there count) is unverified, "redirected to a private
// address": what answers there is a machine near the checker, not what
// other readers of the page reach. No connection is opened to it. A link
// whose own host is private (an intranet link of the user's) is checked as
// any other, redirects and all. A redirect to an address that is not a web
// one (file:, data:, javascript:) is unverified as well: the server
// answered, and where it points cannot be checked.
LinkHealth CheckAddresses(const std::vector<std::string>& addresses,
                          const LinkCheckOptions& options);

// Whether the numeric address `ip` ("10.0.0.1", "fe80::1") is one of the
// private network's: loopback, RFC 1918, shared (100.64/10), link-local,
// "this network" (0/8), unique local (fc00::/7) or site-local IPv6, or an
// IPv4-mapped IPv6 form of one of these. Not a numeric address: false.
bool IsPrivateNetworkAddress(const std::string& ip);

// The cache file: $XDG_CACHE_HOME/sylvadex/links, or ~/.cache/sylvadex/links.
std::string LinkCachePath();

struct LinkCheckRun {
  LinkCheckOptions check;
  bool recheck = false;                        // ignore cached results
  std::int64_t cache_age_seconds = 24 * 3600;  // how long a result is used again
  std::string cache_path;                      // empty: LinkCachePath()
};

// The health of every address of `links`: cached results that are fresh
// enough, the rest checked now and stored in the cache, which is read and
// written through `fs`. A cache that cannot
// be read or written adds a warning naming it and the reason; the check goes
// on without it.
LinkHealth CheckShortcutLinks(FileSystem& fs, const std::vector<ShortcutLink>& links,
                              const LinkCheckRun& run, std::vector<std::string>& warnings);

}  // namespace sylvadex
