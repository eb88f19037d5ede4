#pragma once

// What tests/links/web_server.py logged, read from its control port's JSON,
// and the helpers the link check tests share on Linux and under Wine.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "links/link_health.h"

namespace sylvadex::testing {

// One request as web_server.py logged it.
struct LoggedRequest {
  std::string host;  // the address it came to: 127.0.0.N
  int port = 0;
  std::string scheme;  // "http" or "https"
  std::string method;
  std::string path;           // the request target, as sent
  double start = 0;           // seconds since 1970, when its headers had been read
  std::optional<double> end;  // when its answer went out; none while in flight
  int status = 0;
  std::optional<std::string> range;  // the Range header
  std::string user_agent;
};

// What the server saw since it started or was last reset.
struct ServerLog {
  double now = 0;
  std::vector<LoggedRequest> requests;
  std::map<std::string, int> max_in_flight;  // by host
  int max_total = 0;
  bool read = false;  // false when the control port did not answer

  // The requests for one address, in the order they came.
  std::vector<LoggedRequest> For(const std::string& host, int port, const std::string& path) const;
  // "HEAD 127.0.0.2/ok, GET 127.0.0.2/ok": the requests, for messages.
  std::string Describe() const;
};

// The log from the text of the control port's /log; not `read` when the
// text is not its JSON.
ServerLog ParseServerLog(const std::string& json);

// "/redirect-to/<n>?<target>": the server's redirect to `target`.
std::string RedirectPath(int n, const std::string& target);

// The result for an address; one saying so when there is none.
const LinkResult& ResultFor(const LinkHealth& health, const std::string& address);

}  // namespace sylvadex::testing
