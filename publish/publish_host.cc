// The host field of a publish and the key a login is kept under, apart from
// any transfer library, so that every build reads a host the same way.

#include <string>

#include "core/text.h"
#include "publish/publish_text.h"
#include "publish/publisher.h"

namespace sylvadex {
namespace curl_connection {

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return std::string(text.substr(begin, end - begin));
}

}  // namespace curl_connection

using curl_connection::IsAsciiAlnum;
using curl_connection::Trim;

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
  if (std::any_of(rest.begin(), rest.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; })) {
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
  if (rest.find('@') != std::string::npos) {
    return bad("holds a user name; put it in the user name instead.");
  }
  std::string port_text;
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
  if (port_text.empty()) return Status::Ok();
  long port = 0;
  if (!ParseDigits(port_text, port) || port < 1 || port > 65535) {
    return bad("has no valid port number.");
  }
  host->port = static_cast<int>(port);
  return Status::Ok();
}

std::string ServerKey(const PublishHost& host) {
  std::string key;
  int default_port = 21;
  switch (host.protocol) {
    case PublishProtocol::kFtp:
      key = "ftp://";
      break;
    case PublishProtocol::kFtps:
      key = "ftps://";
      break;
    case PublishProtocol::kSftp:
      key = "sftp://";
      default_port = 22;
      break;
  }
  key += AsciiLower(host.name);
  if (host.port != 0 && host.port != default_port) key += ":" + std::to_string(host.port);
  return key;
}

}  // namespace sylvadex
