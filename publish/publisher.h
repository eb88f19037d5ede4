#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/status.h"

namespace sylvadex {

// Where and how to publish one file. The host is taken as the user typed it:
// "host", "host:port", or with a scheme: "ftp://" (plain FTP, what a bare host
// means), "ftps://" (FTP that requires TLS, explicit AUTH TLS, certificate and
// host name verified) or "sftp://" (SSH file transfer, host key checked
// against a known-hosts file).
struct PublishTarget {
  std::string host;
  std::string user;
  std::string password;     // never logged, never part of a message
  std::string remote_path;  // folder on the server; empty: the login folder
  std::string remote_name;  // file name on the server
  std::string local_file;   // the page to send

  // Where the login comes from when no password is given: a netrc file
  // (empty netrc_file: ~/.netrc) consulted when use_netrc is set.
  bool use_netrc = false;
  std::string netrc_file;

  // Trust. ca_file adds a certificate bundle for FTPS (empty: the system
  // store); known_hosts_file is the SFTP host key list (empty:
  // ~/.ssh/known_hosts); ssh_key_file is an SFTP private key to log in with.
  std::string ca_file;
  std::string known_hosts_file;
  std::string ssh_key_file;
};

// How long to wait. Connecting gives up after connect_timeout_ms; a transfer
// or a server answer that makes no progress for stall_timeout_s is abandoned.
struct PublishLimits {
  long connect_timeout_ms = 20000;
  long stall_timeout_s = 30;
};

enum class PublishProgressAction { kContinue, kCancel };

// Called now and then from the publishing thread with the bytes sent so far
// and the size of the file. Returning kCancel abandons the transfer.
using PublishProgress =
    std::function<PublishProgressAction(std::uint64_t sent, std::uint64_t total)>;

// The parts of a host field. Fails with a message naming the text when it is
// empty or not a host; blanks around it are dropped, and any other control
// character is refused.
enum class PublishProtocol { kFtp, kFtps, kSftp };
struct PublishHost {
  PublishProtocol protocol = PublishProtocol::kFtp;
  std::string name;  // host name or address, IPv6 addresses in brackets
  int port = 0;      // 0: the protocol's default
};
Status ParsePublishHost(const std::string& text, PublishHost* host);

// The server as a login is kept for it in the keyring: the protocol's scheme,
// the host name in lower case and the port when not the protocol's default
// ("sftp://example.org", "ftp://127.0.0.1:2121"). "host" and "ftp://host:21"
// are the same server.
std::string ServerKey(const PublishHost& host);

// Checks the fields of `target` that go to the server as they are, without
// connecting: the host (see ParsePublishHost), the remote name (not empty,
// not "." or "..", no "/"), and the remote path, user name and password (no
// CR, LF or NUL, which would let a field carry server commands of its own).
// The password is never part of the message. Publish makes these checks first.
Status CheckPublishFields(const PublishTarget& target);

// Whether this build can publish over `host`'s protocol: every one on Linux;
// on Windows plain FTP alone (WinINet), FTPS and SFTP refused as bad usage.
// CheckPublishFields asks it, so no password is looked for in vain.
Status ProtocolAvailable(const PublishHost& host);

// Sends target.local_file to the server. The file goes up under a temporary
// name in the remote folder and is renamed to target.remote_name only after
// the whole transfer succeeded, so the server never shows half a page under
// the final name; after a failure or a cancel the temporary file is removed
// where the server still allows it. A missing remote folder is reported, not
// created. A failure's message names the host and the reason in plain words.
Status Publish(const PublishTarget& target, const PublishProgress& progress = nullptr,
               const PublishLimits& limits = PublishLimits());

// The message shown after a successful Publish: host, folder and name.
std::string PublishedMessage(const PublishTarget& target);

}  // namespace sylvadex
