#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/links/server_log.h"
#include "tests/publish/servers.h"

namespace sylvadex::testing {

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
