// The fields of a publish, checked and read without a server: the host
// field, the names and login that go into server commands, the netrc file
// and the message that names where a page went.

#include <algorithm>
#include <string>
#include <vector>

#include "core/text.h"
#include "publish/publisher.h"
#include "publish/server_words.h"

namespace sylvadex {
namespace {

using namespace server_words;

// Names and login that go into server commands as they are: a line break
// would end the command early and let the rest be read as commands of its own,
// and a NUL would cut the text short.
Status CheckNamesAndLogin(const PublishTarget& target) {
  const std::string& name = target.remote_name;
  if (name.empty()) {
    return Status::Failure("No remote file name given: type the name the page gets on the server.");
  }
  if (name == "." || name == "..") {
    return Status::Failure("The remote file name '" + name +
                           "' is not a file name: it names a folder, not a file.");
  }
  if (name.find('/') != std::string::npos || HasLineBreakOrNul(name)) {
    return Status::Failure(
        "The remote file name '" + name +
        "' is not a file name: it must not hold '/', a line break or a NUL character.");
  }
  if (HasLineBreakOrNul(target.remote_path)) {
    return Status::Failure(
        "The remote path '" + target.remote_path +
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

std::string AsciiLowerCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The tokens of one netrc line, read as libcurl reads them: separated by
// blanks, a token in double quotes may hold blanks and backslash escapes.
std::vector<std::string> NetrcTokens(std::string_view line) {
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t' || line[at] == '\r') {
      ++at;
      continue;
    }
    std::string token;
    if (line[at] == '"') {
      for (++at; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\' && at + 1 < line.size()) {
          ++at;
          const char c = line[at];
          token += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        } else {
          token += line[at];
        }
      }
      ++at;  // the closing quote
    } else {
      while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') {
        token += line[at++];
      }
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

}  // namespace

bool NetrcKnowsHost(std::string_view netrc_text, std::string_view host) {
  const std::string wanted = AsciiLowerCopy(host);
  // What the next token is: a keyword (where an entry may start), the
  // machine's name, the value of login/password/account, or a macro's name.
  enum class Next { kKeyword, kMachine, kValue, kMacroName } next = Next::kKeyword;
  bool in_macro = false;  // a macro's body runs to the next empty line
  std::size_t start = 0;
  while (start < netrc_text.size()) {
    std::size_t end = netrc_text.find('\n', start);
    if (end == std::string_view::npos) end = netrc_text.size();
    const std::string_view line = netrc_text.substr(start, end - start);
    start = end + 1;
    if (in_macro) {
      if (line.empty() || line == "\r") in_macro = false;
      continue;
    }
    const std::vector<std::string> tokens = NetrcTokens(line);
    if (!tokens.empty() && tokens.front().substr(0, 1) == "#") continue;  // a comment line
    for (const std::string& token : tokens) {
      switch (next) {
        case Next::kMachine:
          if (AsciiLowerCopy(token) == wanted) return true;
          next = Next::kKeyword;
          break;
        case Next::kValue:
          next = Next::kKeyword;
          break;
        case Next::kMacroName:
          in_macro = true;
          next = Next::kKeyword;
          break;
        case Next::kKeyword: {
          const std::string keyword = AsciiLowerCopy(token);
          if (keyword == "default") return true;
          if (keyword == "machine") {
            next = Next::kMachine;
          } else if (keyword == "login" || keyword == "password" || keyword == "account") {
            next = Next::kValue;
          } else if (keyword == "macdef") {
            next = Next::kMacroName;
          }
          break;
        }
      }
    }
  }
  return false;
}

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

Status CheckPublishFields(const PublishTarget& target) {
  PublishHost host;
  if (Status parsed = ParsePublishHost(target.host, &host); !parsed.ok()) return parsed;
  return CheckNamesAndLogin(target);
}

std::string PublishedMessage(const PublishTarget& target) {
  return "The page was published to '" + Trim(target.host) + "' in " +
         ShownFolder(target.remote_path) + " as '" + target.remote_name + "'.";
}

}  // namespace sylvadex
