#include "links/link_answer.h"

#include <algorithm>
#include <array>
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

// Days from 1970-01-01 to the civil date (proleptic Gregorian calendar).
long long DaysFromCivil(long long year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long year_of_era = year - era * 400;
  const long long day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const long long day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// Reads `count` digits at `at`, moving past them; false when they are not there.
bool ReadNumber(std::string_view text, std::size_t& at, std::size_t count, long long& number) {
  if (at + count > text.size()) return false;
  number = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  at += count;
  return true;
}

bool Expect(std::string_view text, std::size_t& at, std::string_view what) {
  if (text.substr(at, what.size()) != what) return false;
  at += what.size();
  return true;
}

// An HTTP date, "Sun, 06 Nov 1994 08:49:37 GMT" (the weekday may be left
// out), as seconds since 1970; nothing when the text is not one.
std::optional<long long> HttpDateSeconds(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::size_t at = 0;
  if (const std::size_t comma = text.find(','); comma != std::string_view::npos) {
    at = comma + 1;
    while (at < text.size() && text[at] == ' ') ++at;
  }
  long long day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!ReadNumber(text, at, 2, day) || !Expect(text, at, " ")) return std::nullopt;
  unsigned month = 0;
  while (month < kMonths.size() && text.substr(at, 3) != kMonths[month]) ++month;
  if (month == kMonths.size()) return std::nullopt;
  at += 3;
  if (!Expect(text, at, " ") || !ReadNumber(text, at, 4, year) || !Expect(text, at, " ") ||
      !ReadNumber(text, at, 2, hour) || !Expect(text, at, ":") ||
      !ReadNumber(text, at, 2, minute) || !Expect(text, at, ":") ||
      !ReadNumber(text, at, 2, second) || !Expect(text, at, " GMT") || at != text.size()) {
    return std::nullopt;
  }
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  return DaysFromCivil(year, month + 1, static_cast<unsigned>(day)) * 86400 + hour * 3600 +
         minute * 60 + second;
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

namespace sylvadex {

bool IsChallengeHeaderValue(std::string_view value) {
  const std::string lower = AsciiLower(value);
  return lower.find("challenge") != std::string::npos || lower.find("captcha") != std::string::npos;
}

long long RetryAfterSeconds(std::string_view value, long long now) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.empty()) return -1;
  if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // A delay beyond any limit is as good as forever; it is not read further.
    if (value.size() > 12) return 999999999999LL;
    long long seconds = 0;
    for (const char c : value) seconds = seconds * 10 + (c - '0');
    return seconds;
  }
  const std::optional<long long> date = HttpDateSeconds(value);
  if (!date) return -1;
  return *date > now ? *date - now : 0;
}

}  // namespace sylvadex
