#pragma once

// Names, paths and server replies in the words every publishing transport
// shares: how a host field is trimmed, a remote folder split, a path encoded
// for an address, and what an FTP server's reply code means.

#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "publish/publish_text.h"

namespace sylvadex::server_words {

// Defined with the host field (publish_host.cc).
using curl_connection::IsAsciiAlnum;
using curl_connection::Trim;

bool HasLineBreakOrNul(std::string_view text);

// Percent-encodes every byte but the unreserved ones, so spaces, "#", "%" and
// "?" in a folder or file name reach the server as themselves.
std::string UrlEncode(std::string_view text);

// A path argument of an SFTP quote command, in double quotes with the
// characters that the command parser treats specially escaped.
std::string SftpQuoted(std::string_view path);

// The remote folder, split into its names. An absolute folder starts at the
// server's root; any other is taken from the login folder ("~/x" too).
struct RemoteFolder {
  bool absolute = false;
  std::vector<std::string> names;

  // The folder as a path for server commands, ending in "/" unless it is
  // the login folder itself (then empty).
  std::string CommandPrefix() const {
    std::string out = absolute ? "/" : "";
    for (const std::string& name : names) out += name + "/";
    return out;
  }
};

RemoteFolder SplitRemoteFolder(std::string_view text);

// "the login folder" or "the folder '<path>'", for messages.
std::string ShownFolder(const std::string& remote_path);

// What an FTP server's refusal means, read from the code its reply starts
// with: a few words naming the condition ("out of space") and the kind of
// failure. `named` is false for a reply that is no refusal (no 4xx or 5xx
// code) or whose code names nothing this program knows.
struct FtpRefusal {
  bool named = false;
  std::string condition;
  StatusKind kind = StatusKind::kFailed;
  // The server does not know or accept the command (500, 501, 502, 504).
  bool command_unknown = false;
};
FtpRefusal MeaningOfFtpReply(std::string_view reply);

// Whether the words of a server's reply say a refusal is for want of
// permission ("Permission denied", "not allowed", "read-only" ...). A
// refusal that does not say so may be of something that is not there.
bool ReplySaysPermission(std::string_view reply);

// Whether the words of a server's reply say something is not there ("No
// such file or directory", "not found", "does not exist").
bool ReplySaysNotFound(std::string_view reply);

// The most names read from one folder's listing.
constexpr std::size_t kListingMaxEntries = 1000000;

// A name as a listing gives it, taken only when it names something inside
// the folder: not empty, "." or "..", no "/", "\\" or control character.
bool IsListedName(std::string_view name);

}  // namespace sylvadex::server_words
