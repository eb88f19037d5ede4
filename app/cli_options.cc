#include "app/cli_options.h"

#include "settings/settings.h"

namespace sylvadex {

namespace {

// An option of an ability the build lacks is parsed but not listed: CLI11
// leaves the options of the group "" out of --help.
CLI::Option* ListedIf(bool can, CLI::Option* option) {
  if (!can) option->group("");
  return option;
}

}  // namespace

std::string CliDescription(const CliAbilities& can) {
  return can.bookmark_input ? "Turns a directory tree or a bookmark file into one HTML page."
                            : "Turns a directory tree into one HTML page.";
}

void AddCliOptions(CLI::App& app, CliOptions& options, const CliAbilities& can) {
  auto* start_dir = app.add_option("START_DIR", options.start_dir, "directory tree to convert");
  auto* bookmarks =
      ListedIf(can.bookmark_input,
               app.add_option("--bookmarks", options.bookmarks,
                              can.html_and_places_bookmarks
                                  ? "convert the folders and bookmarks of a bookmark file (an "
                                    "HTML export, Chromium's Bookmarks or Firefox's "
                                    "places.sqlite) instead of a directory tree"
                                  : "convert the folders and bookmarks of Chromium's or Edge's "
                                    "Bookmarks file instead of a directory tree (HTML exports "
                                    "and Firefox's places.sqlite are read by the Linux "
                                    "program)"))
          ->type_name("FILE");
  // A build that refuses --bookmarks has no need to say what it excludes
  // (--help would name an option it does not list).
  if (can.bookmark_input) bookmarks->excludes(start_dir);
  app.add_option("-o,--output", options.output, "page to write")->type_name("FILE");
  app.add_option("-t,--title", options.title, "page title")->type_name("TEXT");
  app.add_option("-x,--exclude", options.exclude, "folder name to leave out")->type_name("NAME");
  app.add_option("--background", options.background, "background picture")->type_name("FILE");
  app.add_option("--sound", options.sound, "background sound ('' for none)")->type_name("FILE");
  app.add_flag("--local", options.local, "link files by file:// address");
  app.add_flag("--no-as-of", options.no_as_of, "leave out the \"As of\" line");
  app.add_flag("--tables", options.tables,
               can.thumbnails ? "the table layout, with thumbnails of the pictures"
                              : "the table layout (this build makes no thumbnails: each picture "
                                "is shown itself, scaled down)");
  app.add_option("--pages-of", options.pages_of, "break the page into pages of N pictures")
      ->type_name("N");
  app.add_option("--format", options.format,
                 "what to write: a page, or a bookmark file that browsers import (the "
                 "default for an output name ending in .bookmarks.html)")
      ->type_name("page|bookmarks")
      ->check(CLI::IsMember({"page", "bookmarks"}));
  ListedIf(can.thumbnails, app.add_option("--thumbnail-size", options.thumbnail_size,
                                          "longest side of a thumbnail, in pixels"))
      ->type_name("PX")
      ->check(CLI::Range(kMinThumbnailSize, kMaxThumbnailSize));
  auto* settings = app.add_option("--settings", options.settings_file,
                                  "take field values from FILE (settings file format)")
                       ->type_name("FILE");
  auto* no_settings =
      app.add_flag("--no-settings", options.no_settings, "start from the defaults alone");
  settings->excludes(no_settings);
  app.add_flag("-q,--quiet", options.quiet, "print nothing on success");
  app.add_flag("--strict", options.strict,
               "fail, writing nothing, when a folder or shortcut cannot be read, or a bookmark "
               "file was cut short (by default it is left out and reported)");
  auto* check_links = ListedIf(
      can.link_check,
      app.add_flag("--check-links", options.check_links,
                   "check the web address of every shortcut first, report each as ok, moved, "
                   "dead or unverified beside the page (PAGE-links.csv), and mark them in the "
                   "table layout"));
  ListedIf(can.link_check, app.add_flag("--recheck", options.recheck,
                                        "check every address again, whatever the cache holds"))
      ->needs(check_links);
  ListedIf(can.link_check, app.add_option("--cache-hours", options.cache_hours,
                                          "how long a link check result is used again "
                                          "(default 24)"))
      ->type_name("HOURS")
      ->check(CLI::Range(0.0, 24.0 * 365))
      ->needs(check_links);
  ListedIf(can.link_check,
           app.add_flag("--fail-on-dead", options.fail_on_dead,
                        "exit with status 4 when a link is dead, listing the dead links on "
                        "stderr even with -q (the page is still written)"))
      ->needs(check_links);
  ListedIf(can.link_check,
           app.add_flag("--update-moved", options.update_moved,
                        "after the build, point each shortcut file whose link moved for good "
                        "(301 or 308) at its new address, changing nothing else in it, and list "
                        "the changes (a folder tree only)"))
      ->needs(check_links);
}

// The Windows build publishes over plain FTP alone (WinINet) and keeps
// passwords in the Credential Manager; its help says so.
#ifdef _WIN32
constexpr const char* kPublishHelp =
    "after the build, publish the page to HOST over FTP (host, host:port or ftp://; FTPS and "
    "SFTP need the Linux program)";
constexpr const char* kPasswordFileHelp =
    "read the password from the first line of FILE (else the Credential Manager, else .netrc or "
    "_netrc in %HOME% or %USERPROFILE%, else a prompt on the console)";
constexpr const char* kStorePasswordHelp =
    "keep the password for --user on the --publish host in the Credential Manager (read as "
    "--password-file or the prompt reads it) and exit, building and sending nothing";
constexpr bool kCaFileListed = false;  // it serves ftps://, which this build lacks
#else
constexpr const char* kPublishHelp =
    "after the build, publish the page to HOST (host, host:port, ftp://, ftps:// or sftp://)";
constexpr const char* kPasswordFileHelp =
    "read the password from the first line of FILE (else the keyring, else ~/.netrc, else a "
    "prompt on a terminal)";
constexpr const char* kStorePasswordHelp =
    "keep the password for --user on the --publish host in the keyring (read as "
    "--password-file or the prompt reads it) and exit, building and sending nothing";
constexpr bool kCaFileListed = true;
#endif

void AddPublishOptions(CLI::App& app, PublishCliOptions& options, const CliAbilities& can) {
  CLI::Option* publish =
      app.add_option_function<std::string>(
             "--publish",
             [&options](const std::string& host) {
               options.publish = true;
               options.host = host;
             },
             kPublishHelp)
          ->type_name("HOST");
  app.add_option("--user", options.user, "user name on the server")
      ->type_name("NAME")
      ->needs(publish);
  app.add_option("--remote-path", options.remote_path,
                 "folder on the server (default: the login folder)")
      ->type_name("DIR")
      ->needs(publish);
  app.add_option("--remote-name", options.remote_name,
                 "file name on the server (default: the page's own name)")
      ->type_name("NAME")
      ->needs(publish);
  app.add_option("--password-file", options.password_file,
                 kPasswordFileHelp)
      ->type_name("FILE")
      ->needs(publish);
  app.add_flag("--no-build", options.no_build, "publish the page already written, without building")
      ->needs(publish);
  app.add_flag("--overwrite", options.overwrite,
               "replace files on the server that an earlier publish did not put there")
      ->needs(publish);
  app.add_flag("--follow-links-out", options.follow_links_out,
               "also publish linked files that are symbolic links leading outside the "
               "page's folder (left out and named otherwise)")
      ->needs(publish);
  app.add_option("--ca-file", options.ca_file,
                 "trust the CA certificates in FILE (PEM) for ftps:// (else CaFile in "
                 "SYLDEX.OPT, else CURL_CA_BUNDLE or SSL_CERT_FILE, else the system's)")
      ->type_name("FILE")
      ->needs(publish);
  app.add_flag("--store-password", options.store_password,
               kStorePasswordHelp)
      ->needs(publish);
  app.add_flag("--no-verify-remote", options.no_verify_remote,
               "trust the list of published files without listing the server's folders "
               "(files lost on the server are then not sent again)")
      ->needs(publish);
  ListedIf(kCaFileListed, app.get_option("--ca-file"));
  if (!can.publish) {
    for (CLI::Option* option :
         {publish, app.get_option("--user"), app.get_option("--remote-path"),
          app.get_option("--remote-name"), app.get_option("--password-file"),
          app.get_option("--no-build"), app.get_option("--overwrite"),
          app.get_option("--follow-links-out"), app.get_option("--store-password"),
          app.get_option("--no-verify-remote")}) {
      ListedIf(false, option);
    }
  }
}

std::string RefusedOption(const CliOptions& options, const PublishCliOptions& publish,
                          const CliAbilities& can) {
  if (publish.publish && !can.publish) return "no publisher: --publish";
  if (options.check_links && !can.link_check) return "no link check: --check-links";
  if (options.bookmarks.has_value() && !can.bookmark_input) {
    return "no reader of bookmark files: --bookmarks";
  }
  if (options.thumbnail_size.has_value() && !can.thumbnails) {
    return "no thumbnails: --thumbnail-size";
  }
  return "";
}

std::vector<std::string> WithEmptyValuesSplit(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  bool options_ended = false;
  for (int i = 0; i < argc; ++i) {
    const std::string argument = argv[i];
    if (i > 0 && !options_ended && argument.size() > 3 && argument.rfind("--", 0) == 0 &&
        argument.back() == '=' && argument.find('=') == argument.size() - 1) {
      arguments.push_back(argument.substr(0, argument.size() - 1));
      arguments.emplace_back();
      continue;
    }
    if (argument == "--") options_ended = true;
    arguments.push_back(argument);
  }
  return arguments;
}

}  // namespace sylvadex
