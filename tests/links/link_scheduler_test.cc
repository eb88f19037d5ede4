// The link check's scheduling without a network: a requester of the test's
// own answers each request from a script, after a short delay, and records
// when each started and how many ran at once.
#include "links/link_scheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "links/web_address.h"

namespace sylvadex {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class ScriptedRequester : public LinkRequester {
 public:
  struct Started {
    std::size_t id;
    LinkRequest request;
    Clock::time_point at;
  };

  // The reply to a request; a 200 from the address's host unless set.
  std::function<LinkReply(const LinkRequest&)> script = [](const LinkRequest& request) {
    LinkReply reply;
    reply.answer.code = 200;
    reply.peer = request.host;
    return reply;
  };
  std::chrono::milliseconds delay = 20ms;
  std::chrono::milliseconds slow_delay = 2000ms;  // for addresses with "/slow"

  std::vector<Started> started;
  int max_running = 0;
  std::map<std::string, int> max_running_by_host;
  bool dropped = false;

  bool Normalise(const std::string& address, std::string& url, std::string& host) override {
    return NormaliseWebAddress(address, url, host);
  }

  void Start(std::size_t id, const LinkRequest& request) override {
    started.push_back({id, request, Clock::now()});
    const bool slow = request.url.find("/slow") != std::string::npos;
    pending_.push_back(
        {id, request.host, Clock::now() + (slow ? slow_delay : delay), script(request)});
    max_running = std::max(max_running, static_cast<int>(pending_.size()));
    int& at_host = running_by_host_[request.host];
    ++at_host;
    max_running_by_host[request.host] = std::max(max_running_by_host[request.host], at_host);
  }

  std::vector<Ended> Wait(std::chrono::milliseconds wait) override {
    Clock::time_point until = Clock::now() + wait;
    for (const Pending& pending : pending_) until = std::min(until, pending.due);
    std::this_thread::sleep_until(until);
    std::vector<Ended> ended;
    const Clock::time_point now = Clock::now();
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->due > now) {
        ++it;
        continue;
      }
      --running_by_host_[it->host];
      ended.push_back({it->id, it->reply});
      it = pending_.erase(it);
    }
    return ended;
  }

  void Forget(std::size_t) override {}

  void DropAll() override {
    dropped = true;
    pending_.clear();
  }

  // The requests for a path, in the order they started.
  std::vector<Started> For(const std::string& url) const {
    std::vector<Started> found;
    for (const Started& s : started) {
      if (s.request.url == url) found.push_back(s);
    }
    return found;
  }

 private:
  struct Pending {
    std::size_t id;
    std::string host;
    Clock::time_point due;
    LinkReply reply;
  };
  std::vector<Pending> pending_;
  std::map<std::string, int> running_by_host_;
};

std::string Url(int host, const std::string& path) {
  return "http://10.0.0." + std::to_string(host) + path;
}

TEST(LinkSchedulerTest, RequestsAtOnceAndTheSpacingOfTheirStartsStayWithinTheLimits) {
  const struct {
    int per_host;
    int total;
    std::chrono::milliseconds spacing;
    int hosts;
    int per_host_addresses;
  } cases[] = {
      {2, 16, 0ms, 3, 8},   // the per-host limit binds
      {2, 3, 0ms, 4, 4},    // the overall limit binds
      {1, 16, 0ms, 2, 4},   // one at a time
      {4, 16, 30ms, 2, 5},  // the spacing binds: a request lasts less than it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("per_host " + std::to_string(c.per_host) + ", total " + std::to_string(c.total) +
                 ", spacing " + std::to_string(c.spacing.count()) + "ms");
    LinkCheckOptions options;
    options.per_host = c.per_host;
    options.total = c.total;
    options.host_spacing = c.spacing;
    std::vector<std::string> addresses;
    for (int i = 0; i < c.per_host_addresses; ++i) {
      for (int host = 1; host <= c.hosts; ++host) {
        addresses.push_back(Url(host, "/page/" + std::to_string(i)));
      }
    }
    ScriptedRequester requester;
    const LinkHealth health = RunLinkChecks(addresses, options, requester);
    for (const std::string& address : addresses) {
      EXPECT_EQ(LinkStatusName(health.at(address).status), "ok") << address;
    }
    EXPECT_EQ(requester.started.size(), addresses.size());
    EXPECT_LE(requester.max_running, c.total);
    for (const auto& [host, at_once] : requester.max_running_by_host) {
      EXPECT_LE(at_once, c.per_host) << host;
    }
    // With more work than room the limits are reached, not only kept.
    if (c.spacing == 0ms) {
      EXPECT_EQ(requester.max_running, std::min(c.total, c.per_host * c.hosts));
    }
    std::map<std::string, std::vector<Clock::time_point>> starts;
    for (const auto& s : requester.started) starts[s.request.host].push_back(s.at);
    for (const auto& [host, times] : starts) {
      for (std::size_t i = 1; i < times.size(); ++i) {
        // The scheduler's clock is read a moment before the requester's; the
        // allowance covers a thread put aside in between, not a scheduler
        // that ignores the spacing (whose starts would come together).
        EXPECT_GE(times[i] - times[i - 1], c.spacing - 10ms) << host << " start " << i;
      }
    }
  }
}

// A reply with this status and Location, from the request's host.
LinkReply Answer(const LinkRequest& request, long code, const std::string& location = "",
                 long long retry_after = -1) {
  LinkReply reply;
  reply.peer = request.host;
  reply.answer.code = code;
  if (!location.empty()) reply.answer.location = ResolveAddress(request.url, location);
  reply.answer.retry_after = retry_after;
  return reply;
}

TEST(LinkSchedulerTest, EachChainOfAnswersComesOutAsItsStatus) {
  ScriptedRequester requester;
  requester.script = [](const LinkRequest& request) {
    const std::string path = request.url.substr(request.url.find('/', 7));
    if (path == "/moved") return Answer(request, 301, "/moved-2");
    if (path == "/moved-2") return Answer(request, 308, "/ok");
    if (path == "/found") return Answer(request, 302, "http://10.0.0.9/ok");
    if (path == "/head-missing") return Answer(request, request.head ? 404 : 200);
    if (path == "/gone") return Answer(request, 410);
    if (path == "/busy-once") {
      static int asked = 0;
      return ++asked == 1 ? Answer(request, 503, "", 1) : Answer(request, 200);
    }
    if (path == "/busy-long") return Answer(request, 429, "", 3600);
    if (path == "/to-file") return Answer(request, 302, "file:///etc/hostname");
    if (path == "/to-invalid") return Answer(request, 302, "http://x.invalid/");
    return Answer(request, 200);
  };
  const struct {
    std::string address;
    const char* status;
    const char* code;
    std::string final_address;
    std::size_t requests;  // to the address itself
  } cases[] = {
      {Url(1, "/ok/alone"), "ok", "200", "", 1},
      {Url(1, "/moved"), "moved", "200", Url(1, "/ok"), 1},
      {Url(2, "/found"), "ok", "200", "http://10.0.0.9/ok", 1},
      {Url(2, "/head-missing"), "ok", "200", "", 2},
      {Url(3, "/gone"), "dead", "410", "", 2},
      {Url(3, "/busy-once"), "ok", "200", "", 2},
      {Url(4, "/busy-long"), "unverified", "429", "", 1},
      {Url(4, "/to-file"), "unverified", "redirected to a file: address", "file:///etc/hostname",
       1},
      {Url(5, "/to-invalid"), "dead", "no such host", "http://x.invalid/", 1},
      {"http://", "dead", "malformed address", "", 0},
  };
  LinkCheckOptions options;
  options.retry_after_limit = 5000ms;
  std::vector<std::string> addresses;
  for (const auto& c : cases) addresses.push_back(c.address);
  const LinkHealth health = RunLinkChecks(addresses, options, requester);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const LinkResult& result = health.at(c.address);
    EXPECT_EQ(LinkStatusName(result.status), c.status);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.final_address, c.final_address);
    EXPECT_EQ(requester.For(c.address).size(), c.requests);
  }
  // HEAD first, then the ranged GET only where the HEAD did not settle it.
  const auto head_missing = requester.For(Url(2, "/head-missing"));
  ASSERT_EQ(head_missing.size(), 2u);
  EXPECT_TRUE(head_missing[0].request.head);
  EXPECT_FALSE(head_missing[1].request.head);
  // Asked again no sooner than the second the server asked for.
  const auto busy = requester.For(Url(3, "/busy-once"));
  ASSERT_EQ(busy.size(), 2u);
  EXPECT_GE(busy[1].at - busy[0].at, 1000ms);
}

TEST(LinkSchedulerTest, ARedirectFromAPublicHostIntoThePrivateNetworkIsRefusedAndUnverified) {
  // 10.0.0.1 stands for a public host; the other 10.0.0.x are private.
  LinkCheckOptions options;
  options.taken_as_public = {"10.0.0.1"};
  const auto is_private = [&options](const std::string& host) {
    return IsPrivateAddress(host, options);
  };
  ScriptedRequester requester;
  requester.script = [&is_private](const LinkRequest& request) {
    const std::string path = request.url.substr(request.url.find('/', 7));
    if (request.refuse_private && is_private(request.host)) {
      LinkReply refused;
      refused.refused_private = true;
      refused.answer.transport = LinkTransport::kOther;
      return refused;
    }
    if (path == "/to-private") return Answer(request, 302, Url(2, "/ok/private"));
    if (path == "/to-public") return Answer(request, 302, Url(1, "/ok/public"));
    if (path == "/to-intranet") return Answer(request, 302, Url(3, "/ok/intranet"));
    return Answer(request, 200);
  };
  const struct {
    std::string address;
    const char* status;
    const char* code;
    std::string asked_next;  // the redirect's target
    bool refuse_private;     // as the second request was asked
  } cases[] = {
      {Url(1, "/to-private"), "unverified", "redirected to a private address",
       Url(2, "/ok/private"), true},
      {Url(1, "/to-public"), "ok", "200", Url(1, "/ok/public"), true},
      // A link into the user's own network is followed within it.
      {Url(4, "/to-intranet"), "ok", "200", Url(3, "/ok/intranet"), false},
  };
  std::vector<std::string> addresses;
  for (const auto& c : cases) addresses.push_back(c.address);
  const LinkHealth health = RunLinkChecks(addresses, options, requester);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(LinkStatusName(health.at(c.address).status), c.status);
    EXPECT_EQ(health.at(c.address).code, c.code);
    const auto next = requester.For(c.asked_next);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].request.refuse_private, c.refuse_private);
    EXPECT_FALSE(requester.For(c.address)[0].request.refuse_private);
  }

  // A transport that could not refuse beforehand still tells where it
  // connected, and that is judged the same.
  ScriptedRequester connected;
  connected.script = [](const LinkRequest& request) {
    if (request.url == Url(1, "/to-private")) return Answer(request, 302, Url(2, "/ok/private"));
    return Answer(request, 200);
  };
  const LinkHealth judged_after = RunLinkChecks({Url(1, "/to-private")}, options, connected);
  EXPECT_EQ(judged_after.at(Url(1, "/to-private")).code, "redirected to a private address");
}

TEST(LinkSchedulerTest, CancelDropsWhatRunsAndLeavesTheRestNotChecked) {
  std::atomic<bool> cancel{false};
  LinkCheckOptions options;
  options.per_host = 1;
  options.cancel = &cancel;
  options.progress = [&cancel](std::size_t done, std::size_t) {
    if (done >= 2) cancel = true;
  };
  std::vector<std::string> addresses;
  for (int i = 0; i < 6; ++i) addresses.push_back(Url(1, "/page/" + std::to_string(i)));
  addresses.push_back(Url(2, "/slow"));
  ScriptedRequester requester;
  requester.delay = 30ms;
  const Clock::time_point start = Clock::now();
  const LinkHealth health = RunLinkChecks(addresses, options, requester);
  EXPECT_LT(Clock::now() - start, requester.slow_delay);
  std::size_t checked = 0;
  for (const std::string& address : addresses) {
    if (health.at(address).status != LinkStatus::kNotChecked) ++checked;
  }
  EXPECT_GE(checked, 2u);
  EXPECT_LT(checked, addresses.size());
  // The slow one was running, and was dropped without waiting for it.
  EXPECT_EQ(health.at(Url(2, "/slow")).status, LinkStatus::kNotChecked);
  EXPECT_TRUE(requester.dropped);
}

}  // namespace
}  // namespace sylvadex
