#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "core/fields.h"
#include "core/file_system.h"
#include "core/status.h"
#include "settings/settings.h"

namespace sylvadex {

// What the command line said; unset values keep the settings' or defaults'.
struct CliOptions {
  std::optional<std::string> start_dir;
  std::optional<std::string> bookmarks;  // a bookmark file to convert instead of a folder
  std::optional<std::string> output;
  std::optional<std::string> title;
  std::optional<std::string> exclude;
  std::optional<std::string> background;
  std::optional<std::string> sound;
  std::optional<std::string> settings_file;
  std::optional<std::string> pages_of;  // as given; the build judges it
  std::optional<std::string> format;    // "page" or "bookmarks"; unset: by the output name
  std::optional<int> thumbnail_size;
  bool local = false;
  bool tables = false;
  bool no_as_of = false;
  bool no_settings = false;
  bool quiet = false;
  bool strict = false;
  // The link check.
  bool check_links = false;
  bool recheck = false;
  bool fail_on_dead = false;
  std::optional<double> cache_hours;
};

void AddCliOptions(CLI::App& app, CliOptions& options);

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
  bool no_build = false;          // publish the page already on disk
  bool overwrite = false;         // replace remote files no earlier publish put there
  bool follow_links_out = false;  // publish files whose links lead out of the page's folder
};

// --publish HOST, --user NAME, --remote-path DIR, --remote-name NAME,
// --no-build, --overwrite, --follow-links-out and --password-file FILE.
void AddPublishOptions(CLI::App& app, PublishCliOptions& options);

// The arguments as the parser is to see them: "--name=" with nothing after
// the "=" becomes "--name" and an empty argument, so that an empty value
// stays a value instead of the parser taking the next argument for it.
// Arguments after "--" are left as they are.
std::vector<std::string> WithEmptyValuesSplit(int argc, const char* const* argv);

// The field values for a build: the settings file (the program folder's, or
// the one named) with the defaults applied as the window applies them, then
// the options file beside it (the publishing fields in it are not used); or
// the defaults alone. Then the command line on top.
Status ResolveFields(const CliOptions& options, FileSystem& fs, const std::string& program_folder,
                     const DefaultPlaces& places, Fields& fields);

}  // namespace sylvadex
