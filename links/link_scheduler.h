#pragma once

// The link check without its transport: which request goes out next (few to
// one host at a time, spaced apart, few overall), how each answer moves the
// check of its address on (links/link_answer: settle, follow a redirect,
// retry after Retry-After, retry as a GET, look the name up by hand), and
// when a redirect has led from a public host into the private network. A
// LinkRequester makes the requests: libcurl's on Linux, WinHTTP's on Windows.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "links/link_answer.h"
#include "links/link_checker.h"

namespace sylvadex {

// One request of a check.
struct LinkRequest {
  std::string url;   // as LinkRequester::Normalise gave it
  std::string host;  // its host name, in lower case
  bool head = true;  // a HEAD; otherwise the small ranged GET
  // A redirect from a public host: a connection to a private address (see
  // IsPrivateAddress) must not be opened. The requester says it refused in
  // LinkReply::refused_private.
  bool refuse_private = false;
};

// What came of one request.
struct LinkReply {
  // The answer's facts; `head` and `into_private` are the scheduler's.
  // `location` is absolute, resolved against the request's address.
  LinkAnswer answer;
  std::string peer;              // the numeric address connected to; empty if none
  bool refused_private = false;  // no connection was opened: the address was private
};

// Makes the requests of a check. One requester serves one check run; the
// scheduler calls it from one thread.
class LinkRequester {
 public:
  virtual ~LinkRequester() = default;

  // An http or https address (the scheduler gives no other) in the form
  // requests send it (spaces and other bytes a browser would encode
  // percent-encoded) and its host name in lower case; false when it cannot
  // be read as one.
  virtual bool Normalise(const std::string& address, std::string& url, std::string& host) = 0;

  // Starts the request `request` of check `id`; its reply comes from Wait.
  // Each check has at most one request running at a time.
  virtual void Start(std::size_t id, const LinkRequest& request) = 0;

  // Waits at most `wait` for requests to end, and gives the replies of
  // those that have, with their checks' ids.
  struct Ended {
    std::size_t id;
    LinkReply reply;
  };
  virtual std::vector<Ended> Wait(std::chrono::milliseconds wait) = 0;

  // The check `id` is settled: whatever was kept for it (a handle, its
  // cookies) can go.
  virtual void Forget(std::size_t id) = 0;

  // The check is cancelled: every running request is dropped without a reply.
  virtual void DropAll() = 0;
};

// Checks each distinct web address once through `requester`, as
// CheckAddresses describes.
LinkHealth RunLinkChecks(const std::vector<std::string>& addresses, const LinkCheckOptions& options,
                         LinkRequester& requester);

// The requester of this build (link_checker_curl.cc or
// link_checker_winhttp.cc).
std::unique_ptr<LinkRequester> MakeLinkRequester(const LinkCheckOptions& options);

// IsPrivateNetworkAddress, but for the addresses the options take for public.
bool IsPrivateAddress(const std::string& ip, const LinkCheckOptions& options);

// Names under "invalid" never resolve; no lookup is made for them.
bool IsReservedInvalid(const std::string& host);

// The User-Agent every request sends: a browser's, saying it is the link check.
extern const char* const kLinkCheckUserAgent;

// The part of a body read before a GET is cut short: enough for any server
// that ignores the range to have sent its status and headers.
constexpr std::size_t kLinkCheckBodyLimit = 64 * 1024;

}  // namespace sylvadex
