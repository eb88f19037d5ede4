// The link check with WinHTTP against the web server the Linux tests use
// (tests/links/web_server.py), which with_web_server.sh starts on the host's
// side before this program and names in SYLVADEX_TEST_WEB_SERVER: "HTTP_PORT
// HTTPS_PORT WRONG_NAME_PORT CONTROL_PORT" on 127.0.0.1 .. 127.0.0.12.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "links/link_checker.h"
#include "os/native_file_system.h"
#include "tests/links/server_log.h"
#include "tests/windows/windows_test_support.h"

namespace sylvadex {
namespace {

using namespace std::chrono_literals;
using testing::LoggedRequest;
using testing::ParseServerLog;
using testing::RedirectPath;
using testing::ResultFor;
using testing::ServerLog;
using testing::WindowsTempFolder;

struct Ports {
  int http = 0;
  int https = 0;
  int wrong_name = 0;
  int control = 0;
};

Ports ServerPorts() {
  Ports ports;
  const char* value = std::getenv("SYLVADEX_TEST_WEB_SERVER");
  if (value == nullptr) return ports;
  std::istringstream in(value);
  in >> ports.http >> ports.https >> ports.wrong_name >> ports.control;
  if (!in) return Ports{};
  return ports;
}

std::string Host(int n) { return "127.0.0." + std::to_string(n); }

// A GET of the server's control port, made with WinHTTP directly.
std::string Control(int port, const std::wstring& path) {
  std::string body;
  HINTERNET session = ::WinHttpOpen(L"test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection =
      session ? ::WinHttpConnect(session, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0)
              : nullptr;
  HINTERNET request =
      connection ? ::WinHttpOpenRequest(connection, L"GET", path.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                 : nullptr;
  if (request &&
      ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                           0) &&
      ::WinHttpReceiveResponse(request, nullptr)) {
    char buffer[65536];
    DWORD read = 0;
    while (::WinHttpReadData(request, buffer, sizeof buffer, &read) && read > 0) {
      body.append(buffer, read);
    }
  }
  for (HINTERNET handle : {request, connection, session}) {
    if (handle) ::WinHttpCloseHandle(handle);
  }
  return body;
}

class WinHttpLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(ports_.http, 0) << "no web server: run through with_web_server.sh";
    ASSERT_EQ(Control(ports_.control, L"/reset"), "{}");
  }

  std::string Address(const std::string& scheme, int host, const std::string& path) const {
    const int port = scheme == "https" ? ports_.https : ports_.http;
    return scheme + "://" + Host(host) + ":" + std::to_string(port) + path;
  }

  LinkCheckOptions QuickOptions() const {
    LinkCheckOptions options;
    options.connect_timeout = 1000ms;
    options.request_timeout = 1000ms;
    options.retry_after_limit = 5000ms;
    return options;
  }

  ServerLog ReadLog() const { return ParseServerLog(Control(ports_.control, L"/log")); }

  const Ports ports_ = ServerPorts();
};

// The test CA's certificate file, which the link check trusts in place of
// the system's store when given.
std::string TestCaFile() {
  const char* value = std::getenv("SYLVADEX_TEST_WEB_CA");
  return value == nullptr ? "" : value;
}

class WinHttpAnswerTest : public WinHttpLinksTest,
                          public ::testing::WithParamInterface<std::string> {};

TEST_P(WinHttpAnswerTest, EachAnswerComesOutAsItsStatusCodeAndFinalAddress) {
  const std::string scheme = GetParam();
  const int port = scheme == "https" ? ports_.https : ports_.http;
  ASSERT_GT(port, 0);
  // WinHTTP under Wine matches a certificate's DNS names but not its IP
  // addresses: HTTPS goes to "localhost", which the certificate names, on
  // 127.0.0.1, and no row redirects to an IP address (as /moved does, to
  // /moved-2, whose own row stands in for it).
  const auto address = [&](int host, const std::string& path) {
    return scheme == "https" ? "https://localhost:" + std::to_string(port) + path
                             : Address(scheme, host, path);
  };
  const auto logged_host = [&](int host) { return scheme == "https" ? Host(1) : Host(host); };
  const struct {
    const char* path;
    const char* status;
    const char* code;        // nullptr: any but empty
    const char* final_path;  // "": none
  } cases[] = {
      {"/ok/alone", "ok", "200", ""},
      {"/moved-2", "moved", "200", "/ok"},
      {"/permanent", "moved", "200", "/ok"},
      {"/moved-then-found", "moved", "200", "/found"},
      {"/found", "ok", "200", "/ok"},
      {"/temporary", "ok", "200", "/ok"},
      {"/found-then-moved", "ok", "200", "/ok"},
      {"/redirects/10", "ok", "200", "/redirects/0"},
      {"/redirects/11", "unverified", nullptr, nullptr},
      {"/not-found", "dead", "404", ""},
      {"/gone", "dead", "410", ""},
      {"/unauthorized", "unverified", "401", ""},
      {"/forbidden", "unverified", "403", ""},
      {"/server-error", "unverified", "500", ""},
      {"/too-many", "unverified", "429", ""},
      {"/challenge", "unverified", "403", ""},
      {"/challenge-ok", "unverified", "200", ""},
      {"/head-refused", "ok", "200", ""},
      {"/head-refused-large", "ok", "200", ""},
      {"/head-missing", "ok", "200", ""},
      {"/never", "unverified", "timed out", ""},
  };
  std::vector<std::string> addresses;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    addresses.push_back(address(2 + static_cast<int>(i) % 10, cases[i].path));
  }
  std::size_t last_done = 0, last_total = 0;
  LinkCheckOptions options = QuickOptions();
  options.ca_file = TestCaFile();
  options.progress = [&](std::size_t done, std::size_t total) {
    last_done = done;
    last_total = total;
  };
  const LinkHealth health = CheckAddresses(addresses, options);
  const ServerLog log = ReadLog();
  ASSERT_TRUE(log.read);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(addresses[i]);
    const int host = 2 + static_cast<int>(i) % 10;
    const LinkResult& result = ResultFor(health, addresses[i]);
    EXPECT_EQ(LinkStatusName(result.status), cases[i].status);
    if (cases[i].code != nullptr) {
      EXPECT_EQ(result.code, cases[i].code);
    } else {
      EXPECT_NE(result.code, "");
    }
    if (cases[i].final_path != nullptr) {
      EXPECT_EQ(result.final_address,
                *cases[i].final_path ? address(host, cases[i].final_path) : "");
    }
    const std::vector<LoggedRequest> requests = log.For(logged_host(host), port, cases[i].path);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().method, "HEAD");
  }
  EXPECT_EQ(log.For(logged_host(2), port, "/ok/alone").size(), 1u);
  for (const LoggedRequest& request : log.requests) {
    EXPECT_EQ(request.user_agent.rfind("Mozilla/5.0", 0), 0u) << request.user_agent;
    EXPECT_NE(request.user_agent.find("Sylvadex"), std::string::npos) << request.user_agent;
  }
  EXPECT_EQ(last_total, std::size(cases));
  EXPECT_EQ(last_done, last_total);
}

INSTANTIATE_TEST_SUITE_P(Schemes, WinHttpAnswerTest, ::testing::Values("http", "https"),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                           return param_info.param;
                         });

// A port on 127.0.0.2 that nothing listens on.
int ClosedPort() {
  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    int length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ::closesocket(s);
  return port;
}

TEST_F(WinHttpLinksTest, NoConnectionAndNoHostAreDeadAndAnUntrustedCertificateUnverified) {
  const int closed = ClosedPort();
  ASSERT_GT(closed, 0);
  const std::string refused = "http://127.0.0.2:" + std::to_string(closed) + "/ok";
  const std::string invalid = "http://no-such-host.invalid/ok";
  // The test CA is not in the system's store, and a test may not put it
  // there: the server's certificates are not trusted, whatever name they hold.
  const std::string untrusted = Address("https", 3, "/ok/untrusted");
  const std::string wrong_name =
      "https://127.0.0.4:" + std::to_string(ports_.wrong_name) + "/ok/wrong-name";
  const LinkHealth health =
      CheckAddresses({refused, invalid, untrusted, wrong_name}, QuickOptions());
  EXPECT_EQ(LinkStatusName(ResultFor(health, refused).status), "dead");
  EXPECT_EQ(ResultFor(health, refused).code, "connection refused");
  EXPECT_EQ(LinkStatusName(ResultFor(health, invalid).status), "dead");
  EXPECT_EQ(ResultFor(health, invalid).code, "no such host");
  for (const std::string& address : {untrusted, wrong_name}) {
    EXPECT_EQ(LinkStatusName(ResultFor(health, address).status), "unverified") << address;
    EXPECT_EQ(ResultFor(health, address).code, "certificate not trusted") << address;
  }
  const ServerLog log = ReadLog();
  EXPECT_TRUE(log.requests.empty()) << log.Describe();
}

TEST_F(WinHttpLinksTest, WithACertificateFileItsIssuersAreTrustedAndAnotherNameIsDead) {
  ASSERT_NE(TestCaFile(), "");
  // WinHTTP under Wine matches a certificate's DNS names but not its IP
  // addresses: the server's certificate names "localhost" too.
  const std::string trusted = "https://localhost:" + std::to_string(ports_.https) + "/ok/trusted";
  const std::string wrong_name =
      "https://127.0.0.4:" + std::to_string(ports_.wrong_name) + "/ok/wrong-name";
  LinkCheckOptions options = QuickOptions();
  options.ca_file = TestCaFile();
  const LinkHealth health = CheckAddresses({trusted, wrong_name}, options);
  EXPECT_EQ(LinkStatusName(ResultFor(health, trusted).status), "ok");
  EXPECT_EQ(LinkStatusName(ResultFor(health, wrong_name).status), "dead");
  EXPECT_EQ(ResultFor(health, wrong_name).code, "certificate name mismatch");
  const ServerLog log = ReadLog();
  EXPECT_EQ(log.For(Host(1), ports_.https, "/ok/trusted").size(), 1u) << log.Describe();
  // The server of another name's certificate sees no GET; it may see the
  // HEAD that tells why the handshake failed where WinHTTP does not say.
  for (const LoggedRequest& r : log.For(Host(4), ports_.wrong_name, "/ok/wrong-name")) {
    EXPECT_EQ(r.method, "HEAD");
  }

  // A file without the server's issuer (another certificate of the test's,
  // not its CA's) does not make it trusted.
  const std::string ca = TestCaFile();
  options.ca_file = ca.substr(0, ca.find_last_of('\\') + 1) + "other.pem";
  const LinkResult other_issuer = ResultFor(CheckAddresses({trusted}, options), trusted);
  EXPECT_EQ(LinkStatusName(other_issuer.status), "unverified");
  EXPECT_EQ(other_issuer.code, "certificate not trusted");

  // A certificate file that cannot be read is said, not passed over.
  WindowsTempFolder folder;
  const std::string not_certificates = folder.Write(L"not-certificates.pem", "hello\n");
  for (const std::string& file : {folder.path() + "\\missing.pem", not_certificates}) {
    options.ca_file = file;
    const LinkResult result = ResultFor(CheckAddresses({trusted}, options), trusted);
    EXPECT_EQ(LinkStatusName(result.status), "unverified") << file;
    EXPECT_EQ(result.code, "cannot read certificates from '" + file + "'");
  }
}

TEST_F(WinHttpLinksTest, RetryAfterIsWaitedForUpToTheLimitAndThenAskedOnceMore) {
  const std::string once = Address("http", 2, "/too-many-once");
  const std::string unavailable_once = Address("http", 3, "/unavailable-once");
  const std::string too_long = Address("http", 5, "/too-many-long");
  const auto start = std::chrono::steady_clock::now();
  const LinkHealth health = CheckAddresses({once, unavailable_once, too_long}, QuickOptions());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(LinkStatusName(ResultFor(health, once).status), "ok");
  EXPECT_EQ(LinkStatusName(ResultFor(health, unavailable_once).status), "ok");
  EXPECT_EQ(LinkStatusName(ResultFor(health, too_long).status), "unverified");
  EXPECT_EQ(ResultFor(health, too_long).code, "429");
  const ServerLog log = ReadLog();
  for (const auto& [host, path] : {std::pair{2, "/too-many-once"}, {3, "/unavailable-once"}}) {
    const std::vector<LoggedRequest> asked = log.For(Host(host), ports_.http, path);
    ASSERT_EQ(asked.size(), 2u) << log.Describe();
    // The server's Retry-After is one second.
    EXPECT_GE(asked[1].start - asked[0].start, 0.95) << path;
  }
  EXPECT_EQ(log.For(Host(5), ports_.http, "/too-many-long").size(), 1u);
}

TEST_F(WinHttpLinksTest, RequestsAtOnceAndTheSpacingOfTheirStartsStayWithinTheLimits) {
  std::vector<std::string> addresses;
  for (int i = 0; i < 6; ++i) {
    for (int host = 2; host <= 5; ++host) {
      addresses.push_back(Address("http", host, "/slow/400/" + std::to_string(i)));
    }
  }
  const LinkCheckOptions options = QuickOptions();
  ASSERT_EQ(options.per_host, 2);
  ASSERT_EQ(options.host_spacing, 100ms);
  const LinkHealth health = CheckAddresses(addresses, options);
  for (const std::string& address : addresses) {
    EXPECT_EQ(LinkStatusName(ResultFor(health, address).status), "ok") << address;
  }
  const ServerLog log = ReadLog();
  ASSERT_EQ(log.requests.size(), addresses.size()) << log.Describe();
  int busiest = 0;
  for (int host = 2; host <= 5; ++host) {
    SCOPED_TRACE(Host(host));
    const int at_once = log.max_in_flight.count(Host(host)) ? log.max_in_flight.at(Host(host)) : 0;
    EXPECT_LE(at_once, options.per_host);
    busiest = std::max(busiest, at_once);
    std::vector<double> starts;
    for (const LoggedRequest& r : log.requests) {
      if (r.host == Host(host)) starts.push_back(r.start);
    }
    std::sort(starts.begin(), starts.end());
    // The server stamps a request as it reads it, a little after it was
    // sent; the allowance covers that, not a checker ignoring the spacing.
    for (std::size_t i = 1; i < starts.size(); ++i) {
      EXPECT_GE(starts[i] - starts[i - 1], 0.07) << "request " << i;
    }
  }
  EXPECT_EQ(busiest, options.per_host);
}

TEST_F(WinHttpLinksTest, ARedirectFromAPublicHostIntoThePrivateNetworkIsUnverified) {
  LinkCheckOptions options = QuickOptions();
  options.taken_as_public = {Host(2), Host(4)};
  const std::string into_private = Address("http", 3, "/ok/private");
  const std::string to_localhost =
      "http://localhost:" + std::to_string(ports_.http) + "/ok/localhost";
  const std::string public_page = Address("http", 4, "/ok/public");
  const std::string intranet_page = Address("http", 6, "/ok/intranet");
  const struct {
    std::string address;
    const char* status;
    const char* code;
    std::string final_address;
  } cases[] = {
      {Address("http", 2, RedirectPath(1, into_private)), "unverified",
       "redirected to a private address", into_private},
      {Address("http", 2, RedirectPath(2, to_localhost)), "unverified",
       "redirected to a private address", to_localhost},
      {Address("http", 2, RedirectPath(3, public_page)), "ok", "200", public_page},
      {Address("http", 5, RedirectPath(4, intranet_page)), "ok", "200", intranet_page},
      {Address("http", 2, RedirectPath(5, "file:///etc/hostname")), "unverified",
       "redirected to a file: address", "file:///etc/hostname"},
  };
  std::vector<std::string> addresses;
  for (const auto& c : cases) addresses.push_back(c.address);
  const LinkHealth health = CheckAddresses(addresses, options);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const LinkResult& result = ResultFor(health, c.address);
    EXPECT_EQ(LinkStatusName(result.status), c.status);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.final_address, c.final_address);
  }
  const ServerLog log = ReadLog();
  for (const LoggedRequest& r : log.requests) {
    EXPECT_NE(r.path, "/ok/private") << log.Describe();
    EXPECT_NE(r.path, "/ok/localhost") << log.Describe();
  }
  EXPECT_EQ(log.For(Host(4), ports_.http, "/ok/public").size(), 1u);
  EXPECT_EQ(log.For(Host(6), ports_.http, "/ok/intranet").size(), 1u);
}

TEST_F(WinHttpLinksTest, CancelStopsPromptlyAndLeavesTheRestNotChecked) {
  // Requests that get no answer, and more waiting behind them: WinHTTP does
  // not end every blocked call when its handle is closed, so the check must
  // not wait for them.
  std::vector<std::string> addresses;
  for (int i = 0; i < 4; ++i) {
    addresses.push_back(Address("http", 2 + i % 2, "/never/" + std::to_string(i)));
    addresses.push_back(Address("http", 2 + i % 2, "/ok/after/" + std::to_string(i)));
  }
  std::atomic<bool> cancel{false};
  LinkCheckOptions options = QuickOptions();
  options.request_timeout = 60s;
  options.cancel = &cancel;
  std::thread canceller([&cancel] {
    std::this_thread::sleep_for(500ms);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  const LinkHealth health = CheckAddresses(addresses, options);
  const auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  EXPECT_LT(took, 3s);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ResultFor(health, addresses[2 * i]).status, LinkStatus::kNotChecked) << i;
  }
  EXPECT_EQ(health.size(), addresses.size());
}

TEST_F(WinHttpLinksTest, ASecondRunTakesTheResultsFromTheCache) {
  WindowsTempFolder folder;
  NativeFileSystem fs;
  const std::vector<ShortcutLink> links = {
      {"a.url", Address("http", 2, "/ok/cached")},
      {"b.url", Address("http", 3, "/gone/cached")},
      {"c.url", Address("http", 4, "/moved")},
  };
  LinkCheckRun run;
  run.check = QuickOptions();
  run.cache_path = folder.path() + "\\cache\\links";
  std::vector<std::string> warnings;
  const LinkHealth first = CheckShortcutLinks(fs, links, run, warnings);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  ASSERT_FALSE(ReadLog().requests.empty());
  ASSERT_EQ(Control(ports_.control, L"/reset"), "{}");

  const LinkHealth second = CheckShortcutLinks(fs, links, run, warnings);
  EXPECT_TRUE(warnings.empty());
  const ServerLog log = ReadLog();
  EXPECT_TRUE(log.requests.empty()) << log.Describe();
  for (const ShortcutLink& link : links) {
    SCOPED_TRACE(link.address);
    EXPECT_EQ(LinkStatusName(ResultFor(second, link.address).status),
              LinkStatusName(ResultFor(first, link.address).status));
    EXPECT_EQ(ResultFor(second, link.address).final_address,
              ResultFor(first, link.address).final_address);
  }
  EXPECT_EQ(LinkStatusName(ResultFor(second, links[1].address).status), "dead");
  EXPECT_EQ(LinkStatusName(ResultFor(second, links[2].address).status), "moved");

  // A recheck asks again.
  run.recheck = true;
  CheckShortcutLinks(fs, links, run, warnings);
  EXPECT_EQ(ReadLog().For(Host(2), ports_.http, "/ok/cached").size(), 1u);
}

}  // namespace
}  // namespace sylvadex
