// The link check's requests made with libcurl's multi interface: all of a
// run's requests on one thread, each check on an easy handle of its own,
// which keeps the cookies a site sets along the way.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "core/text.h"
#include "links/link_scheduler.h"
#include "publish/curl_connection.h"

namespace sylvadex {
namespace {

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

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

// One check's handle and what its callbacks need.
struct Transfer {
  std::size_t id = 0;
  curl_connection::CurlHandle easy;
  std::size_t body_bytes = 0;
  bool cut_short = false;
  bool refuse_private = false;
  bool refused_private = false;
  char error[CURL_ERROR_SIZE] = {};
  const LinkCheckOptions* options = nullptr;
};

std::size_t CountBody(char*, std::size_t size, std::size_t count, void* user) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  transfer.body_bytes += size * count;
  if (transfer.body_bytes > kLinkCheckBodyLimit) {
    transfer.cut_short = true;
    return 0;
  }
  return size * count;
}

// Opens each connection's socket, after the host's name is resolved and
// before anything is sent: a redirect from a public host to a private
// address gets no connection.
curl_socket_t OpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && transfer.refuse_private &&
      IsPrivateAddress(NumericAddress(&address->addr), *transfer.options)) {
    transfer.refused_private = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

bool HasChallengeHeader(CURL* easy) {
  for (const char* name : {"cf-mitigated", "x-amzn-waf-action"}) {
    curl_header* header = nullptr;
    if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) == CURLHE_OK &&
        header != nullptr && header->value != nullptr && IsChallengeHeaderValue(header->value)) {
      return true;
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

class CurlLinkRequester : public LinkRequester {
 public:
  explicit CurlLinkRequester(const LinkCheckOptions& options) : options_(options) {
    curl_connection::GlobalInitOnce();
    multi_.reset(curl_multi_init());
    headers_.reset(curl_slist_append(
        nullptr, "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
    headers_.reset(curl_slist_append(headers_.release(), "Accept-Language: en;q=0.9, *;q=0.5"));
  }

  ~CurlLinkRequester() override { DropAll(); }

  bool Normalise(const std::string& address, std::string& url, std::string& host) override {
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

  void Start(std::size_t id, const LinkRequest& request) override {
    std::unique_ptr<Transfer>& slot = transfers_[id];
    if (!slot) {
      slot = std::make_unique<Transfer>();
      slot->id = id;
      slot->options = &options_;
      slot->easy.reset(curl_easy_init());
      Transfer& transfer = *slot;
      CURL* easy = transfer.easy.get();
      curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.error);
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_USERAGENT, kLinkCheckUserAgent);
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_.get());
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
      curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(options_.connect_timeout.count()));
      curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                       static_cast<long>(options_.request_timeout.count()));
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, CountBody);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
      curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
      curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &transfer);
      if (!options_.ca_file.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, options_.ca_file.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
      }
    }
    Transfer& transfer = *slot;
    CURL* easy = transfer.easy.get();
    transfer.error[0] = '\0';
    transfer.body_bytes = 0;
    transfer.cut_short = false;
    transfer.refuse_private = request.refuse_private;
    transfer.refused_private = false;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    if (request.head) {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
      curl_easy_setopt(easy, CURLOPT_RANGE, nullptr);
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(easy, CURLOPT_RANGE, "0-1023");
    }
    curl_multi_add_handle(multi_.get(), easy);
  }

  std::vector<Ended> Wait(std::chrono::milliseconds wait) override {
    curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
    int still_running = 0;
    curl_multi_perform(multi_.get(), &still_running);
    std::vector<Ended> ended;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      const CURLcode result = message->data.result;
      curl_multi_remove_handle(multi_.get(), message->easy_handle);
      ended.push_back({transfer->id, Reply(*transfer, result)});
    }
    return ended;
  }

  void Forget(std::size_t id) override { transfers_.erase(id); }

  void DropAll() override {
    for (auto& [id, transfer] : transfers_) {
      curl_multi_remove_handle(multi_.get(), transfer->easy.get());
    }
    transfers_.clear();
  }

 private:
  static LinkReply Reply(Transfer& transfer, CURLcode result) {
    CURL* easy = transfer.easy.get();
    LinkReply reply;
    reply.refused_private = transfer.refused_private;
    char* ip = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &ip);
    if (ip != nullptr) reply.peer = ip;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    const bool answered =
        code > 0 && (result == CURLE_OK || (result == CURLE_WRITE_ERROR && transfer.cut_short));
    LinkAnswer& answer = reply.answer;
    if (answered) {
      answer.code = code;
      answer.challenge = HasChallengeHeader(easy);
      char* location = nullptr;
      curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
      if (location != nullptr) answer.location = location;
      curl_off_t seconds = -1;
      if (curl_easy_getinfo(easy, CURLINFO_RETRY_AFTER, &seconds) == CURLE_OK) {
        answer.retry_after = seconds;
      }
    } else {
      long os_error = 0;
      curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
      answer.transport = TransportOf(result);
      answer.connection_refused = os_error == ECONNREFUSED;
      answer.detail = transfer.error[0] != '\0' ? transfer.error : curl_easy_strerror(result);
    }
    return reply;
  }

  const LinkCheckOptions& options_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  curl_connection::Slist headers_;
  std::unordered_map<std::size_t, std::unique_ptr<Transfer>> transfers_;
};

}  // namespace

std::unique_ptr<LinkRequester> MakeLinkRequester(const LinkCheckOptions& options) {
  return std::make_unique<CurlLinkRequester>(options);
}

}  // namespace sylvadex
