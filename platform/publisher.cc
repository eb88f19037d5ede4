/*
 * Uploads one local file over FTP, FTPS or SFTP with libcurl so that the page under the final name
 * is replaced only once the new one has arrived whole. Publish checks the fields, sends the file
 * under a temporary name in the target folder and has the server rename it as the last step of the
 * same connection. The callbacks record what they see in a Transfer, which Reason later combines
 * with libcurl's code to word the failure. After a failure the temporary file is removed over a
 * second connection, except when a replacement on an SFTP server stopped halfway, since that file
 * may then be the only copy.
 */
#include "platform/publisher.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>
#include <vector>

#include "pagegen/markup.h"
#include "platform/host.h"

namespace sylvadex {
namespace {

// Bytes of a server reply that are kept, so that a long one cannot swamp the error message it ends
// up in.
constexpr std::size_t kMaxReplyLength = 300;

// Compares ranges rather than calling isalnum, whose answer depends on the locale and which is
// undefined for negative char values.
bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Drops spaces and tabs only. A line break at either end stays, so ParsePublishHost still sees it
// and refuses it as a control character.
std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return std::string(text.substr(begin, end - begin));
}

bool HasLineBreakOrNul(std::string_view text) {
  // The length 3 is given because a view made from the literal alone would end at its NUL and
  // never look for that character.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Percent-encodes every byte but the unreserved ones, so spaces, "#", "%" and
// "?" in a folder or file name reach the server as themselves.
std::string UrlEncode(std::string_view text) {
  // Works byte by byte, so "my page#1" becomes "my%20page%231" and a UTF-8 "ü" becomes "%C3%BC". A
  // "/" is encoded too, so callers encode each name by itself and add the separators afterwards.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    if (IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      // A plain char may be negative for bytes from 0x80 up, and shifting it would give an index
      // outside the table.
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

// A path argument of an SFTP quote command, in double quotes with the
// characters that the command parser treats specially escaped.
std::string SftpQuoted(std::string_view path) {
  // The name it's turns into "it\'s" inside the double quotes. Without the quotes, a space in a
  // path would end the argument, and "rename" would take the rest for its second path.
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// The remote folder, split into its names. An absolute folder starts at the
// server's root; any other is taken from the login folder ("~/x" too).
struct RemoteFolder {
  bool absolute = false;
  std::vector<std::string> names;

  // The folder as a path for server commands, ending in "/" unless it is
  // the login folder itself (then empty).
  std::string CommandPrefix() const {
    // "/srv/www" gives "/srv/www/", "www" gives "www/" and "/" gives "/", so a file name can be
    // appended directly in each case.
    std::string out = absolute ? "/" : "";
    for (const std::string& name : names) out += name + "/";
    return out;
  }
};

// Empty names are skipped, so "/srv//www/" gives an absolute folder with the names "srv" and
// "www". Empty text and "~" both mean the login folder, with no names; "~bob" is not special and
// stays a name. Names such as ".." are kept as they are.
RemoteFolder SplitRemoteFolder(std::string_view text) {
  RemoteFolder folder;
  if (text == "~") return folder;
  if (text.substr(0, 2) == "~/") {
    text.remove_prefix(2);
  } else if (!text.empty() && text.front() == '/') {
    folder.absolute = true;
  }
  std::size_t start = 0;
  // start may equal the size, as after a trailing "/"; that pass finds an empty name, adds nothing
  // and ends the loop.
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    if (slash > start) folder.names.emplace_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  return folder;
}

// Wording for messages: an empty path is named as the login folder rather than shown as a pair of
// empty quotes.
std::string ShownFolder(const std::string& remote_path) {
  return remote_path.empty() ? std::string("the login folder")
                             : "the folder '" + remote_path + "'";
}

// Eight hexadecimal digits, 32 random bits, make it unlikely that two uploads of the same page, or
// one left over from earlier, share a temporary name.
std::string RandomSuffix() {
  std::random_device device;
  std::uniform_int_distribution<unsigned> digits(0, 15);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) out += kHex[digits(device)];
  return out;
}

// curl_global_init has to come before other libcurl calls and is not thread-safe in every build of
// the library, so call_once lets one thread run it while others wait.
void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// libcurl copies each line into the list but only borrows the list itself when it is set as an
// option, so the returned owner must live until the transfer has ended.
Slist MakeSlist(const std::vector<std::string>& lines) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) {
    // The result is tested before it replaces list, because a failed append returns null and the
    // lines added so far would otherwise leak.
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) break;
    list = grown;
  }
  return Slist(list);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// What the callbacks of one connection saw.
struct Transfer {
  // Borrowed: Publish owns the file and closes it after the connection is gone. It stays null for
  // connections that upload nothing.
  std::FILE* file = nullptr;
  // Set when libcurl first asks for data. It starts the stall watch, and it tells Publish that a
  // temporary file may exist on the server.
  bool read_started = false;
  int read_errno = 0;
  std::uint64_t total = 0;
  // Null on the connections that swap or remove files, so the user is not asked again there and
  // cannot cancel them.
  const PublishProgress* progress = nullptr;
  bool cancelled = false;
  // Stall watch: once the upload runs, no new byte for stall_ms ends it.
  long stall_ms = 0;
  // No real count is negative, so the first check after reading starts sees a change and sets
  // last_change. Starting from 0 would compare the time with an unset clock and report a stall at
  // once.
  curl_off_t last_sent = -1;
  std::chrono::steady_clock::time_point last_change;
  bool stalled = false;
  std::string last_reply;
  int key_match = -1;  // a curl_khmatch once the host key was checked
};

// Returning 0 at the end of the file tells libcurl that the upload is complete, so a read error
// must not return 0: a cut-off page would pass for a whole one.
size_t ReadChunk(char* buffer, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  transfer->read_started = true;
  const size_t got = std::fread(buffer, size, count, transfer->file);
  if (got == 0 && std::ferror(transfer->file)) {
    // errno is kept here because later calls would overwrite it before Reason words the message.
    // EIO stands in when the library set none.
    transfer->read_errno = errno != 0 ? errno : EIO;
    return CURL_READFUNC_ABORT;
  }
  return got;
}

// FTP server replies arrive here; the last one explains a refusal.
size_t KeepReply(char* buffer, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  // The buffer does not end in a NUL, so its length comes from size times count.
  std::string line(buffer, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!line.empty()) transfer->last_reply = line.substr(0, kMaxReplyLength);
  // The full length is returned even when the line was cut or empty, as libcurl takes any other
  // value for a write error and ends the transfer.
  return size * count;
}

// libcurl calls this regularly during a transfer, also while nothing moves, which is what lets it
// notice a stall. A return value other than 0 ends the transfer with CURLE_ABORTED_BY_CALLBACK,
// and the flag set beforehand tells Reason which cause it was.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t upload_now) {
  auto* transfer = static_cast<Transfer*>(user);
  // Once abandoned, the connection is being closed: let libcurl finish that
  // (asking again would leave its SFTP session half torn down).
  if (transfer->stalled || transfer->cancelled) return 0;
  // libcurl's own low-speed check averages over several seconds; this one
  // ends a stalled upload when the limit is reached.
  if (transfer->read_started && transfer->stall_ms > 0) {
    const auto now = std::chrono::steady_clock::now();
    // With a limit of 30 seconds, each new byte count restarts the 30 seconds, so a slow upload
    // goes on as long as it moves at all.
    if (upload_now != transfer->last_sent) {
      transfer->last_sent = upload_now;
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
int CheckHostKey(CURL*, const curl_khkey*, const curl_khkey*, curl_khmatch match,
                 void* user) {
  // The match is kept because libcurl reports a changed key and an unknown one with the same code;
  // Reason tells them apart by it.
  static_cast<Transfer*>(user)->key_match = static_cast<int>(match);
  return match == CURLKHMATCH_OK ? CURLKHSTAT_FINE : CURLKHSTAT_REJECT;
}

std::string HomeKnownHosts() { return HomeFolder() + "/.ssh/known_hosts"; }

// Everything one connection needs besides what it does.
class Connection {
 public:
  // Sets the options that the upload, the swap and the removal share; the caller adds the address
  // and the action. The transfer is borrowed by the callbacks and must outlive the connection.
  // libcurl copies the option strings, so the target need not.
  Connection(const PublishTarget& target, const PublishHost& host, const PublishLimits& limits,
             Transfer* transfer)
      : curl_(curl_easy_init()), host_(host) {
    // Without a handle the object stays empty, so callers test get() before they use anything
    // else.
    if (!curl_) return;
    CURL* c = curl_.get();
    error_[0] = '\0';
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    // Keeps libcurl from using signals for its timeouts, which do not work well in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_);
    // The handle is limited to the one protocol the host asked for. FTPS counts as "ftp" here,
    // because its TLS is switched on within an ordinary FTP connection further down.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR,
                     host.protocol == PublishProtocol::kSftp ? "sftp" : "ftp");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
    // Less than one byte a second for the whole stall time ends the transfer. Connections whose
    // stall_ms is 0 have this limit in place of the watch in OnProgress.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stall_timeout_s);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, limits.stall_timeout_s);
    // A password given directly wins: the netrc file is then not consulted, even when use_netrc is
    // set.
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
      // Optional means that the user name in the address is kept and the file supplies what is
      // missing, here the password.
      curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
      if (!target.netrc_file.empty()) {
        curl_easy_setopt(c, CURLOPT_NETRC_FILE, target.netrc_file.c_str());
      }
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, KeepReply);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, transfer);
    // libcurl calls the progress function only when this is switched off, and stalls and
    // cancelling depend on that function.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, transfer);

    if (host.protocol == PublishProtocol::kSftp) {
      known_hosts_ =
          target.known_hosts_file.empty() ? HomeKnownHosts() : target.known_hosts_file;
      curl_easy_setopt(c, CURLOPT_SSH_KNOWNHOSTS, known_hosts_.c_str());
      curl_easy_setopt(c, CURLOPT_SSH_KEYFUNCTION, CheckHostKey);
      curl_easy_setopt(c, CURLOPT_SSH_KEYDATA, transfer);
      if (!target.ssh_key_file.empty()) {
        curl_easy_setopt(c, CURLOPT_SSH_PRIVATE_KEYFILE, target.ssh_key_file.c_str());
      }
    } else {
      // Binary transfer: text mode could change line ends, and the stored file would then differ
      // from the local one.
      curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
      // A mistyped folder is to fail and be reported, not be created on the server.
      curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS,
                       static_cast<long>(CURLFTP_CREATE_DIR_NONE));
      if (host.protocol == PublishProtocol::kFtps) {
        // Requires TLS for both the login and the data; a server that does not offer it fails with
        // CURLE_USE_SSL_FAILED instead of getting the password in the clear.
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 demands that the certificate names this host; a valid certificate for some
        // other host is refused.
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!target.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, target.ca_file.c_str());
      }
    }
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
  std::string url_user_;
  char error_[CURL_ERROR_SIZE];
  std::string known_hosts_;
};

// The reason for a failed connection in plain words.
std::string Reason(CURLcode code, const Connection& connection, const Transfer& transfer,
                   const PublishTarget& target, const PublishHost& host) {
  // The error buffer holds the particulars of this failure; when libcurl wrote nothing there, the
  // general text for the code is used.
  const std::string detail = connection.error()[0] != '\0' ? std::string(connection.error())
                                                           : curl_easy_strerror(code);
  const std::string reply =
      transfer.last_reply.empty() ? "" : " (the server said: " + transfer.last_reply + ")";
  const std::string folder = ShownFolder(target.remote_path);
  const std::string user = target.user.empty() ? std::string("anonymous") : target.user;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "the host was not found";
    case CURLE_COULDNT_CONNECT: {
      // The system's own error number is asked for because a refused connection and an unreachable
      // network arrive under the same libcurl code.
      long os_error = 0;
      curl_easy_getinfo(connection.get(), CURLINFO_OS_ERRNO, &os_error);
      if (os_error == ECONNREFUSED) return "the connection was refused";
      if (os_error != 0) return "cannot connect: " + std::string(std::strerror(os_error));
      return "cannot connect: " + detail;
    }
    case CURLE_OPERATION_TIMEDOUT:
      return "the connection timed out (" + detail + ")";
    case CURLE_LOGIN_DENIED:
      return "the login was refused for user '" + user + "'" + reply;
    case CURLE_REMOTE_ACCESS_DENIED: {
      // FTP: the server would not change to the folder. SFTP: no permission.
      const std::string said = AsciiLower(transfer.last_reply);
      if (host.protocol == PublishProtocol::kSftp ||
          said.find("denied") != std::string::npos ||
          said.find("permission") != std::string::npos ||
          said.find("privilege") != std::string::npos) {
        return "permission denied in " + folder + reply;
      }
      return "the remote folder '" + target.remote_path + "' does not exist" + reply;
    }
    case CURLE_REMOTE_FILE_NOT_FOUND:
      return "the remote folder '" + target.remote_path + "' does not exist";
    case CURLE_UPLOAD_FAILED:
      return "permission denied: the server refused to store the file in " + folder + reply;
    case CURLE_REMOTE_DISK_FULL:
      return "the server's disk is full";
    case CURLE_QUOTE_ERROR:
      return "the server refused to rename the uploaded file to '" + target.remote_name + "'" +
             reply;
    case CURLE_PEER_FAILED_VERIFICATION:
      if (host.protocol == PublishProtocol::kSftp) {
        if (transfer.key_match == CURLKHMATCH_MISMATCH) {
          return "the host key has changed since it was recorded in '" +
                 connection.known_hosts() +
                 "'; it is not trusted (the server may be an impostor)";
        }
        return "the host key is not trusted: the host is not listed in '" +
               connection.known_hosts() + "'";
      }
      return "the certificate is not trusted (" + detail + ")";
    case CURLE_SSL_CACERT_BADFILE:
      return "the certificate list '" + target.ca_file + "' cannot be read";
    case CURLE_USE_SSL_FAILED:
      return "the server does not offer TLS, which ftps:// requires";
    case CURLE_SSL_CONNECT_ERROR:
      return "the secure (TLS) connection failed (" + detail + ")";
    case CURLE_ABORTED_BY_CALLBACK:
      // Three causes share this code: a stall, a read error from ReadChunk and the user's cancel.
      // The first two leave a mark in the transfer, so cancelling is what remains.
      if (transfer.stalled) {
        return "the connection timed out: the server took nothing for " +
               std::to_string(transfer.stall_ms / 1000) + " seconds";
      }
      if (transfer.read_errno != 0) {
        return "the file '" + target.local_file +
               "' cannot be read: " + std::strerror(transfer.read_errno);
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

// Removes the unfinished upload on a fresh connection. Reports whether the
// server confirmed the removal.
bool RemoveTemporary(const PublishTarget& target, const PublishHost& host,
                     const PublishLimits& upload_limits, const std::string& temporary_path) {
  // A server that just failed may not answer at all: give up sooner.
  PublishLimits limits = upload_limits;
  // A shorter limit of the upload's is kept: 30 seconds become 10, but 5 stay 5.
  limits.connect_timeout_ms = std::min(limits.connect_timeout_ms, 10000L);
  limits.stall_timeout_s = std::min(limits.stall_timeout_s, 10L);
  Transfer transfer;
  Connection connection(target, host, limits, &transfer);
  if (connection.get() == nullptr) return false;
  // The path is the whole one from the root or the login folder, because this connection does not
  // change into the target folder first. FTP takes the rest of the line as the name, so only SFTP
  // needs quotes.
  const std::string command = host.protocol == PublishProtocol::kSftp
                                  ? "rm " + SftpQuoted(temporary_path)
                                  : "DELE " + temporary_path;
  Slist quote = MakeSlist({command});
  curl_easy_setopt(connection.get(), CURLOPT_URL, connection.Url("/").c_str());
  // Neither uploads nor lists anything; the connection is there for the quote command alone.
  curl_easy_setopt(connection.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(connection.get(), CURLOPT_QUOTE, quote.get());
  // A refused command makes the whole call fail, so a file that was never created also counts as
  // not removed.
  return curl_easy_perform(connection.get()) == CURLE_OK;
}

// Names and login that go into server commands as they are: a line break
// would end the command early and let the rest be read as commands of its own,
// and a NUL would cut the text short.
Status CheckNamesAndLogin(const PublishTarget& target) {
  // The name must be a single plain one, since it is appended to the folder and also goes alone
  // into the FTP rename. The folder, user name and password may be empty.
  const std::string& name = target.remote_name;
  if (name.empty()) {
    return Status::Failure("No remote file name given: type the name the page gets on the server.");
  }
  if (name == "." || name == "..") {
    return Status::Failure("The remote file name '" + name +
                           "' is not a file name: it names a folder, not a file.");
  }
  if (name.find('/') != std::string::npos || HasLineBreakOrNul(name)) {
    return Status::Failure("The remote file name '" + name +
                           "' is not a file name: it must not hold '/', a line break or a NUL character.");
  }
  if (HasLineBreakOrNul(target.remote_path)) {
    return Status::Failure("The remote path '" + target.remote_path +
                           "' is not a folder name: it must not hold a line break or a NUL character.");
  }
  // Neither is shown: a user name with a line break may well hold a password.
  if (HasLineBreakOrNul(target.user)) {
    return Status::Failure("The user name must not hold a line break or a NUL character.");
  }
  if (HasLineBreakOrNul(target.password)) {
    return Status::Failure("The password must not hold a line break or a NUL character.");
  }
  return Status::Ok();
}

}  // namespace

// Takes the text apart from the left: scheme, then name, then port. The result is reset only after
// the first two checks, so on those failures the caller's value is untouched; later failures may
// leave it partly filled. Without a scheme the protocol keeps the default of PublishHost.
Status ParsePublishHost(const std::string& text, PublishHost* host) {
  std::string rest = Trim(text);
  if (rest.empty()) {
    return Status::Failure("No host given: type the name of the server to publish to.");
  }
  const auto bad = [&text](const std::string& why) {
    return Status::Failure("The host '" + text + "' " + why);
  };
  // Blanks around the host are dropped; any other control character is
  // refused, and shown escaped so that it cannot break the message apart.
  if (std::any_of(rest.begin(), rest.end(), [](char c) {
        // The cast keeps bytes from 0x80 up from counting as negative and so as control
        // characters; the name check further down refuses them instead.
        return static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
      })) {
    return Status::Failure("The host '" + ForTerminal(rest) +
                           "' holds a control character; type the host name alone.");
  }
  *host = PublishHost();
  const std::size_t scheme_end = rest.find("://");
  if (scheme_end != std::string::npos) {
    const std::string scheme = AsciiLower(rest.substr(0, scheme_end));
    if (scheme == "ftp") {
      host->protocol = PublishProtocol::kFtp;
    } else if (scheme == "ftps") {
      host->protocol = PublishProtocol::kFtps;
    } else if (scheme == "sftp") {
      host->protocol = PublishProtocol::kSftp;
    } else {
      return bad("names the protocol '" + scheme +
                 "', which cannot publish; use ftp://, ftps:// or sftp://.");
    }
    rest.erase(0, scheme_end + 3);
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
  }
  if (rest.find('/') != std::string::npos) {
    return bad("holds a folder; put the folder in the remote path.");
  }
  // An "@" is refused rather than split off, so a login typed into the address is not silently
  // ignored.
  if (rest.find('@') != std::string::npos) {
    return bad("holds a user name; put it in the user name instead.");
  }
  std::string port_text;
  // An IPv6 address needs brackets, since its own colons would be taken for the port's.
  // "[::1]:2121" gives the name "[::1]", brackets kept for the address, and the port text "2121".
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos) return bad("is not a host name or address.");
    for (std::size_t i = 1; i < close; ++i) {
      const char c = rest[i];
      if (!(IsAsciiAlnum(c) || c == ':' || c == '.')) {
        return bad("is not a host name or address.");
      }
    }
    host->name = rest.substr(0, close + 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return bad("is not a host name or address.");
      port_text = rest.substr(close + 2);
    }
  } else {
    // The first colon ends the name. A bare "fe80::1" therefore gives the name "fe80" and the port
    // text ":1", which is refused as a port.
    const std::size_t colon = rest.find(':');
    host->name = rest.substr(0, colon);
    if (colon != std::string::npos) port_text = rest.substr(colon + 1);
    for (char c : host->name) {
      if (!(IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_')) {
        return bad("is not a host name or address.");
      }
    }
  }
  if (host->name.empty() || host->name == "[]") {
    return bad("is not a host name or address.");
  }
  // No port, or a colon with nothing after it, leaves the port at 0.
  if (port_text.empty()) return Status::Ok();
  long port = 0;
  for (char c : port_text) {
    // The size is tested before each multiplication, so port never passes 655359 and cannot
    // overflow however many digits are typed. "700000" stops at its sixth digit; "70000" passes
    // the loop and is refused after it.
    if (c < '0' || c > '9' || port > 65535) return bad("has no valid port number.");
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return bad("has no valid port number.");
  host->port = static_cast<int>(port);
  return Status::Ok();
}

// Runs the same checks in the same order as Publish, but touches neither the local file nor the
// network, so a form can report the same message early.
Status CheckPublishFields(const PublishTarget& target) {
  PublishHost host;
  if (Status parsed = ParsePublishHost(target.host, &host); !parsed.ok()) return parsed;
  return CheckNamesAndLogin(target);
}

Status Publish(const PublishTarget& target, const PublishProgress& progress,
               const PublishLimits& limits) {
  PublishHost host;
  if (Status parsed = ParsePublishHost(target.host, &host); !parsed.ok()) return parsed;
  if (Status fields = CheckNamesAndLogin(target); !fields.ok()) return fields;

  // The host is shown as typed, without the blanks around it, so the user recognises it even when
  // it held a scheme or port.
  const auto failure = [&target](const std::string& reason) {
    return Status::Failure("Could not publish to '" + Trim(target.host) + "': " + reason + ".");
  };

  // The local file is examined and opened before any connection is made, so a wrong path is
  // reported without contacting the server.
  struct stat info {};
  if (::stat(target.local_file.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return Status::Failure("The file '" + target.local_file + "' does not exist.");
    }
    return failure("the file '" + target.local_file + "' cannot be read: " +
                   std::strerror(errno));
  }
  // Checked by itself because fopen can open a folder for reading, and the failure would then
  // appear only in the middle of the upload.
  if (S_ISDIR(info.st_mode)) {
    return failure("'" + target.local_file + "' is a folder, not a page file");
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(target.local_file.c_str(), "rb"));
  if (!file) {
    return failure("the file '" + target.local_file + "' cannot be read: " +
                   std::strerror(errno));
  }

  GlobalInitOnce();
  const RemoteFolder folder = SplitRemoteFolder(target.remote_path);
  // For "index.html" this gives a name like ".index.html.part-1a2b3c4d". It sits in the target
  // folder, so the final step is a rename within one folder, and the leading dot keeps it out of
  // ordinary listings.
  const std::string temporary = "." + target.remote_name + ".part-" + RandomSuffix();
  const std::string temporary_path = folder.CommandPrefix() + temporary;
  const std::string final_path = folder.CommandPrefix() + target.remote_name;

  // The upload's address: every folder name and the file name encoded.
  // SFTP paths start at the root, "/~/" at the login folder. FTP changes into
  // each folder in turn from the login folder; "%2F" first starts at the root.
  std::string url_path = "/";
  // For SFTP, "www/my site" becomes "/~/www/my%20site/" and "/srv/www" becomes "/srv/www/". For
  // FTP the same two become "/www/my%20site/" and "/%2Fsrv/www/".
  if (host.protocol == PublishProtocol::kSftp) {
    if (!folder.absolute) url_path += "~/";
  } else if (folder.absolute) {
    // With no names, the root needs its own "/" after it; otherwise "%2F" would run into the file
    // name instead of standing as a folder.
    url_path += folder.names.empty() ? "%2F/" : "%2F";
  }
  for (const std::string& name : folder.names) url_path += UrlEncode(name) + "/";

  Transfer transfer;
  transfer.file = file.get();
  // The size comes from the stat above and serves both the progress reports and the length
  // announced to libcurl.
  transfer.total = static_cast<std::uint64_t>(info.st_size);
  transfer.progress = &progress;
  transfer.stall_ms = limits.stall_timeout_s * 1000;
  Connection connection(target, host, limits, &transfer);
  if (connection.get() == nullptr) return failure("the transfer could not be set up");
  CURL* curl = connection.get();

  // The file is sent to the temporary name; the final name appears only in the rename commands.
  const std::string url = connection.Url(url_path + UrlEncode(temporary));
  // FTP renames within the folder it changed into; SFTP takes whole paths.
  Slist rename = host.protocol == PublishProtocol::kSftp
                     ? MakeSlist({"rename " + SftpQuoted(temporary_path) + " " +
                                  SftpQuoted(final_path)})
                     : MakeSlist({"RNFR " + temporary, "RNTO " + target.remote_name});
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadChunk);
  curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(info.st_size));
  // libcurl runs these commands only after an upload without error, so a broken or cancelled
  // transfer never reaches the rename and the old page stays.
  curl_easy_setopt(curl, CURLOPT_POSTQUOTE, rename.get());
  CURLcode code = curl_easy_perform(curl);

  bool swap_failed = false;
  // For SFTP this code means that the upload itself succeeded and only the rename was refused. FTP
  // servers usually replace the file on RNTO, so a refusal there goes straight to the clean-up.
  if (code == CURLE_QUOTE_ERROR && host.protocol == PublishProtocol::kSftp) {
    // An SFTP version 3 server (OpenSSH) will not rename over an existing
    // file. The whole new page is on the server by now: swap it in.
    Transfer swap;
    Connection second(target, host, limits, &swap);
    if (second.get() != nullptr) {
      // The removal must come first, as the rename is refused while the old file is there. A
      // failed removal stops the list, so the rename is then not tried. Between the two commands
      // the server has no page under the final name.
      Slist commands = MakeSlist({"rm " + SftpQuoted(final_path),
                                  "rename " + SftpQuoted(temporary_path) + " " +
                                      SftpQuoted(final_path)});
      curl_easy_setopt(second.get(), CURLOPT_URL, second.Url("/").c_str());
      curl_easy_setopt(second.get(), CURLOPT_NOBODY, 1L);
      curl_easy_setopt(second.get(), CURLOPT_QUOTE, commands.get());
      if (curl_easy_perform(second.get()) == CURLE_OK) code = CURLE_OK;
    }
    // code still holds the first connection's error when the swap did not succeed, and Reason
    // below words that one.
    swap_failed = code != CURLE_OK;
  }
  if (code == CURLE_OK) return Status::Ok();

  std::string left_behind;
  if (swap_failed) {
    // The old page may already be gone: the upload may be the only copy left.
    left_behind = "; the new page is on the server as '" + temporary_path + "'";
  } else if ((transfer.read_started || code == CURLE_QUOTE_ERROR) &&
             !RemoveTemporary(target, host, limits, temporary_path)) {
    left_behind = "; the unfinished upload '" + temporary_path +
                  "' could not be removed from the server";
  }
  // The flag is tested as well as the code, because a stall and a read error end with the same
  // code but must be reported as failures.
  if (code == CURLE_ABORTED_BY_CALLBACK && transfer.cancelled) {
    return Status::Failure("Publishing to '" + Trim(target.host) +
                           "' was cancelled; the page on the server is unchanged" +
                           left_behind + ".");
  }
  return failure(Reason(code, connection, transfer, target, host) + left_behind);
}

// Only words the message from the fields and does not ask the server, so it is meant for use after
// Publish has returned success.
std::string PublishedMessage(const PublishTarget& target) {
  return "The page was published to '" + Trim(target.host) + "' in " + ShownFolder(target.remote_path) +
         " as '" + target.remote_name + "'.";
}

}  // namespace sylvadex
