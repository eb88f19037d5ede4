#include "publish/curl_connection.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/sockios.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <random>
#include <unordered_map>

#include "core/percent.h"
#include "core/text.h"
#include "os/host.h"

namespace sylvadex::curl_connection {

namespace {

constexpr std::size_t kMaxReplyLength = 300;

// The sockets the stall watch reads, by descriptor.
struct WatchedSocket {
  const Transfer* transfer;
  bool closed_by_curl;  // libcurl is done with it; it only drains now
};

std::mutex watched_mutex;
std::unordered_map<curl_socket_t, WatchedSocket>& Watched() {
  static auto* const watched = new std::unordered_map<curl_socket_t, WatchedSocket>();
  return *watched;
}

// The bytes `socket` holds that the other end has not acknowledged yet.
std::uint64_t SocketUnsent(curl_socket_t descriptor) {
#if defined(SIOCOUTQ)
  int unsent = 0;
  if (::ioctl(descriptor, SIOCOUTQ, &unsent) == 0 && unsent > 0) {
    return static_cast<std::uint64_t>(unsent);
  }
#else
  static_cast<void>(descriptor);
#endif
  return 0;
}

}  // namespace

int WatchSocket(void* transfer, curl_socket_t descriptor, curlsocktype) {
  const std::lock_guard<std::mutex> lock(watched_mutex);
  Watched()[descriptor] = WatchedSocket{static_cast<const Transfer*>(transfer), false};
  return CURL_SOCKOPT_OK;
}

int CloseWatchedSocket(void*, curl_socket_t descriptor) {
  {
    const std::lock_guard<std::mutex> lock(watched_mutex);
    const auto found = Watched().find(descriptor);
    if (found != Watched().end()) {
      if (!found->second.closed_by_curl && SocketUnsent(descriptor) > 0 &&
          ::shutdown(descriptor, SHUT_WR) == 0) {
        // The server gets the end of the data once it has taken the rest;
        // the descriptor stays open until the transfer ends.
        found->second.closed_by_curl = true;
        return 0;
      }
      Watched().erase(found);
    }
  }
  return ::close(descriptor);
}

void ReleaseWatchedSockets(const Transfer* transfer) {
  const std::lock_guard<std::mutex> lock(watched_mutex);
  for (auto it = Watched().begin(); it != Watched().end();) {
    if (it->second.transfer != transfer) {
      ++it;
      continue;
    }
    if (it->second.closed_by_curl) ::close(it->first);
    it = Watched().erase(it);
  }
}

std::uint64_t UnsentBytes(const Transfer& transfer) {
  std::uint64_t unsent = 0;
  curl_socket_t active = CURL_SOCKET_BAD;
  if (transfer.handle != nullptr) {
    curl_easy_getinfo(transfer.handle, CURLINFO_ACTIVESOCKET, &active);
  }
  const std::lock_guard<std::mutex> lock(watched_mutex);
  bool active_counted = false;
  for (const auto& [descriptor, watched] : Watched()) {
    if (watched.transfer != &transfer) continue;
    unsent += SocketUnsent(descriptor);
    if (descriptor == active) active_counted = true;
  }
  // A connection opened by an earlier transfer (SFTP's one socket) is not
  // in the list.
  if (active != CURL_SOCKET_BAD && !active_counted) unsent += SocketUnsent(active);
  return unsent;
}

std::string RandomSuffix() {
  std::random_device device;
  std::uniform_int_distribution<unsigned> digits(0, 15);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) out += kHex[digits(device)];
  return out;
}

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Slist MakeSlist(const std::vector<std::string>& lines) {
  // Every server command is built here: one holding a line break would reach
  // the server as several, and a NUL would cut it short.
  for (const std::string& line : lines) {
    if (HasLineBreakOrNul(line)) return Slist();
  }
  // curl_slist_append walks the whole list to find its end; appending each
  // new item after the last one keeps a long list linear.
  Slist list;
  curl_slist* last = nullptr;
  for (const std::string& line : lines) {
    curl_slist* item = curl_slist_append(nullptr, line.c_str());
    if (item == nullptr) return Slist();
    if (last == nullptr) {
      list.reset(item);
    } else {
      last->next = item;
    }
    last = item;
  }
  return list;
}

size_t ReadChunk(char* buffer, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->read_started = true;
  if (transfer->memory != nullptr) {
    const std::size_t left = transfer->memory->size() - transfer->memory_at;
    const std::size_t got = std::min(left, size * count);
    std::memcpy(buffer, transfer->memory->data() + transfer->memory_at, got);
    transfer->memory_at += got;
    return got;
  }
  const size_t got = std::fread(buffer, size, count, transfer->file);
  if (got == 0 && std::ferror(transfer->file)) {
    transfer->read_errno = errno != 0 ? errno : EIO;
    return CURL_READFUNC_ABORT;
  }
  return got;
}

size_t ReceiveChunk(char* buffer, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (transfer->received == nullptr) return size * count;
  if (transfer->received->size() + size * count > transfer->receive_limit) {
    transfer->receive_overflow = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  transfer->received->append(buffer, size * count);
  return size * count;
}

// FTP server replies arrive here; the last one explains a refusal.
size_t KeepReply(char* buffer, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  ++transfer->replies;
  std::string line(buffer, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) transfer->last_reply = line.substr(0, kMaxReplyLength);
  return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t download_now, curl_off_t, curl_off_t upload_now) {
  auto* transfer = static_cast<Transfer*>(user);
  // Once abandoned, the connection is being closed: let libcurl finish that
  // (asking again would leave its SFTP session half torn down).
  if (transfer->stalled || transfer->cancelled) return 0;
  transfer->uploaded = static_cast<std::uint64_t>(upload_now < 0 ? 0 : upload_now);
  if (transfer->cancel != nullptr && *transfer->cancel) {
    transfer->cancelled = true;
    return 1;
  }
  // libcurl's own low-speed check averages over several seconds; this one
  // ends a stalled upload when the limit is reached.
  bool watching = transfer->read_started;
  if (!watching && transfer->watch_replies && transfer->handle != nullptr) {
    curl_off_t connected = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_CONNECT_TIME_T, &connected);
    watching = connected > 0 || transfer->replies > 0;
  }
  if (watching && transfer->stall_ms > 0) {
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t unsent = UnsentBytes(*transfer);
    const bool moving = upload_now != transfer->last_sent ||
                        download_now != transfer->last_received || unsent < transfer->last_unsent ||
                        transfer->replies != transfer->last_replies;
    transfer->last_received = download_now;
    transfer->last_sent = upload_now;
    transfer->last_unsent = unsent;
    transfer->last_replies = transfer->replies;
    if (moving) {
      transfer->last_change = now;
    } else if (now - transfer->last_change >= std::chrono::milliseconds(transfer->stall_ms)) {
      transfer->stalled = true;
      return 1;
    }
  }
  if (transfer->progress != nullptr && *transfer->progress) {
    const auto sent = static_cast<std::uint64_t>(upload_now < 0 ? 0 : upload_now);
    if ((*transfer->progress)(sent, transfer->total) == PublishProgressAction::kCancel) {
      transfer->cancelled = true;
      return 1;
    }
  }
  return 0;
}

// Accepts the server's key only when the known-hosts file lists it for this
// host; an unknown or changed key is refused.
int CheckHostKey(CURL*, const curl_khkey*, const curl_khkey* found, curl_khmatch match,
                 void* user) {
  Transfer* transfer = static_cast<Transfer*>(user);
  transfer->key_match = static_cast<int>(match);
  // The key shown, for the message that says how to trust it: its bytes
  // (base64 when libcurl gives no length) and its type as ssh-keyscan names it.
  if (found != nullptr && found->key != nullptr) {
    transfer->key_seen.blob =
        found->len == 0 ? DecodedBase64(found->key) : std::string(found->key, found->len);
    switch (found->keytype) {
      case CURLKHTYPE_RSA:
        transfer->key_seen.type = "rsa";
        break;
      case CURLKHTYPE_DSS:
        transfer->key_seen.type = "dsa";
        break;
      case CURLKHTYPE_ECDSA:
        transfer->key_seen.type = "ecdsa";
        break;
      case CURLKHTYPE_ED25519:
        transfer->key_seen.type = "ed25519";
        break;
      case CURLKHTYPE_UNKNOWN:
      case CURLKHTYPE_RSA1:
        transfer->key_seen.type.clear();
        break;
    }
  }
  return match == CURLKHMATCH_OK ? CURLKHSTAT_FINE : CURLKHSTAT_REJECT;
}

std::string HomeKnownHosts() { return HomeFolder() + "/.ssh/known_hosts"; }

namespace {

// The FTP failures whose cause the server's last reply tells: an upload,
// rename or other command refused, and an upload the server refused once
// the data had come.
FtpRefusal RefusalBehind(CURLcode code, const Transfer& transfer, const PublishHost& host) {
  if (host.protocol == PublishProtocol::kSftp) return FtpRefusal{};
  switch (static_cast<int>(code)) {
    case CURLE_UPLOAD_FAILED:
    case CURLE_QUOTE_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_FTP_COULDNT_RETR_FILE:
      return MeaningOfFtpReply(transfer.last_reply);
    default:
      return FtpRefusal{};
  }
}

}  // namespace

// The reason for a failed connection in plain words.
namespace {

// Whether CURLE_REMOTE_ACCESS_DENIED means no permission (always over SFTP)
// rather than, over FTP, a folder the server would not change to because it
// is not there: told by the server's words. Reason and KindOf both go by it.
bool AccessRefusedForPermission(const Transfer& transfer, const PublishHost& host) {
  return host.protocol == PublishProtocol::kSftp || ReplySaysPermission(transfer.last_reply);
}

}  // namespace

std::string Reason(CURLcode code, const Connection& connection, const Transfer& transfer,
                   const PublishTarget& target, const PublishHost& host) {
  const std::string detail =
      connection.error()[0] != '\0' ? std::string(connection.error()) : curl_easy_strerror(code);
  const std::string reply =
      transfer.last_reply.empty() ? "" : " (the server said: " + transfer.last_reply + ")";
  const std::string folder = ShownFolder(target.remote_path);
  const std::string user = target.user.empty() ? std::string("anonymous") : target.user;
  // A refusal's reply code names the condition, the server's words follow.
  if (const FtpRefusal refusal = RefusalBehind(code, transfer, host); refusal.named) {
    std::string what;
    switch (static_cast<int>(code)) {
      case CURLE_UPLOAD_FAILED:
        what = "the server refused to store the file in " + folder;
        break;
      case CURLE_QUOTE_ERROR:
        what = "the server refused to rename the uploaded file to '" + target.remote_name + "'";
        break;
      case CURLE_PARTIAL_FILE:
        what = "the server did not keep the whole file in " + folder;
        break;
      default:
        what = detail;
        break;
    }
    return refusal.condition + ": " + what + reply;
  }
  // On the number: libcurl adds codes in every release and the rest share
  // the default, so they are not listed one by one.
  switch (static_cast<int>(code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "the host was not found";
    case CURLE_COULDNT_CONNECT: {
      long os_error = 0;
      curl_easy_getinfo(connection.get(), CURLINFO_OS_ERRNO, &os_error);
      if (os_error == ECONNREFUSED) return "the connection was refused";
      if (os_error != 0) return "cannot connect: " + SystemReason(static_cast<int>(os_error));
      return "cannot connect: " + detail;
    }
    case CURLE_OPERATION_TIMEDOUT:
      return "the connection timed out (" + detail + ")";
    case CURLE_LOGIN_DENIED:
      return "the login was refused for user '" + user + "'" + reply;
    case CURLE_REMOTE_ACCESS_DENIED: {
      // FTP: the server would not change to the folder. SFTP: no permission.
      if (AccessRefusedForPermission(transfer, host)) {
        return "permission denied in " + folder + reply;
      }
      return "the remote folder '" + target.remote_path + "' does not exist" + reply;
    }
    case CURLE_REMOTE_FILE_NOT_FOUND:
      return "the remote folder '" + target.remote_path + "' does not exist";
    case CURLE_UPLOAD_FAILED:
      return "the server refused to store the file in " + folder + reply;
    case CURLE_REMOTE_DISK_FULL:
      return "out of space: the server's disk is full" + reply;
    case CURLE_QUOTE_ERROR:
      return "the server refused to rename the uploaded file to '" + target.remote_name + "'" +
             reply;
    case CURLE_PEER_FAILED_VERIFICATION:
      if (host.protocol == PublishProtocol::kSftp) {
        if (transfer.key_match == CURLKHMATCH_MISMATCH) {
          return "the host key has changed since it was recorded in '" + connection.known_hosts() +
                 "'; it is not trusted (the server may be an impostor)";
        }
        return "the host key is not trusted: the host is not listed in '" +
               connection.known_hosts() + "'; " +
               UnknownHostKeyAdvice(host.name, host.port, connection.known_hosts(), HomeFolder(),
                                    transfer.key_seen);
      }
      return "the certificate is not trusted (" + detail + ")";
    case CURLE_SSL_CACERT_BADFILE:
      return "the certificate list '" + target.ca_file + "' cannot be read";
    case CURLE_USE_SSL_FAILED:
      return "the server does not offer TLS, which ftps:// requires";
    case CURLE_SSL_CONNECT_ERROR:
      return "the secure (TLS) connection failed (" + detail + ")";
    case CURLE_ABORTED_BY_CALLBACK:
      if (transfer.stalled && transfer.read_started) {
        return "the connection timed out: the server was too slow, taking no more of the "
               "upload for " +
               std::to_string(transfer.stall_ms / 1000) + " seconds";
      }
      if (transfer.stalled) {
        return "the connection timed out: the server did not answer for " +
               std::to_string(transfer.stall_ms / 1000) + " seconds";
      }
      if (transfer.read_errno != 0) {
        return "the file '" + target.local_file +
               "' cannot be read: " + SystemReason(transfer.read_errno);
      }
      return "cancelled";
    case CURLE_READ_ERROR:
      return "the file '" + target.local_file + "' cannot be read";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_WEIRD_PASV_REPLY:
      return "the connection was lost during the transfer (" + detail + ")";
    default:
      return detail + reply;
  }
}

StatusKind KindOf(CURLcode code, const Transfer& transfer, const PublishHost& host) {
  if (const FtpRefusal refusal = RefusalBehind(code, transfer, host); refusal.named) {
    return refusal.kind;
  }
  switch (static_cast<int>(code)) {
    case CURLE_OK:
      return StatusKind::kOk;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_WEIRD_PASV_REPLY:
      return StatusKind::kNetwork;
    case CURLE_LOGIN_DENIED:
      return StatusKind::kDenied;
    case CURLE_REMOTE_ACCESS_DENIED: {
      if (AccessRefusedForPermission(transfer, host)) return StatusKind::kDenied;
      return StatusKind::kNotFound;
    }
    case CURLE_REMOTE_FILE_NOT_FOUND:
      return StatusKind::kNotFound;
    case CURLE_REMOTE_DISK_FULL:
      return StatusKind::kNoSpace;
    case CURLE_ABORTED_BY_CALLBACK:
      if (transfer.stalled) return StatusKind::kNetwork;
      if (transfer.read_errno != 0) return KindOfSystemError(transfer.read_errno);
      return StatusKind::kCancelled;
    default:
      return StatusKind::kFailed;
  }
}

void SetUpListing(CURL* curl, const PublishHost& host, ListingStyle style) {
  curl_easy_setopt(curl, CURLOPT_DIRLISTONLY, 0L);
  if (host.protocol != PublishProtocol::kSftp && style == ListingStyle::kMlsd) {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "MLSD");
  }
}

bool ListingCommandUnknown(std::string_view last_reply) {
  return MeaningOfFtpReply(last_reply).command_unknown;
}

bool ListingFolderMissing(CURLcode code, const Transfer& transfer, const PublishHost& host) {
  switch (static_cast<int>(code)) {
    case CURLE_REMOTE_FILE_NOT_FOUND:
      return true;
    case CURLE_REMOTE_ACCESS_DENIED:
      return !AccessRefusedForPermission(transfer, host);
    case CURLE_FTP_COULDNT_RETR_FILE:
      // A listing refused with 550 ("file unavailable"), or with words that
      // say so ("501 No such directory."): a folder that is not there,
      // unless the server's words say it is not allowed.
      return (transfer.last_reply.compare(0, 3, "550") == 0 ||
              ReplySaysNotFound(transfer.last_reply)) &&
             !ReplySaysPermission(transfer.last_reply);
    default:
      return false;
  }
}

namespace {

// The blank-separated words of a line, with where each starts and ends.
struct Word {
  std::size_t start;
  std::size_t end;
};
std::vector<Word> WordsOf(std::string_view line, std::size_t most) {
  std::vector<Word> words;
  std::size_t at = 0;
  while (words.size() < most) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) break;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    words.push_back({start, at});
  }
  return words;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsMonth(std::string_view word) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string lower = AsciiLower(word);
  return std::find(std::begin(kMonths), std::end(kMonths), lower) != std::end(kMonths);
}

// "12:34" or a year.
bool IsTimeOrYear(std::string_view word) {
  if (word.size() == 4) return AllDigits(word);
  const std::size_t colon = word.find(':');
  return colon != std::string_view::npos && AllDigits(word.substr(0, colon)) &&
         AllDigits(word.substr(colon + 1));
}

// One "fact=value;...; name" line of MLSD.
bool ReadMlsdLine(std::string_view line, std::string_view& name, ListedEntry& entry, bool& skip) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  name = line.substr(blank + 1);
  std::string_view facts = line.substr(0, blank);
  std::string type;
  bool have_size = false;
  std::uint64_t size = 0;
  while (!facts.empty()) {
    const std::size_t semicolon = facts.find(';');
    const std::string_view fact = facts.substr(0, semicolon);
    facts = semicolon == std::string_view::npos ? std::string_view() : facts.substr(semicolon + 1);
    const std::size_t equals = fact.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string key = AsciiLower(fact.substr(0, equals));
    const std::string_view value = fact.substr(equals + 1);
    if (key == "type") type = AsciiLower(value);
    if (key == "size") have_size = value.size() <= 20 && ParseDigits(value, size);
  }
  skip = type == "cdir" || type == "pdir";
  entry.folder = type == "dir";
  entry.plain_file = type == "file";
  entry.size_known = entry.plain_file && have_size;
  if (entry.size_known) entry.size = size;
  return !type.empty();
}

// One line of LIST in the Unix "ls -l" format: the type in the first
// letter, the size before the date (month, day, time or year), the name
// after it ("name -> target" for a link).
bool ReadUnixLine(std::string_view line, std::string_view& name, ListedEntry& entry) {
  const std::vector<Word> words = WordsOf(line, 9);
  const auto word = [&](std::size_t i) {
    return line.substr(words[i].start, words[i].end - words[i].start);
  };
  if (words.size() < 6) return false;
  const char type = line.front();
  if (std::string_view("-dlbcps").find(type) == std::string_view::npos) return false;
  for (std::size_t i = 2; i + 2 < words.size(); ++i) {
    if (!IsMonth(word(i)) || !AllDigits(word(i + 1)) || word(i + 1).size() > 2 ||
        !IsTimeOrYear(word(i + 2)) || !AllDigits(word(i - 1))) {
      continue;
    }
    // One blank after the time or year, then the name as it is.
    const std::size_t after = words[i + 2].end + 1;
    if (after >= line.size()) return false;
    name = line.substr(after);
    if (type == 'l') {
      const std::size_t arrow = name.find(" -> ");
      if (arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    entry.folder = type == 'd';
    entry.plain_file = type == '-';
    std::uint64_t size = 0;
    entry.size_known =
        entry.plain_file && word(i - 1).size() <= 20 && ParseDigits(word(i - 1), size);
    if (entry.size_known) entry.size = size;
    return true;
  }
  return false;
}

// One line of LIST in the MS-DOS format: "12-18-26  04:22AM  <DIR>  name"
// or "... 1234 name".
bool ReadDosLine(std::string_view line, std::string_view& name, ListedEntry& entry) {
  const std::vector<Word> words = WordsOf(line, 3);
  if (words.size() < 3) return false;
  const std::string_view date = line.substr(words[0].start, words[0].end - words[0].start);
  const std::string_view time = line.substr(words[1].start, words[1].end - words[1].start);
  const std::string_view what = line.substr(words[2].start, words[2].end - words[2].start);
  if (date.size() < 8 || date[2] != '-' || date[5] != '-' || !AllDigits(date.substr(0, 2)) ||
      time.size() < 5 || time[2] != ':' || !AllDigits(time.substr(0, 2))) {
    return false;
  }
  std::size_t at = words[2].end;
  while (at < line.size() && line[at] == ' ') ++at;
  if (at >= line.size()) return false;
  name = line.substr(at);
  if (what == "<DIR>") {
    entry.folder = true;
    return true;
  }
  entry.plain_file = true;
  entry.size_known = what.size() <= 20 && ParseDigits(what, entry.size);
  return entry.size_known;
}

}  // namespace

FolderListing ParseListing(std::string_view text, ListingStyle style) {
  FolderListing listing;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.size() > kListingMaxLine) {
      listing.complete = false;
      continue;
    }
    std::string_view name;
    ListedEntry entry;
    bool skip = false;
    bool read = false;
    if (style == ListingStyle::kMlsd) {
      read = ReadMlsdLine(line, name, entry, skip);
    } else if (line.rfind("total ", 0) == 0 && AllDigits(TrimSpaces(line.substr(6)))) {
      skip = true;
      read = true;
    } else {
      read = ReadUnixLine(line, name, entry) || ReadDosLine(line, name, entry);
    }
    if (!read) {
      listing.complete = false;
      continue;
    }
    if (skip || name == "." || name == "..") continue;
    if (!IsListedName(name)) {
      listing.complete = false;
      continue;
    }
    if (listing.entries.size() >= kListingMaxEntries) {
      listing.complete = false;
      break;
    }
    listing.entries[std::string(name)] = entry;
  }
  return listing;
}

}  // namespace sylvadex::curl_connection
