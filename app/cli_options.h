#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "jobs/resolve.h"

namespace sylvadex {

// What the command line said: the build it asks for (jobs/resolve.h).
// Unset values keep the settings' or defaults'.
using CliOptions = BuildRequest;

// What a build of sylvadex-cli can do besides building pages: each is left
// out where the build has not the libraries for it (a Windows build has none
// of them).
struct CliAbilities {
  bool publish = true;
  bool link_check = true;
  bool bookmark_input = true;  // reading bookmark files (--bookmarks)
  bool thumbnails = true;      // the table layout's thumbnails
  // With bookmark_input: all three kinds of bookmark file, not Chromium's
  // JSON alone (a build without libxml2 and SQLite, as for Windows).
  bool html_and_places_bookmarks = true;
};

// The program's one-line description for --help, naming bookmark files only
// where the build reads them.
std::string CliDescription(const CliAbilities& can);

// The build's options. Those of an ability the build lacks are still parsed,
// so that RefusedOption can name them, but --help leaves them out.
void AddCliOptions(CLI::App& app, CliOptions& options, const CliAbilities& can = CliAbilities());

// The publishing options of sylvadex-cli. The password never comes from the
// command line: it is read from password_file, else from the desktop's
// keyring, else from ~/.netrc, else asked for without echo when standard
// input is a terminal (the order of FindPassword, jobs/password.h).
struct PublishCliOptions {
  bool publish = false;  // --publish was given
  std::string host;
  std::string user;
  std::string remote_path;
  std::string remote_name;  // empty: the page file's own name
  std::string password_file;
  bool no_build = false;          // publish the page already on disk
  bool overwrite = false;         // replace remote files no earlier publish put there
  bool follow_links_out = false;  // publish files whose links lead out of the page's folder
  bool store_password = false;    // keep the password in the keyring instead of publishing
  bool no_verify_remote = false;  // trust the manifest without listing the server's folders
  std::string ca_file;            // --ca-file: the certificate list FTPS trusts
  std::string options_ca_file;    // the options file's CaFile (not an option)
};

// --publish HOST, --user NAME, --remote-path DIR, --remote-name NAME,
// --no-build, --overwrite, --follow-links-out, --no-verify-remote,
// --password-file FILE, --store-password and --ca-file FILE;
// left out of --help in a build that cannot publish.
void AddPublishOptions(CLI::App& app, PublishCliOptions& options,
                       const CliAbilities& can = CliAbilities());

// The first option given that this build cannot carry out, with what the
// build lacks ("no publisher: --publish"); empty when there is none.
std::string RefusedOption(const CliOptions& options, const PublishCliOptions& publish,
                          const CliAbilities& can);

// The arguments as the parser is to see them: "--name=" with nothing after
// the "=" becomes "--name" and an empty argument, so that an empty value
// stays a value instead of the parser taking the next argument for it.
// Arguments after "--" are left as they are.
std::vector<std::string> WithEmptyValuesSplit(int argc, const char* const* argv);

}  // namespace sylvadex
