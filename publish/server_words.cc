#include "publish/server_words.h"

#include <algorithm>

#include "core/percent.h"
#include "core/text.h"

namespace sylvadex::server_words {

bool HasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Percent-encodes every byte but the unreserved ones, so spaces, "#", "%" and
// "?" in a folder or file name reach the server as themselves.
std::string UrlEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  AppendPercentEscaped(out, text, [](unsigned char byte) {
    const char c = static_cast<char>(byte);
    return !(IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~');
  });
  return out;
}

// A path argument of an SFTP quote command, in double quotes with the
// characters that the command parser treats specially escaped.
std::string SftpQuoted(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

RemoteFolder SplitRemoteFolder(std::string_view text) {
  RemoteFolder folder;
  if (text == "~") return folder;
  if (text.substr(0, 2) == "~/") {
    text.remove_prefix(2);
  } else if (!text.empty() && text.front() == '/') {
    folder.absolute = true;
  }
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) slash = text.size();
    if (slash > start) folder.names.emplace_back(text.substr(start, slash - start));
    start = slash + 1;
  }
  return folder;
}

std::string ShownFolder(const std::string& remote_path) {
  return remote_path.empty() ? std::string("the login folder") : "the folder '" + remote_path + "'";
}

bool ReplySaysPermission(std::string_view reply) {
  const std::string said = AsciiLower(reply);
  for (const char* word : {"denied", "permission", "privilege", "not allowed", "forbidden",
                           "read-only", "read only"}) {
    if (said.find(word) != std::string::npos) return true;
  }
  return false;
}

bool ReplySaysNotFound(std::string_view reply) {
  const std::string said = AsciiLower(reply);
  for (const char* words : {"no such", "not found", "not exist", "doesn't exist"}) {
    if (said.find(words) != std::string::npos) return true;
  }
  return false;
}

FtpRefusal MeaningOfFtpReply(std::string_view reply) {
  FtpRefusal refusal;
  if (reply.size() < 3 || (reply[0] != '4' && reply[0] != '5') || reply[1] < '0' ||
      reply[1] > '9' || reply[2] < '0' || reply[2] > '9' ||
      (reply.size() > 3 && reply[3] != ' ' && reply[3] != '-')) {
    return refusal;
  }
  const auto name = [&refusal](const char* condition, StatusKind kind) {
    refusal.named = true;
    refusal.condition = condition;
    refusal.kind = kind;
    return refusal;
  };
  switch ((reply[0] - '0') * 100 + (reply[1] - '0') * 10 + (reply[2] - '0')) {
    case 421:
      return name("the server is closing the connection", StatusKind::kNetwork);
    case 425:
      return name("the server could not open a data connection", StatusKind::kNetwork);
    case 426:
      return name("the server closed the data connection and abandoned the transfer",
                  StatusKind::kNetwork);
    case 450:
      return name("the file is busy on the server", StatusKind::kFailed);
    case 451:
      return name("the server failed with an error of its own", StatusKind::kFailed);
    case 452:
    case 552:
      // 552 is "exceeded storage allocation", a quota; 452 a full disk.
      return name("out of space", StatusKind::kNoSpace);
    case 500:
    case 501:
    case 502:
    case 504:
      refusal.command_unknown = true;
      return name("the server does not accept the command", StatusKind::kFailed);
    case 530:
      return name("not logged in", StatusKind::kDenied);
    case 532:
      return name("the server needs an account for storing files", StatusKind::kDenied);
    case 550:
      // "File unavailable": missing or not allowed, which only the words tell.
      if (ReplySaysPermission(reply)) return name("permission denied", StatusKind::kDenied);
      if (ReplySaysNotFound(reply)) return name("no such file or folder", StatusKind::kNotFound);
      return name("permission denied or no such file or folder", StatusKind::kDenied);
    case 553:
      return name("the file name is not allowed", StatusKind::kDenied);
    default:
      return refusal;
  }
}

// A name as a listing gives it, taken only when it names something inside
// the folder.
bool IsListedName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || c == '/' || c == '\\';
  });
}

}  // namespace sylvadex::server_words
