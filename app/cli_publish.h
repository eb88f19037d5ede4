#pragma once

#include <string>
#include <string_view>

#include "app/cli_options.h"

namespace sylvadex {

// Publishes the site of the page at page_path: its pages and every file they
// need (see PublishSite). Prints the success line unless quiet, and on a
// terminal the files and bytes sent as it goes. SIGINT (Ctrl-C), SIGTERM and SIGHUP
// cancel the transfer (the unfinished upload is removed); at the password
// prompt they end the program with the terminal's echo back on; a second one
// during the transfer ends the program at once. Warnings (lines of the
// server's manifest that were ignored) go to stderr, even when quiet. Returns 0
// only when the page is on the server; 128 plus the signal's number when a
// signal stopped it; else 1. Every failure's message goes to stderr.
int RunPublishFromCli(const PublishCliOptions& options, const std::string& page_path, bool quiet);

// sylvadex-cli --store-password: reads the password for options.user on
// options.host as a publish would (the first line of --password-file, else
// the prompt on a terminal), keeps it in the keyring and says where, never
// showing the password. Returns 0 once it is kept, 2 for a host that cannot
// be parsed or no password to read, and 1 with the reason when the keyring
// cannot take it.
int RunStorePasswordFromCli(const PublishCliOptions& options);

}  // namespace sylvadex
