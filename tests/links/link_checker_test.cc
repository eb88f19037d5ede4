// The link checker against a web server on loopback (web_server.py): what
// each kind of answer comes out as, and how politely the servers are asked.
#include "links/link_checker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "links/link_cache.h"
#include "os/posix/posix_file_system.h"
#include "tests/core/temp_folder.h"
#include "tests/links/web_server.h"
#include "tests/publish/servers.h"

namespace sylvadex {
namespace {

// The link cache is read and written through the host's file system.
PosixFileSystem cache_fs;

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::LoggedRequest;
using testing::RedirectPath;
using testing::ResultFor;
using testing::ServerLog;
using ::testing::StartsWith;
using testing::TempFolder;
using testing::WebServer;

// The server answers on 127.0.0.1 .. 127.0.0.12; the checks use 2 .. 11, ten
// hosts, and each host's limits are kept apart by its address.
constexpr int kServerHosts = 12;
constexpr int kFirstHost = 2;
constexpr int kHosts = 10;

std::string Host(int n) { return "127.0.0." + std::to_string(n); }

// Seconds since 1970, on the clock the server's log uses.
double Now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One server for the whole program: making its certificates and starting it
// takes longer than most cases.
class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<TempFolder>();
    server_ = std::make_unique<WebServer>(kServerHosts, folder_->path() + "/tls");
  }
  void TearDown() override {
    server_.reset();
    folder_.reset();
  }
  static WebServer* server() { return server_.get(); }

 private:
  static inline std::unique_ptr<TempFolder> folder_;
  static inline std::unique_ptr<WebServer> server_;
};

[[maybe_unused]] const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

class LinkCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = ServerEnvironment::server();
    ASSERT_TRUE(server_ != nullptr && server_->started()) << "web_server.py did not start";
    ASSERT_TRUE(server_->Reset());
  }

  // Short time-outs keep the cases that get no answer quick; the limits on
  // requests at once and their spacing stay as they are by default.
  LinkCheckOptions QuickOptions() const {
    LinkCheckOptions options;
    options.connect_timeout = 1000ms;
    options.request_timeout = 1000ms;
    options.retry_after_limit = 5000ms;
    options.ca_file = server_->ca_file();
    return options;
  }

  ServerLog Log() const {
    ServerLog log = server_->Log();
    EXPECT_TRUE(log.read) << "the server's control port did not answer";
    return log;
  }

  WebServer* server_ = nullptr;
};

TEST(LinkHealthTest, OnlyHttpAndHttpsAreWebAddresses) {
  struct Case {
    const char* address;
    bool web;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"http://example.org/", true},
           {"https://example.org/a?b#c", true},
           {"HTTPS://EXAMPLE.ORG/", true},
           {"  \thttp://example.org/", true},
           {"ftp://example.org/", false},
           {"httpx://example.org/", false},
           {"mailto:ann@example.org", false},
           {"file:///etc/hostname", false},
           {"javascript:alert(1)", false},
           {"example.org/http://", false},
           {"//example.org/", false},
           {"", false},
       }) {
    EXPECT_EQ(IsWebAddress(c.address), c.web) << "'" << c.address << "'";
  }
}

TEST(PrivateNetworkTest, TellsPrivateAddressesFromPublicOnesAtEachRangesEdges) {
  struct Case {
    const char* ip;
    bool is_private;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"127.0.0.1", true},
           {"127.255.255.254", true},
           {"128.0.0.1", false},
           {"0.0.0.0", true},
           {"1.1.1.1", false},
           {"9.255.255.255", false},
           {"10.0.0.0", true},
           {"10.255.255.255", true},
           {"11.0.0.0", false},
           {"172.15.255.255", false},
           {"172.16.0.0", true},
           {"172.31.255.255", true},
           {"172.32.0.0", false},
           {"192.167.255.255", false},
           {"192.168.0.1", true},
           {"192.169.0.0", false},
           {"169.254.169.254", true},
           {"169.255.0.1", false},
           {"100.63.255.255", false},
           {"100.64.0.0", true},
           {"100.127.255.255", true},
           {"100.128.0.0", false},
           {"8.8.8.8", false},
           {"::1", true},
           {"::", true},
           {"::2", false},
           {"fe80::1", true},
           {"febf::1", true},
           {"fec0::1", true},
           {"fe7f::1", false},
           {"fc00::1", true},
           {"fdff::1", true},
           {"fbff::1", false},
           {"fe00::1", false},
           {"2001:db8::1", false},
           {"2606:4700::1111", false},
           {"::ffff:192.168.1.1", true},
           {"::ffff:127.0.0.1", true},
           {"::ffff:8.8.8.8", false},
           {"localhost", false},
           {"", false},
           {"10.0.0", false},
       }) {
    EXPECT_EQ(IsPrivateNetworkAddress(c.ip), c.is_private) << c.ip;
  }
}

// What one kind of answer comes out as.
struct AnswerCase {
  const char* path;
  LinkStatus status;
  const char* code;        // exactly; nullptr: any text but an empty one
  const char* final_path;  // the final address, on the same host and port;
                           // "": none; nullptr: not compared
};

constexpr LinkStatus kOk = LinkStatus::kOk;
constexpr LinkStatus kMoved = LinkStatus::kMoved;
constexpr LinkStatus kDead = LinkStatus::kDead;
constexpr LinkStatus kUnverified = LinkStatus::kUnverified;

const AnswerCase kAnswers[] = {
    {"/ok/alone", kOk, "200", ""},
    // A chain that starts with permanent redirects is moved, to where the
    // last of those leading permanent redirects points.
    {"/moved", kMoved, "200", "/ok"},                // 301, 301, 200
    {"/permanent", kMoved, "200", "/ok"},            // 308, 200
    {"/moved-then-found", kMoved, "200", "/found"},  // 301, 302, 200
    // Temporary redirects leave the link as it is; the final address says
    // where they ended.
    {"/found", kOk, "200", "/ok"},                     // 302
    {"/see-other", kOk, "200", "/ok"},                 // 303
    {"/temporary", kOk, "200", "/ok"},                 // 307
    {"/found-then-moved", kOk, "200", "/ok"},          // 302, 301, 200
    {"/redirects/10", kOk, "200", "/redirects/0"},     // ten redirects are allowed
    {"/redirects/11", kUnverified, nullptr, nullptr},  // eleven are too many
    {"/not-found", kDead, "404", ""},
    {"/gone", kDead, "410", ""},
    {"/unauthorized", kUnverified, "401", ""},
    {"/forbidden", kUnverified, "403", ""},
    {"/server-error", kUnverified, "500", ""},
    {"/unavailable", kUnverified, "503", ""},
    {"/too-many", kUnverified, "429", ""},
    // A bot challenge says nothing about the page, whatever its code.
    {"/challenge", kUnverified, "403", ""},
    {"/challenge-ok", kUnverified, "200", ""},
    {"/head-refused", kOk, "200", ""},
    // A GET is cut short once it has its answer, however much the server sends.
    {"/head-refused-large", kOk, "200", ""},
    // Only a GET's 404 makes a link dead: some servers answer HEAD wrongly.
    {"/head-missing", kOk, "200", ""},
};

class AnswerTest : public LinkCheckerTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(AnswerTest, EachAnswerComesOutAsItsStatusCodeAndFinalAddress) {
  const std::string scheme = GetParam();
  const int port = server_->PortFor(scheme);
  ASSERT_GT(port, 0);
  std::vector<std::string> addresses;
  for (std::size_t i = 0; i < std::size(kAnswers); ++i) {
    addresses.push_back(
        server_->Address(scheme, kFirstHost + static_cast<int>(i) % kHosts, kAnswers[i].path));
  }
  addresses.push_back(addresses.front());  // a second copy is not checked again

  LinkCheckOptions options = QuickOptions();
  std::size_t last_done = 0, last_total = 0;
  options.progress = [&](std::size_t done, std::size_t total) {
    last_done = done;
    last_total = total;
  };
  const LinkHealth health = CheckAddresses(addresses, options);
  const ServerLog log = Log();

  for (std::size_t i = 0; i < std::size(kAnswers); ++i) {
    const AnswerCase& expected = kAnswers[i];
    const int host = kFirstHost + static_cast<int>(i) % kHosts;
    SCOPED_TRACE(addresses[i]);
    const LinkResult& result = ResultFor(health, addresses[i]);
    EXPECT_EQ(LinkStatusName(result.status), LinkStatusName(expected.status));
    if (expected.code != nullptr) {
      EXPECT_EQ(result.code, expected.code);
    } else {
      EXPECT_NE(result.code, "");
    }
    if (expected.final_path != nullptr) {
      EXPECT_EQ(result.final_address, *expected.final_path == '\0'
                                          ? std::string()
                                          : server_->Address(scheme, host, expected.final_path));
    }
    // HEAD first, always.
    const std::vector<LoggedRequest> requests = log.For(Host(host), port, expected.path);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().method, "HEAD");
  }
  // One HEAD settles a page that is there, and the second copy of its
  // address is not asked for.
  EXPECT_EQ(log.For(Host(kFirstHost), port, "/ok/alone").size(), 1u);
  for (const LoggedRequest& request : log.requests) {
    EXPECT_THAT(request.user_agent, StartsWith("Mozilla/5.0")) << request.path;
    EXPECT_THAT(request.user_agent, HasSubstr("Sylvadex")) << request.path;
  }
  EXPECT_EQ(last_total, std::size(kAnswers));
  EXPECT_EQ(last_done, last_total);
}

INSTANTIATE_TEST_SUITE_P(Schemes, AnswerTest, ::testing::Values("http", "https"),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                           return param_info.param;
                         });

TEST_F(LinkCheckerTest, OtherAddressesAreNotCheckedAndWebOnesInAnyCaseAre) {
  const std::string port = std::to_string(server_->http_port());
  // Each of these points at the web server's own port where it could: a
  // visit would show in its log.
  const std::vector<std::string> others = {
      "ftp://127.0.0.2:" + port + "/ok/other",
      "127.0.0.2:" + port + "/ok/other",
      "//127.0.0.2:" + port + "/ok/other",
      "mailto:ann@example.org",
      "file:///etc/hostname",
      "javascript:alert(1)",
      "",
  };
  const std::vector<std::string> web = {
      " HTTP://127.0.0.2:" + port + "/ok/upper",
      "Https://127.0.0.3:" + std::to_string(server_->https_port()) + "/ok/upper",
  };
  std::vector<std::string> addresses = others;
  addresses.insert(addresses.end(), web.begin(), web.end());

  const LinkHealth health = CheckAddresses(addresses, QuickOptions());
  for (const std::string& address : others) {
    EXPECT_EQ(health.count(address), 1u) << "'" << address << "'";
    EXPECT_EQ(ResultFor(health, address).status, LinkStatus::kNotChecked) << "'" << address << "'";
  }
  for (const std::string& address : web) {
    EXPECT_EQ(LinkStatusName(ResultFor(health, address).status), "ok") << address;
    EXPECT_EQ(ResultFor(health, address).code, "200") << address;
  }
  const ServerLog log = Log();
  for (const LoggedRequest& request : log.requests) {
    EXPECT_EQ(request.path, "/ok/upper") << request.method << " " << request.path;
  }
  EXPECT_EQ(log.For("127.0.0.2", server_->http_port(), "/ok/upper").size(), 1u);
  EXPECT_EQ(log.For("127.0.0.3", server_->https_port(), "/ok/upper").size(), 1u);
}

TEST_F(LinkCheckerTest, ARedirectFromAPublicHostIntoThePrivateNetworkIsUnverified) {
  // The server is on loopback only: 127.0.0.2 and .4 stand for hosts on the
  // internet, the others are what they are, private.
  LinkCheckOptions options = QuickOptions();
  options.taken_as_public = {Host(2), Host(4)};
  struct Case {
    std::string address;
    LinkStatus status;
    std::string code;
    std::string final_address;
  };
  for (const std::string scheme : {"http", "https"}) {
    SCOPED_TRACE(scheme);
    ASSERT_TRUE(server_->Reset());
    const std::string into_private = server_->Address(scheme, 3, "/ok/private");
    const std::string to_localhost =
        scheme + "://localhost:" + std::to_string(server_->PortFor(scheme)) + "/ok/localhost";
    const std::string public_page = server_->Address(scheme, 4, "/ok/public");
    const std::string intranet_page = server_->Address(scheme, 6, "/ok/intranet");
    const std::vector<Case> cases = {
        {server_->Address(scheme, 2, RedirectPath(1, into_private)), kUnverified,
         "redirected to a private address", into_private},
        {server_->Address(scheme, 2, RedirectPath(2, to_localhost)), kUnverified,
         "redirected to a private address", to_localhost},
        // Public to public is followed as before.
        {server_->Address(scheme, 2, RedirectPath(3, public_page)), kOk, "200", public_page},
        // A link into the user's own network is checked as any other, and so
        // are its redirects within it.
        {server_->Address(scheme, 5, RedirectPath(4, intranet_page)), kOk, "200", intranet_page},
        {server_->Address(scheme, 5, "/found"), kOk, "200", server_->Address(scheme, 5, "/ok")},
    };
    std::vector<std::string> addresses;
    for (const Case& c : cases) addresses.push_back(c.address);
    const LinkHealth health = CheckAddresses(addresses, options);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.address);
      const LinkResult& result = ResultFor(health, c.address);
      EXPECT_EQ(LinkStatusName(result.status), LinkStatusName(c.status));
      EXPECT_EQ(result.code, c.code);
      EXPECT_EQ(result.final_address, c.final_address);
    }
    // No request reached the private hosts it was sent to from a public one.
    const ServerLog log = Log();
    for (const LoggedRequest& request : log.requests) {
      EXPECT_NE(request.path, "/ok/private") << log.Describe();
      EXPECT_NE(request.path, "/ok/localhost") << log.Describe();
    }
    EXPECT_EQ(log.For(Host(4), server_->PortFor(scheme), "/ok/public").size(), 1u);
    EXPECT_EQ(log.For(Host(6), server_->PortFor(scheme), "/ok/intranet").size(), 1u);
  }
}

TEST_F(LinkCheckerTest, ARedirectToAnAddressThatIsNotAWebOneIsUnverified) {
  const struct {
    const char* target;
    const char* code;
    const char* final_address;  // as libcurl resolved the redirect
  } cases[] = {
      {"file:///etc/hostname", "redirected to a file: address", "file:///etc/hostname"},
      {"javascript:alert(1)", "redirected to a javascript: address", "javascript:alert(1)"},
      {"data:text/html,<p>hello</p>", "redirected to a data: address",
       "data:text/html,<p>hello</p>"},
      {"FTP://127.0.0.2/ok", "redirected to a ftp: address", "ftp://127.0.0.2/ok"},
  };
  std::vector<std::string> addresses;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    addresses.push_back(
        server_->Address("http", 2 + static_cast<int>(i), RedirectPath(5, cases[i].target)));
  }
  const LinkHealth health = CheckAddresses(addresses, QuickOptions());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].target);
    const LinkResult& result = ResultFor(health, addresses[i]);
    EXPECT_EQ(LinkStatusName(result.status), "unverified");
    EXPECT_EQ(result.code, cases[i].code);
    EXPECT_EQ(result.final_address, cases[i].final_address);
  }
}

TEST_F(LinkCheckerTest, NoConnectionNoHostAndAnotherNamesCertificateAreDead) {
  const std::vector<std::string> addresses = {
      "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/ok",
      "http://nothing.invalid/",
      "https://127.0.0.2:" + std::to_string(server_->wrong_name_port()) + "/ok",
  };
  const auto start = std::chrono::steady_clock::now();
  const LinkHealth health = CheckAddresses(addresses, QuickOptions());
  EXPECT_LT(SecondsSince(start), 5.0);
  std::vector<std::string> codes;
  for (const std::string& address : addresses) {
    const LinkResult& result = ResultFor(health, address);
    EXPECT_EQ(LinkStatusName(result.status), "dead") << address << ": " << result.code;
    EXPECT_NE(result.code, "") << address;
    codes.push_back(result.code);
  }
  // The few words say which failure it was.
  EXPECT_NE(codes[0], codes[1]);
  EXPECT_NE(codes[0], codes[2]);
  EXPECT_NE(codes[1], codes[2]);
  // The certificate was refused before any request was sent.
  const ServerLog log = Log();
  EXPECT_TRUE(log.requests.empty()) << log.Describe();
}

TEST_F(LinkCheckerTest, ARefusedHeadFallsBackToOneRangedGetAndATimeOutSettlesIt) {
  const std::string refused = server_->Address("http", 2, "/head-refused");
  const std::string never = server_->Address("https", 3, "/never");
  const auto start = std::chrono::steady_clock::now();
  const LinkHealth health = CheckAddresses({refused, never}, QuickOptions());
  // One time-out of a second: a server that does not answer a HEAD is not
  // kept waiting on a GET as well.
  EXPECT_LT(SecondsSince(start), 2.5);

  EXPECT_EQ(LinkStatusName(ResultFor(health, refused).status), "ok");
  EXPECT_EQ(ResultFor(health, refused).code, "200");
  EXPECT_EQ(LinkStatusName(ResultFor(health, never).status), "unverified");
  EXPECT_EQ(ResultFor(health, never).code, "timed out");

  const ServerLog log = Log();
  const std::vector<LoggedRequest> head_refused =
      log.For(Host(2), server_->http_port(), "/head-refused");
  ASSERT_EQ(head_refused.size(), 2u);
  EXPECT_EQ(head_refused[0].method, "HEAD");
  EXPECT_FALSE(head_refused[0].range.has_value());
  EXPECT_EQ(head_refused[0].status, 405);
  EXPECT_EQ(head_refused[1].method, "GET");
  ASSERT_TRUE(head_refused[1].range.has_value());
  EXPECT_THAT(*head_refused[1].range, StartsWith("bytes="));

  const std::vector<LoggedRequest> unanswered = log.For(Host(3), server_->https_port(), "/never");
  ASSERT_EQ(unanswered.size(), 1u);
  EXPECT_EQ(unanswered[0].method, "HEAD");
}

TEST_F(LinkCheckerTest, RequestsAtOnceAndTheSpacingOfTheirStartsStayWithinTheLimits) {
  // Six slow pages on each of ten hosts: enough to want more than two at
  // once on a host and more than sixteen overall.
  std::vector<std::string> addresses;
  for (int i = 0; i < 6; ++i) {
    for (int host = kFirstHost; host < kFirstHost + kHosts; ++host) {
      addresses.push_back(server_->Address("http", host, "/slow/400/" + std::to_string(i)));
    }
  }
  const LinkCheckOptions options = QuickOptions();
  ASSERT_EQ(options.per_host, 2);
  ASSERT_EQ(options.total, 16);
  ASSERT_EQ(options.host_spacing, 100ms);
  const LinkHealth health = CheckAddresses(addresses, options);
  for (const std::string& address : addresses) {
    EXPECT_EQ(LinkStatusName(ResultFor(health, address).status), "ok") << address;
  }

  const ServerLog log = Log();
  ASSERT_EQ(log.requests.size(), addresses.size());  // one HEAD each
  int busiest_host = 0;
  for (int host = kFirstHost; host < kFirstHost + kHosts; ++host) {
    SCOPED_TRACE(Host(host));
    const int at_once = log.max_in_flight.count(Host(host)) ? log.max_in_flight.at(Host(host)) : 0;
    EXPECT_LE(at_once, options.per_host);
    busiest_host = std::max(busiest_host, at_once);
    std::vector<double> starts;
    for (const LoggedRequest& request : log.requests) {
      if (request.host == Host(host)) starts.push_back(request.start);
    }
    std::sort(starts.begin(), starts.end());
    // Starts are taken as the server reads the request, a few milliseconds
    // after the checker sent it; the allowance covers that, not a checker
    // that ignores the spacing.
    for (std::size_t i = 1; i < starts.size(); ++i) {
      EXPECT_GE(starts[i] - starts[i - 1], 0.07) << "request " << i;
    }
  }
  EXPECT_LE(log.max_total, options.total);
  // And the limits are used: hosts are checked side by side, two at a time.
  EXPECT_EQ(busiest_host, options.per_host);
  EXPECT_GE(log.max_total, kHosts);
}

TEST_F(LinkCheckerTest, RetryAfterIsWaitedForUpToTheLimitAndThenAskedOnceMore) {
  const std::string once = server_->Address("http", 2, "/too-many-once");
  const std::string unavailable_once = server_->Address("https", 3, "/unavailable-once");
  const std::string always = server_->Address("http", 4, "/too-many");
  const std::string too_long = server_->Address("http", 5, "/too-many-long");  // an hour
  LinkCheckOptions options = QuickOptions();
  options.retry_after_limit = 5000ms;
  const auto start = std::chrono::steady_clock::now();
  const LinkHealth health = CheckAddresses({once, unavailable_once, always, too_long}, options);
  EXPECT_LT(SecondsSince(start), 4.0);

  EXPECT_EQ(LinkStatusName(ResultFor(health, once).status), "ok");
  EXPECT_EQ(ResultFor(health, once).code, "200");
  EXPECT_EQ(LinkStatusName(ResultFor(health, unavailable_once).status), "ok");
  EXPECT_EQ(ResultFor(health, unavailable_once).code, "200");
  EXPECT_EQ(LinkStatusName(ResultFor(health, always).status), "unverified");
  EXPECT_EQ(ResultFor(health, always).code, "429");
  EXPECT_EQ(LinkStatusName(ResultFor(health, too_long).status), "unverified");
  EXPECT_EQ(ResultFor(health, too_long).code, "429");

  const ServerLog log = Log();
  struct Expected {
    int host, port;
    const char* path;
    std::size_t most_requests;
  };
  for (const Expected& e : {Expected{2, server_->http_port(), "/too-many-once", 3},
                            Expected{3, server_->https_port(), "/unavailable-once", 3},
                            Expected{4, server_->http_port(), "/too-many", 3}}) {
    SCOPED_TRACE(e.path);
    const std::vector<LoggedRequest> requests = log.For(Host(e.host), e.port, e.path);
    ASSERT_GE(requests.size(), 2u);               // asked again
    EXPECT_LE(requests.size(), e.most_requests);  // but only once more
    // Nothing more is asked until the second the server named has passed.
    for (std::size_t i = 1; i < requests.size(); ++i) {
      EXPECT_GE(requests[i].start - requests[0].start, 1.0) << "request " << i;
    }
  }
  // A wait longer than the limit is not made, and not replaced by asking
  // again at the end of the limit.
  const std::vector<LoggedRequest> long_wait =
      log.For(Host(5), server_->http_port(), "/too-many-long");
  ASSERT_FALSE(long_wait.empty());
  for (const LoggedRequest& request : long_wait) {
    EXPECT_LT(request.start - long_wait[0].start, 0.5) << request.method;
  }
}

TEST_F(LinkCheckerTest, CachedResultsAreUsedUntilARecheckAndNewAddressesAreChecked) {
  TempFolder folder;
  LinkCheckRun run;
  run.check = QuickOptions();
  run.cache_path = folder.path() + "/links";
  const std::string ok = server_->Address("http", 2, "/ok/cached");
  const std::string not_found = server_->Address("https", 3, "/not-found/cached");
  // Settled only after the second the server asks for: the check lasts
  // longer than a second, as real ones do, and its results are kept all
  // the same.
  const std::string later = server_->Address("http", 5, "/too-many-once/cached");
  std::vector<ShortcutLink> links = {
      {"A.url", ok},         {"Sub/B.url", not_found}, {"C.url", "mailto:ann@example.org"},
      {"Sub/Again.url", ok}, {"Later.url", later},
  };

  std::vector<std::string> warnings;
  const double before = Now();
  const LinkHealth first = CheckShortcutLinks(cache_fs, links, run, warnings);
  const double after = Now();
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(LinkStatusName(ResultFor(first, ok).status), "ok");
  EXPECT_EQ(LinkStatusName(ResultFor(first, not_found).status), "dead");
  EXPECT_EQ(ResultFor(first, not_found).code, "404");
  EXPECT_EQ(ResultFor(first, "mailto:ann@example.org").status, LinkStatus::kNotChecked);
  EXPECT_EQ(LinkStatusName(ResultFor(first, later).status), "ok");
  EXPECT_GE(ResultFor(first, ok).checked_at, static_cast<std::int64_t>(before));
  EXPECT_LE(ResultFor(first, ok).checked_at, static_cast<std::int64_t>(after) + 1);
  EXPECT_EQ(Log().For(Host(2), server_->http_port(), "/ok/cached").size(), 1u);
  EXPECT_THAT(testing::ReadWholeFile(run.cache_path), StartsWith("sylvadex link cache 1\n"));

  // Within the cache's age nothing is asked again, and the results are the
  // ones stored, with the time they were checked.
  ASSERT_TRUE(server_->Reset());
  const LinkHealth second = CheckShortcutLinks(cache_fs, links, run, warnings);
  const ServerLog second_log = Log();
  EXPECT_TRUE(second_log.requests.empty()) << second_log.Describe();
  for (const std::string& address : {ok, not_found, later}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(ResultFor(second, address).status, ResultFor(first, address).status);
    EXPECT_EQ(ResultFor(second, address).code, ResultFor(first, address).code);
    EXPECT_EQ(ResultFor(second, address).final_address, ResultFor(first, address).final_address);
    EXPECT_EQ(ResultFor(second, address).checked_at, ResultFor(first, address).checked_at);
  }

  // A new address is checked; the cached ones still are not.
  const std::string moved = server_->Address("http", 4, "/moved");
  links.push_back({"New.url", moved});
  const LinkHealth third = CheckShortcutLinks(cache_fs, links, run, warnings);
  EXPECT_EQ(LinkStatusName(ResultFor(third, moved).status), "moved");
  EXPECT_EQ(ResultFor(third, moved).final_address, server_->Address("http", 4, "/ok"));
  EXPECT_EQ(LinkStatusName(ResultFor(third, ok).status), "ok");
  for (const LoggedRequest& request : Log().requests) {
    EXPECT_EQ(request.host, Host(4)) << request.method << " " << request.path;
  }

  // A recheck asks every web address again.
  ASSERT_TRUE(server_->Reset());
  run.recheck = true;
  const LinkHealth fourth = CheckShortcutLinks(cache_fs, links, run, warnings);
  EXPECT_EQ(LinkStatusName(ResultFor(fourth, not_found).status), "dead");
  const ServerLog log = Log();
  EXPECT_EQ(log.For(Host(2), server_->http_port(), "/ok/cached").size(), 1u);
  EXPECT_FALSE(log.For(Host(3), server_->https_port(), "/not-found/cached").empty());
  EXPECT_FALSE(log.For(Host(4), server_->http_port(), "/moved").empty());
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST_F(LinkCheckerTest, ACacheThatCannotBeUsedIsAWarningAndTheCheckGoesOn) {
  TempFolder folder;
  LinkCheckRun run;
  run.check = QuickOptions();
  // A "folder" that is a file: the cache can be neither read nor written.
  run.cache_path = folder.Write("not-a-folder", "text") + "/links";
  const std::string ok = server_->Address("http", 2, "/ok/no-cache");
  std::vector<std::string> warnings;
  const LinkHealth health = CheckShortcutLinks(cache_fs, {{"A.url", ok}}, run, warnings);
  EXPECT_EQ(LinkStatusName(ResultFor(health, ok).status), "ok");
  ASSERT_FALSE(warnings.empty());
  EXPECT_THAT(warnings.front(), HasSubstr(run.cache_path));
}

TEST_F(LinkCheckerTest, ACacheLargerThanTheBoundIsNotReadAndTheCheckGoesOnWithoutIt) {
  const struct {
    std::size_t size;
    bool used;
  } cases[] = {{kMaxLinkCacheBytes, true}, {kMaxLinkCacheBytes + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    TempFolder folder;
    LinkCheckRun run;
    run.check = QuickOptions();
    run.cache_path = folder.path() + "/links";
    const std::string address =
        server_->Address("http", 2, "/ok/cache-of-" + std::to_string(c.size));
    // A cache that says the address is dead, checked a minute ago, filled
    // to `size` bytes with a result for a long address.
    const std::string now = std::to_string(static_cast<std::int64_t>(std::time(nullptr)) - 60);
    std::string text = "sylvadex link cache 1\n" + now + "\tdead\t404\t" + address + "\t-\n";
    const std::string filler_start = now + "\tok\t200\thttp://filler.example/";
    const std::string filler_end = "\t-\n";
    text += filler_start +
            std::string(c.size - text.size() - filler_start.size() - filler_end.size(), 'a') +
            filler_end;
    ASSERT_EQ(text.size(), c.size);
    folder.Write("links", text);

    std::vector<std::string> warnings;
    ASSERT_TRUE(server_->Reset());
    const LinkHealth health = CheckShortcutLinks(cache_fs, {{"A.url", address}}, run, warnings);
    const std::size_t requests = Log().requests.size();
    if (c.used) {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
      EXPECT_EQ(LinkStatusName(ResultFor(health, address).status), "dead");
      EXPECT_EQ(requests, 0u);
    } else {
      EXPECT_THAT(warnings, ::testing::ElementsAre(
                                "Cannot use the link cache '" + run.cache_path + "': It is " +
                                std::to_string(c.size) + " bytes, more than the " +
                                std::to_string(kMaxLinkCacheBytes) +
                                " bytes a link cache may have; the links are checked without it."));
      EXPECT_EQ(LinkStatusName(ResultFor(health, address).status), "ok");
      EXPECT_EQ(requests, 1u);
      // What is written in its place is this run's, and readable next time.
      const std::string rewritten = testing::ReadWholeFile(run.cache_path);
      EXPECT_LT(rewritten.size(), 1000u);
      EXPECT_EQ(LinkCache::Parse(rewritten).size(), 1u);
    }
  }
}

TEST_F(LinkCheckerTest, CancelStopsPromptlyAndLeavesTheRestNotChecked) {
  // Forty half-second pages on two hosts: five seconds of checking.
  std::vector<std::string> addresses;
  for (int i = 0; i < 20; ++i) {
    for (int host : {2, 3}) {
      addresses.push_back(server_->Address("http", host, "/slow/500/" + std::to_string(i)));
    }
  }
  std::atomic<bool> cancel{false};
  LinkCheckOptions options = QuickOptions();
  options.cancel = &cancel;
  std::atomic<double> cancelled_at{0};
  std::thread canceller([&] {
    std::this_thread::sleep_for(800ms);
    cancelled_at = Now();
    cancel = true;
  });
  const LinkHealth health = CheckAddresses(addresses, options);
  const double returned_at = Now();
  canceller.join();

  EXPECT_LT(returned_at - cancelled_at, 1.0);
  std::size_t ok = 0, not_checked = 0;
  for (const std::string& address : addresses) {
    ASSERT_EQ(health.count(address), 1u) << address;
    const LinkResult& result = ResultFor(health, address);
    if (result.status == LinkStatus::kOk) {
      ++ok;
    } else {
      // A request cut short is not a failure of the link.
      EXPECT_EQ(result.status, LinkStatus::kNotChecked) << address << ": " << result.code;
      ++not_checked;
    }
  }
  EXPECT_GE(ok, 2u);  // the first half second's pages
  EXPECT_GE(not_checked, addresses.size() / 2);
  // Nothing new was started once the cancel was seen.
  for (const LoggedRequest& request : Log().requests) {
    EXPECT_LT(request.start, cancelled_at + 0.2) << request.path;
  }
}

}  // namespace
}  // namespace sylvadex
