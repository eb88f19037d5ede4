// Web addresses as the link check sends them without a transfer library
// (links/web_address.h), and that they come out as this build's requester
// makes them: libcurl's on Linux, where the same rows check the two agree.
#include "links/web_address.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "links/link_scheduler.h"

namespace sylvadex {
namespace {

struct NormalCase {
  const char* address;
  const char* url;   // nullptr: refused
  const char* host;  // when not refused
};

const NormalCase kNormalCases[] = {
    {"http://example.org/a?b#c", "http://example.org/a?b#c", "example.org"},
    {"HTTP://Example.ORG", "http://Example.ORG/", "example.org"},
    {"https://example.org?x", "https://example.org/?x", "example.org"},
    {"http://example.org#f", "http://example.org/#f", "example.org"},
    {"http://a.example/a/./b/../c/", "http://a.example/a/c/", "a.example"},
    {"http://a.example/..", "http://a.example/", "a.example"},
    {"http://a.example/a//b", "http://a.example/a//b", "a.example"},
    {"http://a.example/%7e", "http://a.example/%7e", "a.example"},
    {"http://a.example/\xC3\xA9t\xC3\xA9?\xC3\xA9", "http://a.example/%c3%a9t%c3%a9?%c3%a9",
     "a.example"},
    {"http://a.example/two words", "http://a.example/two%20words", "a.example"},
    {"http://a.example:80/", "http://a.example:80/", "a.example"},
    {"http://u:p@a.example/", "http://u:p@a.example/", "a.example"},
    {"http://a.example/x\"<>{}|^`", "http://a.example/x\"<>{}|^`", "a.example"},
    {"http://", nullptr, ""},
    {"http://a.example:99999/", nullptr, ""},
    {"http://a.example/\x01", nullptr, ""},
    {"ftp://a.example/", nullptr, ""},
    {"mailto:ann@example.org", nullptr, ""},
};

TEST(WebAddressTest, AnAddressIsSentInItsNormalForm) {
  for (const NormalCase& c : kNormalCases) {
    std::string url, host;
    const bool read = NormaliseWebAddress(c.address, url, host);
    ASSERT_EQ(read, c.url != nullptr) << c.address;
    if (!read) continue;
    EXPECT_EQ(url, c.url) << c.address;
    EXPECT_EQ(host, c.host) << c.address;
  }
}

// The requester this build makes addresses the same: on Linux that is
// libcurl, whose normal form the table follows.
TEST(WebAddressTest, ThisBuildsRequesterNormalisesAsTheTableSays) {
  const LinkCheckOptions options;
  const std::unique_ptr<LinkRequester> requester = MakeLinkRequester(options);
  for (const NormalCase& c : kNormalCases) {
    // The scheduler gives a requester web addresses only.
    if (!IsWebAddress(c.address)) continue;
    std::string url, host;
    const bool read = requester->Normalise(c.address, url, host);
    ASSERT_EQ(read, c.url != nullptr) << c.address;
    if (read) {
      EXPECT_EQ(url, c.url) << c.address;
    }
  }
}

TEST(WebAddressTest, ARedirectsLocationIsResolvedAgainstTheAddressItCameFrom) {
  const struct {
    const char* base;
    const char* reference;
    const char* resolved;
  } cases[] = {
      // RFC 3986, section 5.4.
      {"http://a/b/c/d;p?q", "g", "http://a/b/c/g"},
      {"http://a/b/c/d;p?q", "./g", "http://a/b/c/g"},
      {"http://a/b/c/d;p?q", "g/", "http://a/b/c/g/"},
      {"http://a/b/c/d;p?q", "/g", "http://a/g"},
      {"http://a/b/c/d;p?q", "//g", "http://g"},
      {"http://a/b/c/d;p?q", "?y", "http://a/b/c/d;p?y"},
      {"http://a/b/c/d;p?q", "g?y", "http://a/b/c/g?y"},
      {"http://a/b/c/d;p?q", "#s", "http://a/b/c/d;p?q#s"},
      {"http://a/b/c/d;p?q", "..", "http://a/b/"},
      {"http://a/b/c/d;p?q", "../g", "http://a/b/g"},
      {"http://a/b/c/d;p?q", "../../../g", "http://a/g"},
      {"http://a/b/c/d;p?q", "/./g", "http://a/g"},
      {"http://a/b/c/d;p?q", "g;x=1/../y", "http://a/b/c/y"},
      // Absolute references keep all but the scheme's case.
      {"http://a/b", "https://Other.example/x/../y", "https://Other.example/y"},
      {"http://a/b", "FTP://127.0.0.2/ok", "ftp://127.0.0.2/ok"},
      {"http://a/b", "file:///etc/hostname", "file:///etc/hostname"},
      {"http://a/b", "javascript:alert(1)", "javascript:alert(1)"},
      {"http://a/b", "data:text/html,<p>hello</p>", "data:text/html,<p>hello</p>"},
      // The port stays with the authority.
      {"http://127.0.0.3:8080/moved", "/ok", "http://127.0.0.3:8080/ok"},
      {"https://a.example:444", "x", "https://a.example:444/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveAddress(c.base, c.reference), c.resolved) << c.base << " + " << c.reference;
  }
}

TEST(WebAddressTest, ARequestTakesItsHostPortAndTargetFromTheAddress) {
  const struct {
    const char* url;
    bool read;
    bool secure;
    const char* host;
    int port;
    const char* target;
  } cases[] = {
      {"http://Example.org/a?b#c", true, false, "example.org", 80, "/a?b"},
      {"https://example.org", true, true, "example.org", 443, "/"},
      {"https://u@example.org:8443/x", true, true, "example.org", 8443, "/x"},
      {"http://[::1]:8080/x", true, false, "::1", 8080, "/x"},
      {"http://[fe80::1]/", true, false, "fe80::1", 80, "/"},
      {"http://example.org:0/", false, false, "", 0, ""},
      {"http://example.org:x/", false, false, "", 0, ""},
      {"http://[::1/", false, false, "", 0, ""},
      {"ftp://example.org/", false, false, "", 0, ""},
  };
  for (const auto& c : cases) {
    WebTarget target;
    ASSERT_EQ(SplitWebAddress(c.url, target), c.read) << c.url;
    if (!c.read) continue;
    EXPECT_EQ(target.secure, c.secure) << c.url;
    EXPECT_EQ(target.host, c.host) << c.url;
    EXPECT_EQ(target.port, c.port) << c.url;
    EXPECT_EQ(target.target, c.target) << c.url;
  }
}

}  // namespace
}  // namespace sylvadex
