#pragma once

// How the link check reads one answer: from the HTTP status, the way a
// request failed, where a redirect points and how long the server asks to
// wait, what to do next (settle the link's status, follow a redirect, ask
// again) with no network in sight. link_checker.cc gathers the facts from
// libcurl and carries out the verdict.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "links/link_health.h"

namespace sylvadex {

// How a request ended, as far as the verdict needs.
enum class LinkTransport {
  kAnswered,          // an HTTP status came back
  kNameNotResolved,   // the host name did not resolve: a lookup by hand tells why
  kNoSuchName,        // that lookup: the name does not exist
  kNameLookupFailed,  // that lookup: the resolver did not answer
  kCouldNotConnect,   // see LinkAnswer::connection_refused
  kTimedOut,
  kCertificate,   // the certificate failed verification; LinkAnswer::detail says why
  kBrokenAnswer,  // nothing, or a broken answer: some servers mishandle HEAD
  kOther,         // any other failure; LinkAnswer::detail says it
};

// What one request of a link's check got.
struct LinkAnswer {
  LinkTransport transport = LinkTransport::kAnswered;
  long code = 0;                    // the HTTP status, when answered
  bool head = true;                 // the request was a HEAD, not the small ranged GET
  bool challenge = false;           // a bot challenge came with the answer
  std::string location;             // where a redirect points; empty when nowhere
  long long retry_after = -1;       // seconds the server asks to wait (Retry-After), or -1
  bool connection_refused = false;  // the connection failed: refused, not unreachable
  std::string detail;               // the transfer library's words for a failure
  // A redirect led from a public host into the private network: what
  // answers there is a machine near the checker, not what readers reach.
  bool into_private = false;
};

// Where the check of one address stands before this answer.
struct LinkCheckSoFar {
  int redirects = 0;             // followed so far
  bool permanent_so_far = true;  // every redirect so far was permanent
  bool moved = false;            // a permanent redirect gave the address to use now
  bool retried = false;          // a Retry-After was honoured already (only once is)
};

struct LinkAnswerLimits {
  int max_redirects = 10;
  std::chrono::milliseconds retry_after_limit{30000};  // longer waits are not made
};

// What to do after an answer.
struct LinkVerdict {
  enum class Next {
    kSettle,      // `status` and `note` are the link's result
    kFollow,      // a redirect: ask `follow` next
    kRetryLater,  // ask again after `wait`, once
    kRetryAsGet,  // the HEAD did not settle it: a small GET may
    kLookUpName,  // look the name up by hand: only a name that does not exist is dead
  };
  Next next = Next::kSettle;
  LinkStatus status = LinkStatus::kNotChecked;
  // The HTTP status ("404"), or a few words when none settles it ("timed out").
  std::string note;
  std::string follow;
  // The redirect is permanent, as every one before it: `follow` is the
  // address the link should point at now.
  bool permanent = false;
  std::chrono::seconds wait{0};

  bool operator==(const LinkVerdict&) const = default;
};

// The verdict on `answer`.
//
// A bot challenge or a redirect into the private network leaves the link
// unverified. A redirect is followed up to the limit, then the link is
// unverified. A success (2xx, a 3xx that points nowhere, 416 to the ranged
// GET) is ok, or moved when every redirect to it was permanent. 429 and 503
// with a Retry-After within the limit are asked again once after the wait;
// any other failure to a HEAD is asked again as a GET (servers that are busy
// or limiting say the same to a GET, and asking again would only add to the
// load). 404 and 410 are dead; other statuses unverified. Without an answer,
// a name that does not exist, a refused connection and a certificate for
// another name are dead; anything else (a time-out, an untrusted
// certificate, a resolver that did not answer) proves nothing and is
// unverified.
LinkVerdict ClassifyLinkAnswer(const LinkAnswer& answer, const LinkCheckSoFar& so_far,
                               const LinkAnswerLimits& limits);

// A redirect to an address that is not a web one (file:, data:,
// javascript:): the server answered, pointing where a check cannot follow
// (and a browser, for file: and javascript:, will not). Nothing is known of
// the page, which is not the same as its being gone: unverified, saying
// where it pointed. Nothing for an http or https address, or one without a
// scheme, which is followed.
std::optional<LinkVerdict> RedirectNotFollowed(std::string_view target);

// Whether the value of a header that web application firewalls send
// (cf-mitigated, x-amzn-waf-action) says the answer is a bot challenge.
bool IsChallengeHeaderValue(std::string_view value);

// The seconds a Retry-After header asks to wait, at `now` (seconds since
// 1970): its delay-seconds, or the time from now until its HTTP date (0 for
// a date gone by); -1 when it is neither.
long long RetryAfterSeconds(std::string_view value, long long now);

}  // namespace sylvadex
