#pragma once

#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace sylvadex {

// The publishing options of sylvadex-cli. The password never comes from the
// command line: it is read from password_file, else from ~/.netrc, else asked
// for without echo when standard input is a terminal.
struct PublishCliOptions {
  bool publish = false;  // --publish was given
  std::string host;
  std::string user;
  std::string remote_path;
  std::string remote_name;  // empty: the page file's own name
  std::string password_file;
  bool no_build = false;  // publish the page already on disk
};

// --publish HOST, --user NAME, --remote-path DIR, --remote-name NAME,
// --no-build and --password-file FILE.
void AddPublishOptions(CLI::App& app, PublishCliOptions& options);

// Publishes the page at page_path. Prints the success line unless quiet, and
// on a terminal the bytes sent as it goes. SIGINT (Ctrl-C), SIGTERM and SIGHUP
// cancel the transfer (the unfinished upload is removed); at the password
// prompt they end the program with the terminal's echo back on. Returns 0
// only when the page is on the server; 128 plus the signal's number when a
// signal stopped it; else 1. Every failure's message goes to stderr.
int RunPublishFromCli(const PublishCliOptions& options, const std::string& page_path,
                      bool quiet);

// Whether the text of a netrc file has an entry for `host` or a default
// entry, so that libcurl can take the login from it. "default" counts only
// where an entry may start, not as the value of machine, login, password,
// account or macdef; comment lines and macro bodies are skipped.
bool NetrcKnowsHost(std::string_view netrc_text, std::string_view host);

}  // namespace sylvadex
