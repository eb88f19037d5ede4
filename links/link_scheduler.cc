#include "links/link_scheduler.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/address.h"

namespace sylvadex {

const char* const kLinkCheckUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Sylvadex/" SYLVADEX_VERSION " (link check)";

namespace {

using Clock = std::chrono::steady_clock;

bool IsPrivateIpv4(const unsigned char (&a)[4]) {
  return a[0] == 0 ||                             // "this network"; 0.0.0.0 is this host
         a[0] == 10 ||                            // RFC 1918
         (a[0] == 100 && (a[1] & 0xC0) == 64) ||  // shared address space, RFC 6598
         a[0] == 127 ||                           // loopback
         (a[0] == 169 && a[1] == 254) ||          // link-local
         (a[0] == 172 && (a[1] & 0xF0) == 16) ||  // RFC 1918
         (a[0] == 192 && a[1] == 168);            // RFC 1918
}

// A name lookup made again by hand when a request could not resolve a host,
// to tell a name that does not exist from a resolver that did not answer.
// Lookups run on threads of their own that are never waited for, so a
// slow resolver cannot hold up a cancelled check.
class NameLookups {
 public:
  enum class Answer { kPending, kNoSuchName, kFailed, kResolves };

  Answer Look(const std::string& host) {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->answers.find(host);
    if (found != state_->answers.end()) return found->second;
    state_->answers[host] = Answer::kPending;
    std::thread([state = state_, host] {
      addrinfo hints{};
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* result = nullptr;
      const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
      if (result != nullptr) ::freeaddrinfo(result);
      Answer answer = Answer::kFailed;
      if (error == 0) {
        answer = Answer::kResolves;
      } else if (error == EAI_NONAME) {
        answer = Answer::kNoSuchName;
      }
#if defined(EAI_NODATA) && EAI_NODATA != EAI_NONAME
      if (error == EAI_NODATA) answer = Answer::kNoSuchName;
#endif
      std::lock_guard answer_lock(state->mutex);
      state->answers[host] = answer;
    }).detach();
    return Answer::kPending;
  }

 private:
  struct State {
    std::mutex mutex;
    std::unordered_map<std::string, Answer> answers;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The check of one address: one request after another (redirects, the GET
// after a HEAD, a retry after Retry-After).
struct Check {
  std::size_t id = 0;
  std::string address;  // as the shortcut holds it
  std::string start_url;
  std::string url;  // the current request's
  std::string host;
  bool head = true;
  int redirects = 0;
  bool permanent_so_far = true;  // every redirect so far was permanent
  std::string moved_to;
  bool retried = false;
  bool running = false;
  LinkResult result;
  // Whether the address's own host is public, from the address its first
  // request connected to; unknown until that request is done.
  bool start_known = false;
  bool start_public = false;
  bool into_private = false;  // a redirect led from a public host into the private network
};

struct Host {
  int in_flight = 0;
  Clock::time_point next_start{};
  std::deque<Check*> waiting;
  bool queued = false;  // in the ready queue
};

class Scheduler {
 public:
  Scheduler(const LinkCheckOptions& options, LinkRequester& requester)
      : options_(options),
        requester_(requester),
        limits_{options.max_redirects, options.retry_after_limit} {}

  LinkHealth Run(const std::vector<std::string>& addresses) {
    LinkHealth health;
    std::unordered_set<std::string> seen;
    for (const std::string& address : addresses) {
      if (!seen.insert(address).second) continue;
      if (!IsWebAddress(address)) {
        health[address] = LinkResult{};
        continue;
      }
      auto check = std::make_unique<Check>();
      check->id = checks_.size();
      check->address = address;
      const std::string followed = AddressAsFollowed(address);
      if (!requester_.Normalise(followed, check->url, check->host)) {
        Settle(*check, LinkStatus::kDead, "malformed address");
      } else if (IsReservedInvalid(check->host)) {
        Settle(*check, LinkStatus::kDead, "no such host");
      } else {
        check->start_url = check->url;
        Enqueue(*check, /*front=*/false);
      }
      checks_.push_back(std::move(check));
    }
    total_ = checks_.size();
    Report();
    Loop();
    for (const std::unique_ptr<Check>& check : checks_) {
      health[check->address] = std::move(check->result);
    }
    return health;
  }

 private:
  bool Cancelled() const { return options_.cancel != nullptr && options_.cancel->load(); }

  void Report() {
    if (options_.progress) options_.progress(done_, total_);
  }

  void Settle(Check& check, LinkStatus status, std::string code) {
    check.result.status = status;
    check.result.code = std::move(code);
    check.result.checked_at = static_cast<std::int64_t>(std::time(nullptr));
    if (status == LinkStatus::kMoved) {
      check.result.final_address = check.moved_to;
    } else if (check.url != check.start_url && !check.start_url.empty()) {
      check.result.final_address = check.url;
    }
    requester_.Forget(check.id);
    ++done_;
  }

  void Enqueue(Check& check, bool front) {
    Host& host = hosts_[check.host];
    if (front) {
      host.waiting.push_front(&check);
    } else {
      host.waiting.push_back(&check);
    }
    MarkReady(check.host, host);
  }

  // Puts a host that has work and room for it in the queue of hosts that
  // may start a request, by the time it may.
  void MarkReady(const std::string& name, Host& host) {
    if (host.queued || host.waiting.empty() || host.in_flight >= options_.per_host) return;
    host.queued = true;
    ready_.push({host.next_start, sequence_++, name});
  }

  void Loop() {
    while (running_ > 0 || !ready_.empty() || !lookups_waiting_.empty()) {
      if (Cancelled()) break;
      StartDue();
      long long wait_ms = 1000;
      const Clock::time_point now = Clock::now();
      if (!ready_.empty() && running_ < options_.total) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(ready_.top().due - now);
        wait_ms = std::clamp<long long>(wait.count() + 1, 0, 1000);
      }
      if (!lookups_waiting_.empty()) wait_ms = std::min<long long>(wait_ms, 20);
      std::vector<LinkRequester::Ended> ended;
      if (running_ > 0) {
        ended = requester_.Wait(std::chrono::milliseconds(wait_ms));
      } else if (wait_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
      }
      for (LinkRequester::Ended& end : ended) {
        Check& check = *checks_.at(end.id);
        if (!check.running) continue;
        check.running = false;
        --running_;
        Host& host = hosts_[check.host];
        --host.in_flight;
        MarkReady(check.host, host);
        Finished(check, end.reply);
      }
      SettleLookups();
    }
    // Cancelled: what is running is dropped, and all that is not settled
    // stays "not checked".
    if (running_ > 0) requester_.DropAll();
    Report();
  }

  void StartDue() {
    const Clock::time_point now = Clock::now();
    while (!ready_.empty() && running_ < options_.total && ready_.top().due <= now) {
      const std::string name = ready_.top().host;
      ready_.pop();
      Host& host = hosts_[name];
      host.queued = false;
      if (host.waiting.empty() || host.in_flight >= options_.per_host) continue;
      if (host.next_start > now) {
        MarkReady(name, host);
        continue;
      }
      Check* check = host.waiting.front();
      host.waiting.pop_front();
      ++host.in_flight;
      host.next_start = now + options_.host_spacing;
      Start(*check);
      MarkReady(name, host);
    }
  }

  void Start(Check& check) {
    LinkRequest request;
    request.url = check.url;
    request.host = check.host;
    request.head = check.head;
    request.refuse_private = check.redirects > 0 && check.start_public;
    check.running = true;
    ++running_;
    requester_.Start(check.id, request);
  }

  // Sends the check's next request: to the same host again, or after a
  // redirect to whichever host it names.
  void Again(Check& check, const std::string& url) {
    if (const std::optional<LinkVerdict> not_followed = RedirectNotFollowed(url)) {
      check.url = AddressAsFollowed(url);
      Settle(check, not_followed->status, not_followed->note);
      return;
    }
    std::string host;
    std::string normalised;
    if (!requester_.Normalise(url, normalised, host)) {
      Settle(check, LinkStatus::kDead, "malformed redirect");
      return;
    }
    check.url = normalised;
    check.host = host;
    if (IsReservedInvalid(host)) {
      Settle(check, LinkStatus::kDead, "no such host");
      return;
    }
    Enqueue(check, /*front=*/true);
  }

  void Finished(Check& check, LinkReply& reply) {
    if (Cancelled()) return;
    // Judged by the address connected to, which a connection kept from an
    // earlier request also tells.
    if (reply.refused_private) check.into_private = true;
    if (!reply.peer.empty()) {
      if (check.redirects == 0 && !check.start_known) {
        check.start_known = true;
        check.start_public = !IsPrivateAddress(reply.peer, options_);
      } else if (check.redirects > 0 && check.start_public &&
                 IsPrivateAddress(reply.peer, options_)) {
        check.into_private = true;
      }
    }
    LinkAnswer& answer = reply.answer;
    answer.into_private = check.into_private;
    answer.head = check.head;
    Act(check, ClassifyLinkAnswer(answer, SoFar(check), limits_));
    Report();
  }

  static LinkCheckSoFar SoFar(const Check& check) {
    LinkCheckSoFar so_far;
    so_far.redirects = check.redirects;
    so_far.permanent_so_far = check.permanent_so_far;
    so_far.moved = !check.moved_to.empty();
    so_far.retried = check.retried;
    return so_far;
  }

  // Carries out the verdict on the check's last answer.
  void Act(Check& check, const LinkVerdict& verdict) {
    switch (verdict.next) {
      case LinkVerdict::Next::kSettle:
        Settle(check, verdict.status, verdict.note);
        return;
      case LinkVerdict::Next::kFollow:
        ++check.redirects;
        if (verdict.permanent) {
          check.moved_to = verdict.follow;
        } else {
          check.permanent_so_far = false;
        }
        Again(check, verdict.follow);
        return;
      case LinkVerdict::Next::kRetryLater: {
        // Waits as long as the server asked before asking it again.
        check.retried = true;
        Host& host = hosts_[check.host];
        host.next_start = std::max(host.next_start, Clock::now() + verdict.wait);
        Enqueue(check, /*front=*/true);
        return;
      }
      case LinkVerdict::Next::kRetryAsGet:
        check.head = false;
        Enqueue(check, /*front=*/true);
        return;
      case LinkVerdict::Next::kLookUpName:
        lookups_waiting_.push_back(&check);
        lookups_.Look(check.host);
        return;
    }
  }

  void SettleLookups() {
    for (auto it = lookups_waiting_.begin(); it != lookups_waiting_.end();) {
      Check& check = **it;
      const NameLookups::Answer answer = lookups_.Look(check.host);
      if (answer == NameLookups::Answer::kPending) {
        ++it;
        continue;
      }
      it = lookups_waiting_.erase(it);
      LinkAnswer looked_up;
      looked_up.head = check.head;
      looked_up.transport = answer == NameLookups::Answer::kNoSuchName
                                ? LinkTransport::kNoSuchName
                                : LinkTransport::kNameLookupFailed;
      Act(check, ClassifyLinkAnswer(looked_up, SoFar(check), limits_));
      Report();
    }
  }

  struct Ready {
    Clock::time_point due;
    std::uint64_t sequence;  // first come, first served among equals
    std::string host;
    bool operator>(const Ready& other) const {
      return due != other.due ? due > other.due : sequence > other.sequence;
    }
  };

  const LinkCheckOptions& options_;
  LinkRequester& requester_;
  const LinkAnswerLimits limits_;
  std::vector<std::unique_ptr<Check>> checks_;
  std::unordered_map<std::string, Host> hosts_;
  std::priority_queue<Ready, std::vector<Ready>, std::greater<Ready>> ready_;
  std::uint64_t sequence_ = 0;
  int running_ = 0;
  std::size_t done_ = 0;
  std::size_t total_ = 0;
  NameLookups lookups_;
  std::vector<Check*> lookups_waiting_;
};

}  // namespace

bool IsReservedInvalid(const std::string& host) {
  std::string name = host;
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name == "invalid" || (name.size() > 8 && name.ends_with(".invalid"));
}

bool IsPrivateAddress(const std::string& ip, const LinkCheckOptions& options) {
  return std::find(options.taken_as_public.begin(), options.taken_as_public.end(), ip) ==
             options.taken_as_public.end() &&
         IsPrivateNetworkAddress(ip);
}

bool IsPrivateNetworkAddress(const std::string& ip) {
  unsigned char v4[4];
  if (::inet_pton(AF_INET, ip.c_str(), v4) == 1) return IsPrivateIpv4(v4);
  unsigned char v6[16];
  if (::inet_pton(AF_INET6, ip.c_str(), v6) != 1) return false;
  const auto zeros = [&v6](int from, int to) {
    return std::all_of(v6 + from, v6 + to, [](unsigned char b) { return b == 0; });
  };
  if (zeros(0, 15) && v6[15] <= 1) return true;            // :: and ::1
  if (zeros(0, 10) && v6[10] == 0xFF && v6[11] == 0xFF) {  // ::ffff:a.b.c.d
    const unsigned char mapped[4] = {v6[12], v6[13], v6[14], v6[15]};
    return IsPrivateIpv4(mapped);
  }
  return (v6[0] & 0xFE) == 0xFC ||                     // unique local, fc00::/7
         (v6[0] == 0xFE && (v6[1] & 0xC0) == 0x80) ||  // link-local, fe80::/10
         (v6[0] == 0xFE && (v6[1] & 0xC0) == 0xC0);    // site-local, fec0::/10 (retired)
}

LinkHealth RunLinkChecks(const std::vector<std::string>& addresses, const LinkCheckOptions& options,
                         LinkRequester& requester) {
  return Scheduler(options, requester).Run(addresses);
}

LinkHealth CheckAddresses(const std::vector<std::string>& addresses,
                          const LinkCheckOptions& options) {
  const std::unique_ptr<LinkRequester> requester = MakeLinkRequester(options);
  return RunLinkChecks(addresses, options, *requester);
}

}  // namespace sylvadex
