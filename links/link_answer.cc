#include "links/link_answer.h"

#include <utility>

#include "core/address.h"
#include "core/text.h"

namespace sylvadex {
namespace {

LinkVerdict Settle(LinkStatus status, std::string note) {
  LinkVerdict verdict;
  verdict.status = status;
  verdict.note = std::move(note);
  return verdict;
}

LinkVerdict Next(LinkVerdict::Next next) {
  LinkVerdict verdict;
  verdict.next = next;
  return verdict;
}

bool IsPermanentRedirect(long code) { return code == 301 || code == 308; }

// Busy or limiting the rate: the server says the same to a GET.
bool IsBusy(long code) { return code == 429 || code == 503; }

LinkVerdict Answered(const LinkAnswer& answer, const LinkCheckSoFar& so_far,
                     const LinkAnswerLimits& limits) {
  const long code = answer.code;
  const std::string code_text = std::to_string(code);
  if (answer.challenge) return Settle(LinkStatus::kUnverified, code_text);
  if (code >= 300 && code < 400 && !answer.location.empty()) {
    if (so_far.redirects >= limits.max_redirects) {
      return Settle(LinkStatus::kUnverified, "too many redirects");
    }
    LinkVerdict follow = Next(LinkVerdict::Next::kFollow);
    follow.follow = answer.location;
    follow.permanent = IsPermanentRedirect(code) && so_far.permanent_so_far;
    return follow;
  }
  if ((code >= 200 && code < 400) || (!answer.head && code == 416)) {
    return Settle(so_far.moved ? LinkStatus::kMoved : LinkStatus::kOk, code_text);
  }
  if (!so_far.retried && IsBusy(code) && answer.retry_after >= 0 &&
      std::chrono::seconds(answer.retry_after) <= limits.retry_after_limit) {
    LinkVerdict later = Next(LinkVerdict::Next::kRetryLater);
    later.wait = std::chrono::seconds(answer.retry_after);
    return later;
  }
  if (answer.head && !IsBusy(code)) return Next(LinkVerdict::Next::kRetryAsGet);
  if (code == 404 || code == 410) return Settle(LinkStatus::kDead, code_text);
  return Settle(LinkStatus::kUnverified, code_text);
}

}  // namespace

LinkVerdict ClassifyLinkAnswer(const LinkAnswer& answer, const LinkCheckSoFar& so_far,
                               const LinkAnswerLimits& limits) {
  if (answer.into_private) {
    return Settle(LinkStatus::kUnverified, "redirected to a private address");
  }
  switch (answer.transport) {
    case LinkTransport::kAnswered:
      return Answered(answer, so_far, limits);
    case LinkTransport::kNameNotResolved:
      // A resolver that did not answer proves nothing; only a name that
      // does not exist is dead.
      return Next(LinkVerdict::Next::kLookUpName);
    case LinkTransport::kNoSuchName:
      return Settle(LinkStatus::kDead, "no such host");
    case LinkTransport::kNameLookupFailed:
      return Settle(LinkStatus::kUnverified, "name lookup failed");
    case LinkTransport::kCouldNotConnect:
      return answer.connection_refused ? Settle(LinkStatus::kDead, "connection refused")
                                       : Settle(LinkStatus::kUnverified, "could not connect");
    case LinkTransport::kTimedOut:
      return Settle(LinkStatus::kUnverified, "timed out");
    case LinkTransport::kCertificate: {
      // A certificate for another name: the site is not at this address.
      const std::string lower = AsciiLower(answer.detail);
      if (lower.find("subject name") != std::string::npos ||
          lower.find("does not match") != std::string::npos) {
        return Settle(LinkStatus::kDead, "certificate name mismatch");
      }
      return Settle(LinkStatus::kUnverified, "certificate not trusted");
    }
    case LinkTransport::kBrokenAnswer:
      if (answer.head) return Next(LinkVerdict::Next::kRetryAsGet);
      return Settle(LinkStatus::kUnverified, answer.detail);
    case LinkTransport::kOther:
      return Settle(LinkStatus::kUnverified, answer.detail);
  }
  return Settle(LinkStatus::kUnverified, answer.detail);
}

std::optional<LinkVerdict> RedirectNotFollowed(std::string_view target) {
  const std::string scheme = AddressScheme(target);
  if (scheme.empty() || scheme == "http" || scheme == "https") return std::nullopt;
  return Settle(LinkStatus::kUnverified,
                scheme.size() <= 16
                    ? "redirected to a " + scheme + ": address"
                    : std::string("redirected to an address that is not a web one"));
}

}  // namespace sylvadex
