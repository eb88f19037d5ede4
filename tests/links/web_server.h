#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/publish/servers.h"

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

// tests/links/web_server.py on 127.0.0.1 .. 127.0.0.<hosts>, for as long as
// the object lives. With a tls_dir it also serves HTTPS with a certificate
// of its own test CA (ca_file()) and, on wrong_name_port(), one issued for
// another name.
class WebServer {
 public:
  explicit WebServer(int hosts, const std::string& tls_dir = "",
                     const std::vector<std::string>& extra_arguments = {});

  bool started() const { return http_port_ > 0 && control_port_ > 0; }
  int http_port() const { return http_port_; }
  int https_port() const { return https_port_; }
  int wrong_name_port() const { return wrong_name_port_; }
  std::string ca_file() const { return tls_dir_.empty() ? "" : tls_dir_ + "/ca.pem"; }

  // "http://127.0.0.<host>:<port><path>"; the port is the scheme's own.
  std::string Address(const std::string& scheme, int host, const std::string& path) const;
  int PortFor(const std::string& scheme) const;

  ServerLog Log();
  // Forgets the log, the maxima and which paths were asked for already;
  // false when the control port did not answer.
  bool Reset();

 private:
  std::string Control(const std::string& path);

  std::string tls_dir_;
  ChildProcess process_;
  int http_port_ = 0;
  int https_port_ = 0;
  int wrong_name_port_ = 0;
  int control_port_ = 0;
};

}  // namespace sylvadex::testing
