#include "tests/links/web_server.h"

#include <curl/curl.h>

#include <sstream>

namespace sylvadex::testing {
namespace {

std::vector<std::string> ServerArguments(int hosts, const std::string& tls_dir,
                                         const std::vector<std::string>& extra_arguments) {
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   SYLVADEX_SOURCE_DIR "/tests/links/web_server.py", "--hosts",
                                   std::to_string(hosts)};
  if (!tls_dir.empty()) argv.insert(argv.end(), {"--tls-dir", tls_dir});
  argv.insert(argv.end(), extra_arguments.begin(), extra_arguments.end());
  return argv;
}

std::size_t Append(char* data, std::size_t size, std::size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

}  // namespace

WebServer::WebServer(int hosts, const std::string& tls_dir,
                     const std::vector<std::string>& extra_arguments)
    : tls_dir_(tls_dir), process_(ServerArguments(hosts, tls_dir, extra_arguments), true) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // Making the certificates takes a moment before the line comes.
  std::istringstream ports(process_.ReadLine(30000));
  ports >> http_port_ >> https_port_ >> wrong_name_port_ >> control_port_;
  if (!ports) http_port_ = control_port_ = 0;
}

std::string WebServer::Address(const std::string& scheme, int host, const std::string& path) const {
  return scheme + "://127.0.0." + std::to_string(host) + ":" + std::to_string(PortFor(scheme)) +
         path;
}

int WebServer::PortFor(const std::string& scheme) const {
  return scheme == "https" ? https_port_ : http_port_;
}

std::string WebServer::Control(const std::string& path) {
  std::string body;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return body;
  const std::string url = "http://127.0.0.1:" + std::to_string(control_port_) + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (curl_easy_perform(curl) != CURLE_OK) body.clear();
  curl_easy_cleanup(curl);
  return body;
}

ServerLog WebServer::Log() { return ParseServerLog(Control("/log")); }

bool WebServer::Reset() { return Control("/reset") == "{}"; }

}  // namespace sylvadex::testing
