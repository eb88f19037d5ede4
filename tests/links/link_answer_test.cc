// How the link check reads one answer, without a server: each row is what a
// request got and where the check stood, and the verdict expected.
#include "links/link_answer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace sylvadex {
namespace {

using Next = LinkVerdict::Next;

LinkAnswer Http(long code, bool head = true) {
  LinkAnswer answer;
  answer.code = code;
  answer.head = head;
  return answer;
}
LinkAnswer Redirect(long code, const std::string& location) {
  LinkAnswer answer = Http(code);
  answer.location = location;
  return answer;
}
LinkAnswer Busy(long code, long long retry_after, bool head = true) {
  LinkAnswer answer = Http(code, head);
  answer.retry_after = retry_after;
  return answer;
}
LinkAnswer Failed(LinkTransport transport, const std::string& detail = "", bool head = true) {
  LinkAnswer answer;
  answer.transport = transport;
  answer.detail = detail;
  answer.head = head;
  return answer;
}

LinkVerdict Settled(LinkStatus status, const std::string& note) {
  LinkVerdict verdict;
  verdict.status = status;
  verdict.note = note;
  return verdict;
}
LinkVerdict Then(Next next) {
  LinkVerdict verdict;
  verdict.next = next;
  return verdict;
}
LinkVerdict Follow(const std::string& target, bool permanent) {
  LinkVerdict verdict = Then(Next::kFollow);
  verdict.follow = target;
  verdict.permanent = permanent;
  return verdict;
}
LinkVerdict Wait(int seconds) {
  LinkVerdict verdict = Then(Next::kRetryLater);
  verdict.wait = std::chrono::seconds(seconds);
  return verdict;
}

std::string Describe(const LinkVerdict& verdict) {
  return "next " + std::to_string(static_cast<int>(verdict.next)) + ", " +
         std::string(LinkStatusName(verdict.status)) + " '" + verdict.note + "', follow '" +
         verdict.follow + "'" + (verdict.permanent ? " permanent" : "") + ", wait " +
         std::to_string(verdict.wait.count()) + "s";
}

struct Row {
  const char* name;
  LinkAnswer answer;
  LinkCheckSoFar so_far;
  LinkVerdict expected;
};

LinkCheckSoFar After(int redirects, bool permanent_so_far = true, bool moved = false) {
  LinkCheckSoFar so_far;
  so_far.redirects = redirects;
  so_far.permanent_so_far = permanent_so_far;
  so_far.moved = moved;
  return so_far;
}
LinkCheckSoFar Retried() {
  LinkCheckSoFar so_far;
  so_far.retried = true;
  return so_far;
}

TEST(LinkAnswer, EachAnswerGivesItsVerdict) {
  LinkAnswer challenged = Http(403);
  challenged.challenge = true;
  LinkAnswer challenged_ok = Http(200);
  challenged_ok.challenge = true;
  LinkAnswer into_private = Http(200);
  into_private.into_private = true;
  LinkAnswer refused = Failed(LinkTransport::kCouldNotConnect, "Failed to connect");
  refused.connection_refused = true;

  const std::vector<Row> rows = {
      {"200", Http(200), {}, Settled(LinkStatus::kOk, "200")},
      {"204", Http(204), {}, Settled(LinkStatus::kOk, "204")},
      {"a 3xx that points nowhere answered", Http(304), {}, Settled(LinkStatus::kOk, "304")},
      {"200 after a permanent redirect", Http(200), After(1, true, true),
       Settled(LinkStatus::kMoved, "200")},
      {"200 after a temporary redirect", Http(200), After(1, false, false),
       Settled(LinkStatus::kOk, "200")},
      // A permanent redirect, then a temporary one: the permanent one's
      // address is still the one to use.
      {"200 after a permanent then a temporary redirect", Http(200), After(2, false, true),
       Settled(LinkStatus::kMoved, "200")},

      {"301 is followed, permanent",
       Redirect(301, "https://b.example/"),
       {},
       Follow("https://b.example/", true)},
      {"308 is followed, permanent", Redirect(308, "/new"), {}, Follow("/new", true)},
      {"302 is followed, temporary", Redirect(302, "/tmp"), {}, Follow("/tmp", false)},
      {"307 is followed, temporary", Redirect(307, "/tmp"), {}, Follow("/tmp", false)},
      {"301 after a temporary redirect is not permanent", Redirect(301, "/c"), After(1, false),
       Follow("/c", false)},
      {"the tenth redirect is followed", Redirect(302, "/x"), After(9), Follow("/x", false)},
      {"the eleventh is not", Redirect(302, "/x"), After(10),
       Settled(LinkStatus::kUnverified, "too many redirects")},

      {"404 to a HEAD is asked again as a GET", Http(404), {}, Then(Next::kRetryAsGet)},
      {"405 to a HEAD is asked again as a GET", Http(405), {}, Then(Next::kRetryAsGet)},
      {"500 to a HEAD is asked again as a GET", Http(500), {}, Then(Next::kRetryAsGet)},
      {"404 to the GET", Http(404, false), {}, Settled(LinkStatus::kDead, "404")},
      {"410 to the GET", Http(410, false), {}, Settled(LinkStatus::kDead, "410")},
      {"401 to the GET", Http(401, false), {}, Settled(LinkStatus::kUnverified, "401")},
      {"403 to the GET", Http(403, false), {}, Settled(LinkStatus::kUnverified, "403")},
      {"500 to the GET", Http(500, false), {}, Settled(LinkStatus::kUnverified, "500")},
      {"416 to the ranged GET: the page is there",
       Http(416, false),
       {},
       Settled(LinkStatus::kOk, "416")},
      {"416 to a HEAD is asked again as a GET", Http(416), {}, Then(Next::kRetryAsGet)},

      {"429 with Retry-After waits", Busy(429, 5), {}, Wait(5)},
      {"503 with Retry-After waits", Busy(503, 0), {}, Wait(0)},
      {"a wait up to the limit is made", Busy(503, 30), {}, Wait(30)},
      {"a longer wait is not made", Busy(503, 31), {}, Settled(LinkStatus::kUnverified, "503")},
      {"429 without Retry-After: no GET either",
       Http(429),
       {},
       Settled(LinkStatus::kUnverified, "429")},
      {"503 a second time is not waited for", Busy(503, 1), Retried(),
       Settled(LinkStatus::kUnverified, "503")},
      {"Retry-After on another status is no reason to wait",
       Busy(500, 1, false),
       {},
       Settled(LinkStatus::kUnverified, "500")},

      {"a bot challenge", challenged, {}, Settled(LinkStatus::kUnverified, "403")},
      {"a bot challenge with 200", challenged_ok, {}, Settled(LinkStatus::kUnverified, "200")},
      {"redirected into the private network", into_private, After(1),
       Settled(LinkStatus::kUnverified, "redirected to a private address")},

      {"a name that did not resolve is looked up by hand",
       Failed(LinkTransport::kNameNotResolved),
       {},
       Then(Next::kLookUpName)},
      {"no such name",
       Failed(LinkTransport::kNoSuchName),
       {},
       Settled(LinkStatus::kDead, "no such host")},
      {"a resolver that did not answer",
       Failed(LinkTransport::kNameLookupFailed),
       {},
       Settled(LinkStatus::kUnverified, "name lookup failed")},
      {"a refused connection", refused, {}, Settled(LinkStatus::kDead, "connection refused")},
      {"an unreachable host",
       Failed(LinkTransport::kCouldNotConnect, "No route to host"),
       {},
       Settled(LinkStatus::kUnverified, "could not connect")},
      {"a time-out",
       Failed(LinkTransport::kTimedOut, "Operation timed out"),
       {},
       Settled(LinkStatus::kUnverified, "timed out")},
      {"a certificate for another name",
       Failed(LinkTransport::kCertificate,
              "SSL: no alternative certificate subject name matches target host name"),
       {},
       Settled(LinkStatus::kDead, "certificate name mismatch")},
      {"a certificate whose name does not match",
       Failed(LinkTransport::kCertificate, "Certificate Does Not Match the host"),
       {},
       Settled(LinkStatus::kDead, "certificate name mismatch")},
      {"an untrusted certificate",
       Failed(LinkTransport::kCertificate, "SSL certificate problem: self-signed certificate"),
       {},
       Settled(LinkStatus::kUnverified, "certificate not trusted")},
      {"nothing back to a HEAD is asked again as a GET",
       Failed(LinkTransport::kBrokenAnswer, "Empty reply from server"),
       {},
       Then(Next::kRetryAsGet)},
      {"nothing back to the GET",
       Failed(LinkTransport::kBrokenAnswer, "Empty reply from server", false),
       {},
       Settled(LinkStatus::kUnverified, "Empty reply from server")},
      {"any other failure, in the library's words",
       Failed(LinkTransport::kOther, "Unsupported protocol"),
       {},
       Settled(LinkStatus::kUnverified, "Unsupported protocol")},
  };
  const LinkAnswerLimits limits;
  for (const Row& row : rows) {
    const LinkVerdict verdict = ClassifyLinkAnswer(row.answer, row.so_far, limits);
    EXPECT_EQ(verdict, row.expected)
        << row.name << ": got " << Describe(verdict) << ", expected " << Describe(row.expected);
  }
}

TEST(LinkAnswer, LimitsComeFromTheOptions) {
  LinkAnswerLimits limits;
  limits.max_redirects = 2;
  limits.retry_after_limit = std::chrono::milliseconds(4500);
  EXPECT_EQ(ClassifyLinkAnswer(Redirect(302, "/x"), After(2), limits),
            Settled(LinkStatus::kUnverified, "too many redirects"));
  EXPECT_EQ(ClassifyLinkAnswer(Redirect(302, "/x"), After(1), limits), Follow("/x", false));
  EXPECT_EQ(ClassifyLinkAnswer(Busy(429, 4), {}, limits), Wait(4));
  EXPECT_EQ(ClassifyLinkAnswer(Busy(429, 5), {}, limits), Settled(LinkStatus::kUnverified, "429"));
}

TEST(LinkAnswer, RedirectsToAddressesThatAreNotWebOnesAreNotFollowed) {
  struct Case {
    const char* target;
    const char* note;  // null: followed
  };
  const std::string long_scheme(17, 'x');
  const std::string long_target = long_scheme + ":y";
  const std::string sixteen = std::string(16, 'x') + ":y";
  const std::vector<Case> cases = {
      {"https://b.example/", nullptr},
      {"HTTP://b.example/", nullptr},
      {"/relative", nullptr},
      {"other-page.html", nullptr},
      {"file:///etc/passwd", "redirected to a file: address"},
      {" JavaScript:alert(1)", "redirected to a javascript: address"},
      {"data:text/html,hi", "redirected to a data: address"},
      {"ftp://files.example/a", "redirected to a ftp: address"},
      {sixteen.c_str(), "redirected to a xxxxxxxxxxxxxxxx: address"},
      {long_target.c_str(), "redirected to an address that is not a web one"},
  };
  for (const Case& c : cases) {
    const std::optional<LinkVerdict> verdict = RedirectNotFollowed(c.target);
    if (c.note == nullptr) {
      EXPECT_FALSE(verdict.has_value()) << c.target;
    } else {
      ASSERT_TRUE(verdict.has_value()) << c.target;
      EXPECT_EQ(*verdict, Settled(LinkStatus::kUnverified, c.note)) << c.target;
    }
  }
}

// The Retry-After header as a transport without libcurl reads it: seconds,
// or an HTTP date counted from now.
TEST(LinkAnswer, RetryAfterIsSecondsOrTheTimeUntilAnHttpDate) {
  // 1994-11-06 08:49:37 UTC.
  constexpr long long kNow = 784111777;
  const struct {
    const char* value;
    long long seconds;
  } cases[] = {
      {"0", 0},
      {"120", 120},
      {"  7\t", 7},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 0},
      {"Sun, 06 Nov 1994 08:50:37 GMT", 60},
      {"06 Nov 1994 09:49:37 GMT", 3600},
      {"Mon, 07 Nov 1994 08:49:37 GMT", 86400},
      // Across a month and a leap day.
      {"Wed, 01 Mar 1995 00:00:00 GMT", 9904223},
      {"Thu, 29 Feb 1996 08:49:37 GMT", 41472000},
      {"Sat, 05 Nov 1994 08:49:37 GMT", 0},  // gone by
      {"99999999999999999", 999999999999LL},
      {"", -1},
      {"-5", -1},
      {"1.5", -1},
      {"soon", -1},
      {"Sun, 06 Nov 1994 08:49:37 CET", -1},
      {"Sun, 06 Foo 1994 08:49:37 GMT", -1},
      {"Sun, 06 Nov 1994 24:49:37 GMT", -1},
      {"Sun, 6 Nov 1994 08:49:37 GMT", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RetryAfterSeconds(c.value, kNow), c.seconds) << "'" << c.value << "'";
  }
}

TEST(LinkAnswer, AChallengeHeaderSaysChallengeOrCaptchaInAnyCase) {
  const struct {
    const char* value;
    bool challenge;
  } cases[] = {
      {"challenge", true}, {"Managed-Challenge", true},
      {"CAPTCHA", true},   {"block", false},
      {"", false},         {"allow", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsChallengeHeaderValue(c.value), c.challenge) << "'" << c.value << "'";
  }
}

}  // namespace
}  // namespace sylvadex
