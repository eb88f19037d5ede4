#include "tests/links/server_log.h"

#include <cctype>
#include <nlohmann/json.hpp>

namespace sylvadex::testing {

std::vector<LoggedRequest> ServerLog::For(const std::string& host, int port,
                                          const std::string& path) const {
  std::vector<LoggedRequest> found;
  for (const LoggedRequest& request : requests) {
    if (request.host == host && request.port == port && request.path == path) {
      found.push_back(request);
    }
  }
  return found;
}

std::string ServerLog::Describe() const {
  std::string text;
  for (const LoggedRequest& request : requests) {
    text += (text.empty() ? "" : ", ") + request.method + " " + request.host + request.path;
  }
  return text;
}

ServerLog ParseServerLog(const std::string& text) {
  ServerLog log;
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return log;
  log.now = json.value("now", 0.0);
  log.max_total = json.value("max_total", 0);
  for (const auto& [host, count] : json["max_in_flight"].items()) {
    log.max_in_flight[host] = count.get<int>();
  }
  for (const nlohmann::json& entry : json["requests"]) {
    LoggedRequest request;
    request.host = entry.value("host", "");
    request.port = entry.value("port", 0);
    request.scheme = entry.value("scheme", "");
    request.method = entry.value("method", "");
    request.path = entry.value("path", "");
    request.start = entry.value("start", 0.0);
    if (entry["end"].is_number()) request.end = entry["end"].get<double>();
    if (entry["status"].is_number()) request.status = entry["status"].get<int>();
    if (entry["range"].is_string()) request.range = entry["range"].get<std::string>();
    if (entry["user_agent"].is_string())
      request.user_agent = entry["user_agent"].get<std::string>();
    log.requests.push_back(request);
  }
  log.read = true;
  return log;
}

std::string RedirectPath(int n, const std::string& target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string path = "/redirect-to/" + std::to_string(n) + "?";
  for (const char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      path += c;
    } else {
      path += '%';
      path += kHex[byte >> 4];
      path += kHex[byte & 0xF];
    }
  }
  return path;
}

const LinkResult& ResultFor(const LinkHealth& health, const std::string& address) {
  static const LinkResult kMissing{LinkStatus::kNotChecked, "(no result at all)", "", 0};
  const auto found = health.find(address);
  return found == health.end() ? kMissing : found->second;
}

}  // namespace sylvadex::testing
