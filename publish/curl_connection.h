#pragma once

// The libcurl connection that publishing uses: one login to one server with
// the trust, time-outs and callbacks every transfer shares, and the reasons
// for its failures in plain words. Used by the single-page and the whole-site
// publisher alike.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "publish/host_key.h"
#include "publish/publish_plan.h"
#include "publish/publish_text.h"
#include "publish/publisher.h"
#include "publish/server_words.h"

namespace sylvadex::curl_connection {

// The words of names, paths and server replies that every transport shares.
using namespace server_words;

// Eight random hex digits.
std::string RandomSuffix();

void GlobalInitOnce();

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// The server commands `lines` as a libcurl list, in time linear in their
// number. Empty (no list at all) when a line holds a line break or a NUL, which
// would let the text after it reach the server as a command of its own, or
// when memory runs out: the caller refuses to send anything then.
Slist MakeSlist(const std::vector<std::string>& lines);

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// What the callbacks of one connection saw.
struct Transfer {
  std::FILE* file = nullptr;
  // An upload from memory instead of a file: `memory` from `memory_at` on.
  const std::string* memory = nullptr;
  std::size_t memory_at = 0;
  // A download lands in `received`; more than `receive_limit` bytes end it.
  std::string* received = nullptr;
  std::size_t receive_limit = 0;
  bool receive_overflow = false;
  // Bytes uploaded so far, as libcurl last reported them.
  std::uint64_t uploaded = 0;
  // Once set (by another thread or the loop that drives the transfer), the
  // transfer is cancelled at the next progress call.
  const std::atomic<bool>* cancel = nullptr;
  bool read_started = false;
  int read_errno = 0;
  std::uint64_t total = 0;
  const PublishProgress* progress = nullptr;
  bool cancelled = false;
  // Stall watch: once the upload runs (with watch_replies, once connected),
  // stall_ms without a sign that the server is still at work ends the
  // transfer. Signs are bytes handed to the socket or received, fewer bytes
  // waiting in the socket for the server to take (its unsent bytes, watched
  // on a data connection even after libcurl has closed it), and a reply from
  // the server. Bytes handed to the socket alone would not do: a slow server
  // may still be reading for minutes what the socket took at once.
  long stall_ms = 0;
  bool watch_replies = false;
  curl_off_t last_sent = -1;
  curl_off_t last_received = -1;
  std::uint64_t last_unsent = ~std::uint64_t{0};
  std::size_t replies = 0;  // server replies so far
  std::size_t last_replies = 0;
  std::chrono::steady_clock::time_point last_change;
  bool stalled = false;
  CURL* handle = nullptr;  // the handle of the connection (set by Connection)
  std::string last_reply;
  int key_match = -1;    // a curl_khmatch once the host key was checked
  HostKeySeen key_seen;  // the key the SFTP server showed, for an unknown host's message
};

// The callbacks every connection installs.
size_t ReadChunk(char* buffer, size_t size, size_t count, void* user);
// Appends a download to transfer->received (see receive_limit).
size_t ReceiveChunk(char* buffer, size_t size, size_t count, void* user);
size_t KeepReply(char* buffer, size_t size, size_t count, void* user);
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t upload_now);
int CheckHostKey(CURL*, const curl_khkey*, const curl_khkey*, curl_khmatch match, void* user);
std::string HomeKnownHosts();

// The sockets a transfer's connections open are watched for their unsent
// bytes. WatchSocket (libcurl's socket option callback, given the Transfer)
// puts each new socket in a process-wide list under its transfer;
// CloseWatchedSocket (libcurl's close callback, given nothing, since a
// connection may be closed long after its transfer has gone) ends a listed
// socket that still holds unsent bytes with shutdown() instead of close(),
// so the server still gets the end of the upload while the watch can see it
// go; ReleaseWatchedSockets, when the transfer ends, closes those and drops
// the transfer's sockets from the list. UnsentBytes is what the transfer's
// sockets still hold for the server (0 where the system cannot tell).
int WatchSocket(void* transfer, curl_socket_t descriptor, curlsocktype purpose);
int CloseWatchedSocket(void* unused, curl_socket_t descriptor);
void ReleaseWatchedSockets(const Transfer* transfer);
std::uint64_t UnsentBytes(const Transfer& transfer);

// Everything one connection needs besides what it does.
class Connection {
 public:
  Connection(const PublishTarget& target, const PublishHost& host, const PublishLimits& limits,
             Transfer* transfer)
      : curl_(curl_easy_init()), host_(host), transfer_(transfer) {
    if (!curl_) return;
    CURL* c = curl_.get();
    transfer->handle = c;
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, WatchSocket);
    curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, transfer);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, CloseWatchedSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, nullptr);
    error_[0] = '\0';
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR,
                     host.protocol == PublishProtocol::kSftp ? "sftp" : "ftp");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stall_timeout_s);
    // FTP goes without CURLOPT_SERVER_RESPONSE_TIMEOUT: after an upload it
    // would also bound the wait for the server to read what the socket still
    // held, as if the server had gone silent. The stall watch bounds the wait
    // for each reply of an FTP server instead (from the connection on), and
    // libcurl's own limits (a minute for the reply to an upload, two for any
    // other) stay as the outer bound.
    transfer->watch_replies = host.protocol != PublishProtocol::kSftp;
    if (!transfer->watch_replies) {
      curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, limits.stall_timeout_s);
    }
    if (transfer->stall_ms == 0) transfer->stall_ms = limits.stall_timeout_s * 1000;
    const bool password_from_netrc = target.use_netrc && target.password.empty();
    if (password_from_netrc) {
      // libcurl looks a login up in the netrc file only when no user name is
      // set as an option; a user name in the address picks that login's entry.
      if (!target.user.empty()) url_user_ = UrlEncode(target.user) + "@";
    } else {
      if (!target.user.empty()) curl_easy_setopt(c, CURLOPT_USERNAME, target.user.c_str());
      if (!target.password.empty()) {
        curl_easy_setopt(c, CURLOPT_PASSWORD, target.password.c_str());
      }
    }
    if (password_from_netrc) {
      curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
      if (!target.netrc_file.empty()) {
        curl_easy_setopt(c, CURLOPT_NETRC_FILE, target.netrc_file.c_str());
      }
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, KeepReply);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, transfer);

    if (host.protocol == PublishProtocol::kSftp) {
      known_hosts_ = target.known_hosts_file.empty() ? HomeKnownHosts() : target.known_hosts_file;
      curl_easy_setopt(c, CURLOPT_SSH_KNOWNHOSTS, known_hosts_.c_str());
      curl_easy_setopt(c, CURLOPT_SSH_KEYFUNCTION, CheckHostKey);
      curl_easy_setopt(c, CURLOPT_SSH_KEYDATA, transfer);
      if (!target.ssh_key_file.empty()) {
        curl_easy_setopt(c, CURLOPT_SSH_PRIVATE_KEYFILE, target.ssh_key_file.c_str());
      }
    } else {
      curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
      curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS,
                       static_cast<long>(CURLFTP_CREATE_DIR_NONE));
      if (host.protocol == PublishProtocol::kFtps) {
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!target.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, target.ca_file.c_str());
      }
    }
  }

  ~Connection() {
    ReleaseWatchedSockets(transfer_);
    if (transfer_ != nullptr) transfer_->handle = nullptr;
  }

  // libcurl keeps pointers into this object (the error buffer).
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  CURL* get() const { return curl_.get(); }
  const char* error() const { return error_; }
  const std::string& known_hosts() const { return known_hosts_; }

  // The address of the server followed by `path` (already encoded).
  std::string Url(const std::string& path) const {
    std::string url = host_.protocol == PublishProtocol::kSftp ? "sftp://" : "ftp://";
    url += url_user_ + host_.name;
    if (host_.port != 0) {
      url += ':';
      url += std::to_string(host_.port);
    }
    url += path;
    return url;
  }

 private:
  CurlHandle curl_;
  PublishHost host_;
  Transfer* transfer_;
  std::string url_user_;
  char error_[CURL_ERROR_SIZE];
  std::string known_hosts_;
};

// The reason for a failed connection in plain words.
std::string Reason(CURLcode code, const Connection& connection, const Transfer& transfer,
                   const PublishTarget& target, const PublishHost& host);

// What kind of failure `code` is, as Reason words it: a host that cannot be
// reached or stopped answering (network), a login or folder refused
// (denied), a remote folder that is not there (not found), a full disk (no
// space), a cancel; an FTP upload, rename or command the server refused is
// of the kind its reply code names (MeaningOfFtpReply); anything else is a
// plain failure.
StatusKind KindOf(CURLcode code, const Transfer& transfer, const PublishHost& host);

// Folder listings with names and sizes, one listing per folder. FTP asks
// MLSD (the machine-readable listing) where the server knows it, else LIST,
// whose lines are read in the Unix "ls -l" format or the MS-DOS one; SFTP
// through libcurl lists in the "ls -l" format.
enum class ListingStyle { kMlsd, kList };

// Sets up `curl`, whose address ends in the folder and "/", to fetch that
// folder's listing in `style` (for SFTP, the "ls -l" form whatever the style).
void SetUpListing(CURL* curl, const PublishHost& host, ListingStyle style);

// Whether a refused MLSD was refused as a command the server does not know
// (reply 500, 501, 502 or 504): LIST is asked instead.
bool ListingCommandUnknown(std::string_view last_reply);

// Whether a folder's listing failed because the folder is not there, as
// the failure `code` and the server's last reply tell, rather than for a
// refusal or a lost connection (after which what it holds is unknown).
bool ListingFolderMissing(CURLcode code, const Transfer& transfer, const PublishHost& host);

// The longest line of a listing read (the most names: kListingMaxEntries).
constexpr std::size_t kListingMaxLine = 16384;

// A listing's text as names and what each is. The text is the server's and
// trusted no further than that: no more than kListingMaxEntries names are
// taken, lines longer than kListingMaxLine are not read, and a name that is
// empty, "." or "..", or holds "/", "\" or a control character is never
// taken (nothing outside the folder can be named). Any line not understood,
// and any name not taken, marks the listing incomplete.
FolderListing ParseListing(std::string_view text, ListingStyle style);

}  // namespace sylvadex::curl_connection
