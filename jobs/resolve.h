#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/fields.h"
#include "core/file_system.h"
#include "core/status.h"
#include "settings/settings.h"

namespace sylvadex {

// What one run asks for on top of the saved fields (sylvadex-cli's command
// line). Unset values keep the settings' or the defaults'.
struct BuildRequest {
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
  bool quiet = false;  // for the front end: print nothing on success
  bool strict = false;
  // The link check.
  bool check_links = false;
  bool recheck = false;
  bool fail_on_dead = false;
  bool update_moved = false;  // point shortcuts whose links moved at their new address
  std::optional<double> cache_hours;
};

// The field values for a run: the settings file (the program folder's, or
// the one named) with the defaults applied as the window applies them, then
// the options file beside it (its publishing fields go to *publish when it
// is not null); or the defaults alone. The paths read from the files are
// taken as the window takes them (PathsInUse: "~" expanded, blanks around
// them dropped). Then the request's values on top, as given (a shell has
// expanded them).
Status ResolveFields(const BuildRequest& request, FileSystem& fs, const std::string& program_folder,
                     const DefaultPlaces& places, Fields& fields, PublishFields* publish = nullptr);

// A build as it is to be run: the fields with their paths in use and what
// both front ends decide from them.
struct ResolvedBuild {
  Fields fields;
  // A bookmark file of the tree's shortcuts instead of a page: no table
  // layout, no pages, no background beside it.
  bool bookmark_file = false;
  // The page (or bookmark file) goes to standard output ("-o -").
  bool to_standard_output = false;
  // The start path was given as a bookmark file; otherwise a start path
  // that names a file is one too, and a folder is walked.
  bool bookmark_input = false;
  bool strict = false;
  // The link check, before the page, which shows what it found.
  bool check_links = false;
  bool recheck = false;                           // whatever the cache holds
  std::optional<std::int64_t> cache_age_seconds;  // unset: the cache's default
  // The options file's CaFile, for a publish after the build (empty: none).
  std::string options_ca_file;
};

// The build the command line asks for: the fields (ResolveFields) and the
// request's choices. A combination that cannot be carried out (a bookmark
// file with --tables or --pages-of, the table layout or pages on standard
// output, standard output with `then_publish`) fails with kind kUsage.
Status ResolveCommandLineBuild(const BuildRequest& request, bool then_publish, FileSystem& fs,
                               const std::string& program_folder, const DefaultPlaces& places,
                               ResolvedBuild& build);

// The build the window's fields ask for: the paths as typed, taken as the
// command line takes those of the settings file (PathsInUse); an output name
// ending in ".bookmarks.html" asks for a bookmark file; the links are
// checked for the table layout when the options file asks for it.
ResolvedBuild ResolveWindowBuild(const Fields& typed);

}  // namespace sylvadex
