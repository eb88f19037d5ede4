// The link check's requests made with WinHTTP: each request a synchronous
// one on a thread of its own (the scheduler keeps no more than the overall
// limit running), each check in a WinHTTP session of its own, which keeps
// the cookies a site sets along the way. Redirects are not followed by
// WinHTTP: each comes back here, so that the scheduler judges every hop.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "links/link_scheduler.h"
#include "links/web_address.h"
#include "os/windows/windows_text.h"

namespace sylvadex {
namespace {

using Clock = std::chrono::steady_clock;

struct InternetCloser {
  void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

std::wstring Wide(std::string_view text) {
  std::wstring wide;
  WideFromUtf8(text, wide);
  return wide;
}

// The numeric form of a socket address; empty for other families.
std::string NumericAddress(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    sockaddr_in v4;
    std::memcpy(&v4, &address, sizeof v4);
    if (::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) != nullptr) return text;
  } else if (address.ss_family == AF_INET6) {
    sockaddr_in6 v6;
    std::memcpy(&v6, &address, sizeof v6);
    if (::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) != nullptr) return text;
  }
  return {};
}

// Whether `host` resolves to an address of the private network. WinHTTP
// opens its connections itself, with no hook between the name's lookup and
// the connection; so before a request that must not reach the private
// network the name is looked up here, and one that leads there is not
// asked at all. The address WinHTTP then connects to is judged again.
bool ResolvesToPrivate(const std::string& host, int port, const LinkCheckOptions& options) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool any_private = false;
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    sockaddr_storage address{};
    std::memcpy(&address, at->ai_addr, std::min<std::size_t>(at->ai_addrlen, sizeof address));
    if (IsPrivateAddress(NumericAddress(address), options)) any_private = true;
  }
  ::freeaddrinfo(found);
  return any_private;
}

// WinHTTP says only that it could not connect. A connection tried here
// tells a refused one (nothing listens: the site is gone) from a host that
// did not answer.
bool ConnectionRefused(const std::string& host, int port, std::chrono::milliseconds timeout) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool refused = false;
  bool connected = false;
  for (const addrinfo* at = found; at != nullptr && !connected; at = at->ai_next) {
    const SOCKET s = ::socket(at->ai_family, at->ai_socktype, at->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    u_long non_blocking = 1;
    ::ioctlsocket(s, FIONBIO, &non_blocking);
    if (::connect(s, at->ai_addr, static_cast<int>(at->ai_addrlen)) == 0) {
      connected = true;
    } else if (::WSAGetLastError() == WSAEWOULDBLOCK) {
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      timeval wait{static_cast<long>(timeout.count() / 1000),
                   static_cast<long>(timeout.count() % 1000 * 1000)};
      if (::select(0, nullptr, &writable, &failed, &wait) > 0) {
        int error = 0;
        int length = sizeof error;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
        if (error == 0 && FD_ISSET(s, &writable)) {
          connected = true;
        } else if (error == WSAECONNREFUSED) {
          refused = true;
        }
      }
    } else if (::WSAGetLastError() == WSAECONNREFUSED) {
      refused = true;
    }
    ::closesocket(s);
  }
  ::freeaddrinfo(found);
  return refused && !connected;
}

// A header of the answer; empty when it is not there.
std::string Header(HINTERNET request, DWORD which,
                   const wchar_t* name = WINHTTP_HEADER_NAME_BY_INDEX) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, which, name, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!::WinHttpQueryHeaders(request, which, name, value.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  value.resize(size / sizeof(wchar_t));
  return Utf8FromWide(value);
}

// The system's words for a WinHTTP error, which come from winhttp.dll.
std::string WinHttpReason(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                           FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       ::GetModuleHandleW(L"winhttp.dll"), error, 0,
                       reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : L"";
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  return text.empty() ? "WinHTTP error " + std::to_string(error) : Utf8FromWide(text);
}

struct StoreCloser {
  void operator()(HCERTSTORE store) const { ::CertCloseStore(store, 0); }
};
using CertificateStore = std::unique_ptr<void, StoreCloser>;

struct CertificateFreer {
  void operator()(const CERT_CONTEXT* certificate) const {
    ::CertFreeCertificateContext(certificate);
  }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFreer>;

// The certificates of a PEM file, in a store of their own; null when the
// file cannot be read or holds none.
CertificateStore LoadCertificateFile(const std::string& path) {
  std::wstring wide;
  if (!WideFromUtf8(path, wide)) return nullptr;
  std::ifstream file(std::filesystem::path(wide), std::ios::binary);
  if (!file) return nullptr;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  CertificateStore store(::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  if (!store) return nullptr;
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  int added = 0;
  for (std::size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
    const std::size_t end = text.find(kEnd, at);
    if (end == std::string::npos) break;
    const std::string block = text.substr(at, end + kEnd.size() - at);
    at = end + kEnd.size();
    DWORD size = 0;
    if (!::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      continue;
    }
    std::string der(size, '\0');
    if (::CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                               CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()),
                               &size, nullptr, nullptr) &&
        ::CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING,
                                           reinterpret_cast<const BYTE*>(der.data()), size,
                                           CERT_STORE_ADD_ALWAYS, nullptr)) {
      ++added;
    }
  }
  return added > 0 ? std::move(store) : nullptr;
}

// Whether `issuer` signed `subject`.
bool Signed(const CERT_CONTEXT* subject, const CERT_CONTEXT* issuer) {
  return ::CryptVerifyCertificateSignatureEx(
      0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
      const_cast<void*>(static_cast<const void*>(subject)), CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
      const_cast<void*>(static_cast<const void*>(issuer)), 0, nullptr);
}

// The certificate of `candidates` that issued `subject`; null when none did.
Certificate IssuerIn(HCERTSTORE candidates, const CERT_CONTEXT* subject) {
  const CERT_CONTEXT* found = nullptr;
  while ((found =
              ::CertFindCertificateInStore(candidates, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_NAME,
                                           &subject->pCertInfo->Issuer, found)) != nullptr) {
    if (!::CertCompareCertificate(X509_ASN_ENCODING, found->pCertInfo, subject->pCertInfo) &&
        Signed(subject, found)) {
      return Certificate(found);
    }
  }
  return nullptr;
}

// Whether the server's certificate comes, through the intermediates it
// sent, from a certificate of the file. WinHTTP checks the rest (the name,
// the dates) itself; only the issuer it may not know is checked here.
bool IssuedFromFile(HCERTSTORE file, const CERT_CONTEXT* server) {
  Certificate current(::CertDuplicateCertificateContext(server));
  for (int depth = 0; current && depth < 10; ++depth) {
    if (IssuerIn(file, current.get())) return true;
    current = IssuerIn(current->hCertStore, current.get());
  }
  return false;
}

// What the requester and its worker threads share. A worker that WinHTTP
// keeps waiting past its request's deadline (a closed handle does not end
// every blocked call) is left to finish on its own: it holds this, and its
// reply is no longer wanted.
struct Shared {
  explicit Shared(const LinkCheckOptions& given) : options(given) {
    options.cancel = nullptr;
    options.progress = nullptr;
    if (!options.ca_file.empty()) ca_file = LoadCertificateFile(options.ca_file);
  }
  LinkCheckOptions options;  // a copy: a worker may outlive the caller's
  // The certificates of options.ca_file, trusted in place of the system's
  // store; null without one, or when it cannot be read.
  CertificateStore ca_file;
  std::mutex mutex;
  std::condition_variable signal;
  std::vector<LinkRequester::Ended> ended;
};

// One request of a check, made on a worker thread.
struct Transfer {
  std::size_t id = 0;
  std::shared_ptr<void> session;  // the check's, kept across its requests
  LinkRequest request;
  Clock::time_point deadline;
  std::thread worker;
  // Guarded by Shared::mutex: the request's handle while it is open (the
  // scheduler's thread closes it to end the request), whether its reply is
  // still wanted, and whether the worker has given it.
  HINTERNET open_request = nullptr;
  bool abandoned = false;
  bool finished = false;
  DWORD secure_failure = 0;  // WINHTTP_CALLBACK_STATUS_FLAG_* of a failed TLS handshake
};

void CALLBACK SecureFailure(HINTERNET, DWORD_PTR context, DWORD status, void* information,
                            DWORD length) {
  if (status == WINHTTP_CALLBACK_STATUS_SECURE_FAILURE && information != nullptr &&
      length >= sizeof(DWORD) && context != 0) {
    DWORD flags = 0;
    std::memcpy(&flags, information, sizeof flags);
    reinterpret_cast<Transfer*>(context)->secure_failure |= flags;
  }
}

LinkReply Failed(LinkTransport how, std::string detail) {
  LinkReply reply;
  reply.answer.transport = how;
  reply.answer.detail = std::move(detail);
  return reply;
}

// The reply to a request that got no answer, or whose answer broke off.
LinkReply Unanswered(const Shared& shared, const Transfer& transfer, DWORD error,
                     const WebTarget& target, LinkReply reply) {
  LinkAnswer& answer = reply.answer;
  answer = LinkAnswer{};
  answer.detail = WinHttpReason(error);
  const DWORD flags = transfer.secure_failure;
  bool other_name = (flags & WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID) != 0;
  bool untrusted = (flags & WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA) != 0;
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      answer.transport = LinkTransport::kNameNotResolved;
      return reply;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      answer.transport = LinkTransport::kCouldNotConnect;
      answer.connection_refused =
          ConnectionRefused(target.host, target.port, shared.options.connect_timeout);
      return reply;
    case ERROR_WINHTTP_TIMEOUT:
      answer.transport = LinkTransport::kTimedOut;
      return reply;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      other_name = true;
      [[fallthrough]];
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      untrusted = untrusted || error == ERROR_WINHTTP_SECURE_INVALID_CA;
      [[fallthrough]];
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      answer.transport = LinkTransport::kCertificate;
      // The words link_answer reads as a certificate for another name. A
      // certificate from an issuer not trusted proves nothing, whatever
      // name it holds, as with libcurl, which stops at the issuer.
      if (other_name && !untrusted) {
        answer.detail = "the certificate's subject name does not match the host";
      }
      return reply;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_CONNECTION_ERROR:
      answer.transport = LinkTransport::kBrokenAnswer;
      return reply;
    default:
      answer.transport = LinkTransport::kOther;
      return reply;
  }
}

// Whether the issuer the check trusts (the system's, or the certificate
// file's) issued the server's certificate: the certificate taken from a
// handshake of `request`, which has been sent.
bool IssuerTrusted(const Shared& shared, HINTERNET request) {
  if (!shared.ca_file) return true;  // WinHTTP checked it against the system's store
  const CERT_CONTEXT* server = nullptr;
  DWORD size = sizeof server;
  const bool known =
      ::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) &&
      server != nullptr && IssuedFromFile(shared.ca_file.get(), server);
  if (server != nullptr) ::CertFreeCertificateContext(server);
  return known;
}

// A handshake that failed without saying why (Wine's WinHTTP reports no
// flags): one more, with a certificate for another name let through, tells
// whether the name was what failed. It sends a HEAD to that server.
DWORD WhyHandshakeFailed(const Shared& shared, HINTERNET connection, const WebTarget& target) {
  HINTERNET probe = ::WinHttpOpenRequest(
      connection, L"HEAD", Wide(target.target).c_str(), nullptr, WINHTTP_NO_REFERER,
      WINHTTP_DEFAULT_ACCEPT_TYPES,
      WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY | WINHTTP_FLAG_SECURE);
  if (probe == nullptr) return 0;
  DWORD flags = SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
  if (shared.ca_file) flags |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  ::WinHttpSetOption(probe, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
  DWORD why = 0;
  if (::WinHttpSendRequest(probe, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                           0)) {
    why = IssuerTrusted(shared, probe) ? WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID
                                       : WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA;
  }
  ::WinHttpCloseHandle(probe);
  return why;
}

// Sends the request and reads its answer.
LinkReply Exchange(const Shared& shared, Transfer& transfer, HINTERNET connection,
                   HINTERNET request, const WebTarget& target, bool head) {
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&transfer);
  ::WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  ::WinHttpSetStatusCallback(request, SecureFailure, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
  const int connect = static_cast<int>(shared.options.connect_timeout.count());
  const int whole = static_cast<int>(shared.options.request_timeout.count());
  ::WinHttpSetTimeouts(request, connect, connect, whole, whole);
  std::wstring headers =
      L"Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
      L"Accept-Language: en;q=0.9, *;q=0.5\r\n";
  if (!head) headers += L"Range: bytes=0-1023\r\n";

  // With a certificate file, WinHTTP is told to let an issuer it does not
  // know pass, and the issuer is checked against the file before the
  // answer is read.
  const bool own_issuers = target.secure && shared.ca_file;
  if (own_issuers) {
    DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    ::WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
  }
  bool sent = ::WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                                   WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
  DWORD error = sent ? 0 : ::GetLastError();
  if (sent && own_issuers && !IssuerTrusted(shared, request)) {
    transfer.secure_failure |= WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA;
    sent = false;
    error = ERROR_WINHTTP_SECURE_INVALID_CA;
  }
  if (!sent && transfer.secure_failure == 0 &&
      (error == ERROR_WINHTTP_SECURE_FAILURE || error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR)) {
    transfer.secure_failure = WhyHandshakeFailed(shared, connection, target);
  }
  if (sent && !::WinHttpReceiveResponse(request, nullptr)) {
    sent = false;
    error = ::GetLastError();
  }
  LinkReply reply;
  WINHTTP_CONNECTION_INFO info{};
  info.cbSize = sizeof info;
  DWORD info_size = sizeof info;
  if (::WinHttpQueryOption(request, WINHTTP_OPTION_CONNECTION_INFO, &info, &info_size)) {
    reply.peer = NumericAddress(info.RemoteAddress);
  }
  if (!sent) return Unanswered(shared, transfer, error, target, std::move(reply));

  DWORD code = 0;
  DWORD code_size = sizeof code;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &code, &code_size, WINHTTP_NO_HEADER_INDEX);
  LinkAnswer& answer = reply.answer;
  answer.code = static_cast<long>(code);
  for (const wchar_t* name : {L"cf-mitigated", L"x-amzn-waf-action"}) {
    if (IsChallengeHeaderValue(Header(request, WINHTTP_QUERY_CUSTOM, name))) {
      answer.challenge = true;
    }
  }
  if (code >= 300 && code < 400) {
    const std::string location = Header(request, WINHTTP_QUERY_LOCATION);
    if (!location.empty()) answer.location = ResolveAddress(transfer.request.url, location);
  }
  if (const std::string retry_after = Header(request, WINHTTP_QUERY_RETRY_AFTER);
      !retry_after.empty()) {
    answer.retry_after = RetryAfterSeconds(retry_after, static_cast<long long>(std::time(nullptr)));
  }
  if (!head) {
    // The body is read up to the limit, then the request is ended: a
    // server that ignores the range has said what it had to say.
    std::size_t read_so_far = 0;
    char buffer[8192];
    for (;;) {
      DWORD read = 0;
      if (!::WinHttpReadData(request, buffer, sizeof buffer, &read)) {
        return Unanswered(shared, transfer, ::GetLastError(), target, std::move(reply));
      }
      read_so_far += read;
      if (read == 0 || read_so_far > kLinkCheckBodyLimit) break;
    }
  }
  return reply;
}

// Makes the request, on the worker thread.
LinkReply Ask(Shared& shared, Transfer& transfer) {
  const LinkRequest& asked = transfer.request;
  WebTarget target;
  if (!SplitWebAddress(asked.url, target)) {
    return Failed(LinkTransport::kOther, "malformed address");
  }
  if (target.secure && !shared.options.ca_file.empty() && !shared.ca_file) {
    return Failed(LinkTransport::kOther,
                  "cannot read certificates from '" + shared.options.ca_file + "'");
  }
  if (!transfer.session) return Failed(LinkTransport::kOther, WinHttpReason(::GetLastError()));
  if (asked.refuse_private && ResolvesToPrivate(target.host, target.port, shared.options)) {
    LinkReply reply;
    reply.refused_private = true;
    reply.answer.transport = LinkTransport::kOther;
    return reply;
  }
  Internet connection(::WinHttpConnect(transfer.session.get(), Wide(target.host).c_str(),
                                       static_cast<INTERNET_PORT>(target.port), 0));
  if (!connection) return Failed(LinkTransport::kOther, WinHttpReason(::GetLastError()));
  HINTERNET request = ::WinHttpOpenRequest(
      connection.get(), asked.head ? L"HEAD" : L"GET", Wide(target.target).c_str(), nullptr,
      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
      WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY |
          (target.secure ? WINHTTP_FLAG_SECURE : 0));
  if (request == nullptr) return Failed(LinkTransport::kOther, WinHttpReason(::GetLastError()));
  {
    std::lock_guard lock(shared.mutex);
    if (transfer.abandoned) {
      ::WinHttpCloseHandle(request);
      return Failed(LinkTransport::kTimedOut, "timed out");
    }
    transfer.open_request = request;
  }
  LinkReply reply = Exchange(shared, transfer, connection.get(), request, target, asked.head);
  std::lock_guard lock(shared.mutex);
  // Closed already when the scheduler's thread gave up on it.
  if (transfer.open_request != nullptr) {
    ::WinHttpCloseHandle(transfer.open_request);
    transfer.open_request = nullptr;
  }
  return reply;
}

// Ends a request from the scheduler's thread: its reply is no longer
// wanted. Called with Shared::mutex held.
void Abandon(Transfer& transfer) {
  transfer.abandoned = true;
  if (transfer.open_request != nullptr) {
    ::WinHttpCloseHandle(transfer.open_request);
    transfer.open_request = nullptr;
  }
}

// Joins a worker that is done; leaves one that is not to end on its own.
void Release(Transfer& transfer, bool finished) {
  if (!transfer.worker.joinable()) return;
  if (finished) {
    transfer.worker.join();
  } else {
    transfer.worker.detach();
  }
}

class WinHttpLinkRequester : public LinkRequester {
 public:
  explicit WinHttpLinkRequester(const LinkCheckOptions& options)
      : shared_(std::make_shared<Shared>(options)) {
    // Winsock, for the name lookups and connections tried here; never
    // cleaned up, as lookups of the scheduler may outlive the requester.
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }

  ~WinHttpLinkRequester() override { DropAll(); }

  bool Normalise(const std::string& address, std::string& url, std::string& host) override {
    return NormaliseWebAddress(address, url, host);
  }

  void Start(std::size_t id, const LinkRequest& request) override {
    std::shared_ptr<Transfer>& slot = transfers_[id];
    std::shared_ptr<void> session;
    if (slot) {
      Release(*slot, true);
      session = slot->session;
    }
    if (!session) session = OpenSession();
    slot = std::make_shared<Transfer>();
    slot->id = id;
    slot->session = std::move(session);
    slot->request = request;
    slot->deadline = Clock::now() + shared_->options.request_timeout;
    slot->worker = std::thread([shared = shared_, transfer = slot] {
      LinkReply reply = Ask(*shared, *transfer);
      std::lock_guard lock(shared->mutex);
      transfer->finished = true;
      if (transfer->abandoned) return;
      shared->ended.push_back({transfer->id, std::move(reply)});
      shared->signal.notify_one();
    });
  }

  std::vector<Ended> Wait(std::chrono::milliseconds wait) override {
    std::unique_lock lock(shared_->mutex);
    Clock::time_point until = Clock::now() + wait;
    for (const auto& [id, transfer] : transfers_) {
      if (!transfer->finished && !transfer->abandoned) until = std::min(until, transfer->deadline);
    }
    shared_->signal.wait_until(lock, until, [this] { return !shared_->ended.empty(); });
    std::vector<Ended> ended = std::move(shared_->ended);
    shared_->ended.clear();
    // A request past its time is given up here: WinHTTP's own time-outs
    // are for each step, not for the whole request.
    const Clock::time_point now = Clock::now();
    for (const auto& [id, transfer] : transfers_) {
      if (!transfer->finished && !transfer->abandoned && transfer->deadline <= now) {
        Abandon(*transfer);
        ended.push_back({id, Failed(LinkTransport::kTimedOut, "timed out")});
      }
    }
    std::vector<std::pair<std::shared_ptr<Transfer>, bool>> release;
    for (const Ended& end : ended) {
      const std::shared_ptr<Transfer>& transfer = transfers_.at(end.id);
      release.emplace_back(transfer, transfer->finished);
    }
    lock.unlock();
    for (const auto& [transfer, finished] : release) Release(*transfer, finished);
    return ended;
  }

  void Forget(std::size_t id) override {
    const auto found = transfers_.find(id);
    if (found == transfers_.end()) return;
    bool finished = false;
    {
      std::lock_guard lock(shared_->mutex);
      finished = found->second->finished;
      if (!finished) Abandon(*found->second);
    }
    Release(*found->second, finished);
    transfers_.erase(found);
  }

  void DropAll() override {
    std::vector<std::pair<std::shared_ptr<Transfer>, bool>> release;
    {
      std::lock_guard lock(shared_->mutex);
      for (const auto& [id, transfer] : transfers_) {
        if (!transfer->finished) Abandon(*transfer);
        release.emplace_back(transfer, transfer->finished);
      }
      shared_->ended.clear();
    }
    for (const auto& [transfer, finished] : release) Release(*transfer, finished);
    transfers_.clear();
  }

 private:
  std::shared_ptr<void> OpenSession() const {
    const std::wstring agent = Wide(kLinkCheckUserAgent);
    // The system's proxy settings, found the way the system finds them
    // (Windows 8.1 and later); older systems take the configured proxy.
    HINTERNET session = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (session == nullptr) {
      session = ::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                              WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    }
    if (session == nullptr) return nullptr;
    const int connect = static_cast<int>(shared_->options.connect_timeout.count());
    const int whole = static_cast<int>(shared_->options.request_timeout.count());
    ::WinHttpSetTimeouts(session, connect, connect, whole, whole);
    return std::shared_ptr<void>(session, InternetCloser{});
  }

  std::shared_ptr<Shared> shared_;
  std::unordered_map<std::size_t, std::shared_ptr<Transfer>> transfers_;
};

}  // namespace

std::unique_ptr<LinkRequester> MakeLinkRequester(const LinkCheckOptions& options) {
  return std::make_unique<WinHttpLinkRequester>(options);
}

}  // namespace sylvadex
