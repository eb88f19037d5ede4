#pragma once

#include <string>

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
// on a terminal the bytes sent as it goes; Ctrl-C cancels. Returns 0 only
// when the page is on the server, else 1 with the message on stderr.
int RunPublishFromCli(const PublishCliOptions& options, const std::string& page_path,
                      bool quiet);

}  // namespace sylvadex
