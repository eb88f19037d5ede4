#include "links/link_checker.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "links/link_answer.h"
#include "links/link_cache.h"
#include "core/address.h"
#include "core/text.h"
#include "publish/curl_connection.h"
#include "os/host.h"

namespace sylvadex {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Sylvadex/" SYLVADEX_VERSION " (link check)";
// The part of a body read before a GET is cut short: enough for any server
// that ignores the range to have sent its status and headers.
constexpr std::size_t kBodyLimit = 64 * 1024;

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The address, normalised as libcurl will send it (spaces and other bytes
// a browser would encode percent-encoded), and its host name in lower case.
bool ParseAddress(const std::string& address, std::string& url, std::string& host) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed ||
      curl_url_set(parsed.get(), CURLUPART_URL, address.c_str(), CURLU_URLENCODE) != CURLUE_OK) {
    return false;
  }
  char* text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return false;
  url = text;
  curl_free(text);
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &text, 0) != CURLUE_OK) return false;
  host = AsciiLower(text);
  curl_free(text);
  return !host.empty();
}

// Names under "invalid" never resolve; no lookup is made for them.
bool IsReservedInvalid(const std::string& host) {
  std::string name = host;
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name == "invalid" || (name.size() > 8 && name.ends_with(".invalid"));
}

bool IsPrivateIpv4(const unsigned char (&a)[4]) {
  return a[0] == 0 ||                             // "this network"; 0.0.0.0 is this host
         a[0] == 10 ||                            // RFC 1918
         (a[0] == 100 && (a[1] & 0xC0) == 64) ||  // shared address space, RFC 6598
         a[0] == 127 ||                           // loopback
         (a[0] == 169 && a[1] == 254) ||          // link-local
         (a[0] == 172 && (a[1] & 0xF0) == 16) ||  // RFC 1918
         (a[0] == 192 && a[1] == 168);            // RFC 1918
}

// IsPrivateNetworkAddress, but for the addresses the options take for public.
bool IsPrivateAddress(const std::string& ip, const LinkCheckOptions& options) {
  return std::find(options.taken_as_public.begin(), options.taken_as_public.end(), ip) ==
             options.taken_as_public.end() &&
         IsPrivateNetworkAddress(ip);
}

// The numeric form of a socket address; empty for other families.
std::string NumericAddress(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    sockaddr_in v4;
    std::memcpy(&v4, address, sizeof v4);
    if (::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) != nullptr) return text;
  } else if (address->sa_family == AF_INET6) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    if (::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) != nullptr) return text;
  }
  return {};
}

// A name lookup made again by hand when libcurl could not resolve a host,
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
#ifdef EAI_NODATA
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

struct Host;

// The check of one address: one request after another (redirects, the GET
// after a HEAD, a retry after Retry-After) on one handle, which keeps the
// cookies a site sets along the way.
struct Check {
  std::string address;  // as the shortcut holds it
  std::string start_url;
  std::string url;  // the current request's
  std::string host;
  curl_connection::CurlHandle easy;
  bool head = true;
  int redirects = 0;
  bool permanent_so_far = true;  // every redirect so far was permanent
  std::string moved_to;
  bool retried = false;
  std::size_t body_bytes = 0;
  bool cut_short = false;
  char error[CURL_ERROR_SIZE] = {};
  LinkResult result;
  const LinkCheckOptions* options = nullptr;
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

std::size_t CountBody(char*, std::size_t size, std::size_t count, void* user) {
  Check& check = *static_cast<Check*>(user);
  check.body_bytes += size * count;
  if (check.body_bytes > kBodyLimit) {
    check.cut_short = true;
    return 0;
  }
  return size * count;
}

// Opens each connection's socket, after the host's name is resolved and
// before anything is sent: a redirect from a public host to a private
// address gets no connection.
curl_socket_t OpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  Check& check = *static_cast<Check*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && check.redirects > 0 && check.start_public &&
      IsPrivateAddress(NumericAddress(&address->addr), *check.options)) {
    check.into_private = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

bool HasChallengeHeader(CURL* easy) {
  for (const char* name : {"cf-mitigated", "x-amzn-waf-action"}) {
    curl_header* header = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) == CURLHE_OK &&
        header != nullptr && header->value != nullptr) {
      const std::string value = AsciiLower(header->value);
      if (value.find("challenge") != std::string::npos ||
          value.find("captcha") != std::string::npos) {
        return true;
      }
    }
  }
  return false;
}

// How a request that got no answer ended. On the number: libcurl adds codes
// in every release and the rest share the default, so they are not listed
// one by one.
LinkTransport TransportOf(CURLcode result) {
  switch (static_cast<int>(result)) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return LinkTransport::kNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return LinkTransport::kCouldNotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return LinkTransport::kTimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
      return LinkTransport::kCertificate;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return LinkTransport::kBrokenAnswer;
    default:
      return LinkTransport::kOther;
  }
}

class Checker {
 public:
  explicit Checker(const LinkCheckOptions& options)
      : options_(options), limits_{options.max_redirects, options.retry_after_limit} {
    curl_connection::GlobalInitOnce();
    multi_.reset(curl_multi_init());
    headers_.reset(curl_slist_append(
        nullptr, "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
    headers_.reset(curl_slist_append(headers_.release(), "Accept-Language: en;q=0.9, *;q=0.5"));
  }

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
      check->address = address;
      check->options = &options_;
      const std::string followed = AddressAsFollowed(address);
      if (!ParseAddress(followed, check->url, check->host)) {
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
    check.easy.reset();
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
      int timeout_ms = 1000;
      const Clock::time_point now = Clock::now();
      if (!ready_.empty() && running_ < options_.total) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(ready_.top().due - now);
        timeout_ms = static_cast<int>(std::clamp<long long>(wait.count() + 1, 0, 1000));
      }
      if (!lookups_waiting_.empty()) timeout_ms = std::min(timeout_ms, 20);
      if (running_ > 0) {
        curl_multi_poll(multi_.get(), nullptr, 0, timeout_ms, nullptr);
      } else if (timeout_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
      }
      int still_running = 0;
      curl_multi_perform(multi_.get(), &still_running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Check* check = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &check);
        const CURLcode result = message->data.result;
        curl_multi_remove_handle(multi_.get(), message->easy_handle);
        --running_;
        Host& host = hosts_[check->host];
        --host.in_flight;
        MarkReady(check->host, host);
        Finished(*check, result);
      }
      SettleLookups();
    }
    // Cancelled: what is running is dropped, and all that is not settled
    // stays "not checked".
    for (const std::unique_ptr<Check>& check : checks_) {
      if (check->easy) {
        curl_multi_remove_handle(multi_.get(), check->easy.get());
        check->easy.reset();
      }
    }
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
    if (!check.easy) {
      check.easy.reset(curl_easy_init());
      CURL* easy = check.easy.get();
      curl_easy_setopt(easy, CURLOPT_PRIVATE, &check);
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, check.error);
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
      curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(options_.connect_timeout.count()));
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                       static_cast<long>(options_.request_timeout.count()));
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, CountBody);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &check);
      curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
      curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &check);
      if (!options_.ca_file.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, options_.ca_file.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
      }
    }
    CURL* easy = check.easy.get();
    check.error[0] = '\0';
    check.body_bytes = 0;
    check.cut_short = false;
    curl_easy_setopt(easy, CURLOPT_URL, check.url.c_str());
    if (check.head) {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
      curl_easy_setopt(easy, CURLOPT_RANGE, nullptr);
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(easy, CURLOPT_RANGE, "0-1023");
    }
    curl_multi_add_handle(multi_.get(), easy);
    ++running_;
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
    if (!ParseAddress(url, normalised, host)) {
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

  void Finished(Check& check, CURLcode result) {
    long code = 0;
    curl_easy_getinfo(check.easy.get(), CURLINFO_RESPONSE_CODE, &code);
    const bool answered =
        code > 0 && (result == CURLE_OK || (result == CURLE_WRITE_ERROR && check.cut_short));
    if (Cancelled()) return;
    // Judged by the address connected to, which a connection kept from an
    // earlier request also tells.
    char* ip = nullptr;
    curl_easy_getinfo(check.easy.get(), CURLINFO_PRIMARY_IP, &ip);
    if (ip != nullptr && *ip != '\0') {
      if (check.redirects == 0 && !check.start_known) {
        check.start_known = true;
        check.start_public = !IsPrivateAddress(ip, options_);
      } else if (check.redirects > 0 && check.start_public && IsPrivateAddress(ip, options_)) {
        check.into_private = true;
      }
    }
    LinkAnswer answer;
    answer.into_private = check.into_private;
    answer.head = check.head;
    if (answered) {
      answer.code = code;
      answer.challenge = HasChallengeHeader(check.easy.get());
      char* location = nullptr;
      curl_easy_getinfo(check.easy.get(), CURLINFO_REDIRECT_URL, &location);
      if (location != nullptr) answer.location = location;
      curl_off_t seconds = -1;
      if (curl_easy_getinfo(check.easy.get(), CURLINFO_RETRY_AFTER, &seconds) == CURLE_OK) {
        answer.retry_after = seconds;
      }
    } else {
      long os_error = 0;
      curl_easy_getinfo(check.easy.get(), CURLINFO_OS_ERRNO, &os_error);
      answer.transport = TransportOf(result);
      answer.connection_refused = os_error == ECONNREFUSED;
      answer.detail = check.error[0] != '\0' ? check.error : curl_easy_strerror(result);
    }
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
        check.easy.reset();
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
  const LinkAnswerLimits limits_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  curl_connection::Slist headers_;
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

LinkHealth CheckAddresses(const std::vector<std::string>& addresses,
                          const LinkCheckOptions& options) {
  return Checker(options).Run(addresses);
}

std::string LinkCachePath() {
  // Only an absolute XDG_CACHE_HOME counts, as the base directory rules say.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
    return std::string(cache) + "/sylvadex/links";
  }
  std::string home = HomeFolder();
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return (home == "/" ? "" : home) + "/.cache/sylvadex/links";
}

LinkHealth CheckShortcutLinks(FileSystem& fs, const std::vector<ShortcutLink>& links,
                              const LinkCheckRun& run, std::vector<std::string>& warnings) {
  const std::string cache_path = run.cache_path.empty() ? LinkCachePath() : run.cache_path;
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));

  LinkCache cache;
  FileDetails details;
  // No cache file yet is the usual first run, not worth a word. One larger
  // than any this program writes is refused by its size, before it is read,
  // and read no further than the bound should it have grown since.
  const auto too_large = [&cache_path](const std::string& size) {
    return "Cannot use the link cache '" + cache_path + "': It is " + size + ", more than the " +
           std::to_string(kMaxLinkCacheBytes) +
           " bytes a link cache may have; the links are checked without it.";
  };
  if (fs.Examine(cache_path, details).ok()) {
    if (details.size > kMaxLinkCacheBytes) {
      warnings.push_back(too_large(std::to_string(details.size) + " bytes"));
    } else {
      std::string text;
      text.reserve(static_cast<std::size_t>(details.size) + 1);
      const Status read = fs.ReadFile(
          cache_path, [&text](std::string_view chunk) { text.append(chunk); },
          kMaxLinkCacheBytes + 1);
      if (!read.ok()) {
        warnings.push_back(read.message());
      } else if (text.size() > kMaxLinkCacheBytes) {
        warnings.push_back(too_large("larger than when it was examined"));
      } else {
        cache = LinkCache::Parse(text);
      }
    }
  }

  LinkHealth health;
  std::vector<std::string> to_check;
  for (const ShortcutLink& link : links) {
    if (health.contains(link.address)) continue;
    const LinkResult* cached =
        run.recheck ? nullptr : cache.Fresh(link.address, now, run.cache_age_seconds);
    if (cached != nullptr) {
      health[link.address] = *cached;
    } else {
      health[link.address] = LinkResult{};
      if (IsWebAddress(link.address)) to_check.push_back(link.address);
    }
  }
  if (to_check.empty()) return health;

  LinkHealth checked = CheckAddresses(to_check, run.check);
  // Results are stamped as they settle, so the cache is written as of now.
  const std::int64_t checked_by = static_cast<std::int64_t>(std::time(nullptr));
  for (auto& [address, result] : checked) {
    cache.Store(address, result);
    health[address] = std::move(result);
  }
  if (Status made = MakeFolders(cache_path.substr(0, cache_path.rfind('/')), 0700); !made.ok()) {
    warnings.push_back(made.message());
    return health;
  }
  // Entries are kept a week beyond their use, so that a longer cache time
  // given once still finds them.
  const std::int64_t keep = std::max<std::int64_t>(run.cache_age_seconds, 7 * 24 * 3600);
  if (Status written = fs.WriteFileAtomically(cache_path, cache.Serialize(checked_by, keep));
      !written.ok()) {
    warnings.push_back(written.message());
  }
  return health;
}

}  // namespace sylvadex
