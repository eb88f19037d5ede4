#pragma once

#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "platform/publisher.h"

namespace sylvadex {

// The publishing options of sylvadex-cli. The password never comes from the
// command line: it is read from password_file, else from the desktop's
// keyring, else from ~/.netrc, else asked for without echo when standard
// input is a terminal.
struct PublishCliOptions {
  bool publish = false;  // --publish was given
  std::string host;
  std::string user;
  std::string remote_path;
  std::string remote_name;  // empty: the page file's own name
  std::string password_file;
  bool no_build = false;  // publish the page already on disk
  bool overwrite = false;  // replace remote files no earlier publish put there
};

// --publish HOST, --user NAME, --remote-path DIR, --remote-name NAME,
// --no-build, --overwrite and --password-file FILE.
void AddPublishOptions(CLI::App& app, PublishCliOptions& options);

// Publishes the site of the page at page_path: its pages and every file they
// need (see PublishSite). Prints the success line unless quiet, and on a
// terminal the files and bytes sent as it goes. SIGINT (Ctrl-C), SIGTERM and SIGHUP
// cancel the transfer (the unfinished upload is removed); at the password
// prompt they end the program with the terminal's echo back on. Returns 0
// only when the page is on the server; 128 plus the signal's number when a
// signal stopped it; else 1. Every failure's message goes to stderr.
int RunPublishFromCli(const PublishCliOptions& options, const std::string& page_path,
                      bool quiet);


}  // namespace sylvadex
