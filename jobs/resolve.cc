#include "jobs/resolve.h"

#include <utility>

#include "os/host.h"
#include "pages/bookmark_writer.h"

namespace sylvadex {

Status ResolveFields(const BuildRequest& request, FileSystem& fs, const std::string& program_folder,
                     const DefaultPlaces& places, Fields& fields, PublishFields* publish) {
  fields = Fields{};
  if (!request.no_settings) {
    // A file the user named must exist; the program folder's may not yet.
    const std::string path =
        request.settings_file ? *request.settings_file : SettingsPath(program_folder);
    if (request.settings_file) {
      Status readable = fs.ReadFile(
          path, [](std::string_view) {}, 1);
      if (!readable.ok()) return readable;
    }
    if (Status loaded = LoadSettings(fs, path, fields); !loaded.ok()) return loaded;
  }
  if (request.no_settings || NeedsDefaults(fields)) ApplyDefaults(fields, places);
  if (!request.no_settings) {
    // After the defaults, which would put the "As of" line back. The file
    // may be missing; the program window writes it on its first Exit.
    const std::string path = request.settings_file ? OptionsPathBeside(*request.settings_file)
                                                   : OptionsPath(program_folder);
    PublishFields unused;
    if (Status loaded = LoadOptions(fs, path, fields, publish != nullptr ? *publish : unused);
        !loaded.ok()) {
      return loaded;
    }
    // The window's link check setting is the window's: the command line
    // checks links only when its own option asks for it.
    fields.check_links = false;
    // Paths in the file as the window takes them ("~/Favorites"); those given
    // on the command line are the shell's, taken as they are.
    fields = PathsInUse(std::move(fields));
  }

  if (request.start_dir) fields.start_path = *request.start_dir;
  if (request.bookmarks) fields.start_path = *request.bookmarks;
  if (request.output) fields.out_filename = *request.output;
  if (request.title) fields.title = *request.title;
  if (request.exclude) fields.exclude = *request.exclude;
  if (request.background) fields.background_pic = *request.background;
  if (request.sound) fields.background_sound = *request.sound;
  if (request.local) fields.local = true;
  if (request.no_as_of) fields.as_of = false;
  if (request.tables) fields.tables = true;
  if (request.pages_of) {
    fields.paginate = true;
    fields.pictures_per_page = *request.pages_of;
  }
  if (request.thumbnail_size) fields.thumbnail_size = *request.thumbnail_size;
  return Status::Ok();
}

Status ResolveCommandLineBuild(const BuildRequest& request, bool then_publish, FileSystem& fs,
                               const std::string& program_folder, const DefaultPlaces& places,
                               ResolvedBuild& build) {
  build = ResolvedBuild{};
  PublishFields publish;
  if (Status resolved = ResolveFields(request, fs, program_folder, places, build.fields, &publish);
      !resolved.ok()) {
    return resolved;
  }
  build.options_ca_file = publish.ca_file;
  Fields& fields = build.fields;
  // A bookmark file instead of a page: asked for, or chosen by an output
  // name ending in ".bookmarks.html" as in the window. The layout options
  // of the settings do not apply to it; on the command line they are bad usage.
  build.bookmark_file =
      request.format ? *request.format == "bookmarks" : IsBookmarkFileName(fields.out_filename);
  if (build.bookmark_file && (request.tables || request.pages_of)) {
    return Status::Failure(StatusKind::kUsage,
                           "a bookmark file has no table layout and no pages: --tables and "
                           "--pages-of cannot be used with it.");
  }
  if (build.bookmark_file) {
    fields.tables = false;
    fields.paginate = false;
  }
  build.to_standard_output = fields.out_filename == "-";
  if (build.to_standard_output && then_publish) {
    return Status::Failure(StatusKind::kUsage,
                           "--publish needs a page file; \"-o -\" writes the page to "
                           "standard output.");
  }
  if (build.to_standard_output && (fields.tables || fields.paginate)) {
    return Status::Failure(StatusKind::kUsage,
                           "the table layout and pages of pictures write several files; "
                           "\"-o -\" writes one page to standard output.");
  }
  build.bookmark_input = request.bookmarks.has_value();
  build.strict = request.strict;
  build.check_links = request.check_links;
  build.recheck = request.recheck;
  if (request.cache_hours) {
    build.cache_age_seconds = static_cast<std::int64_t>(*request.cache_hours * 3600);
  }
  return Status::Ok();
}

ResolvedBuild ResolveWindowBuild(const Fields& typed) {
  ResolvedBuild build;
  build.fields = PathsInUse(typed);
  build.bookmark_file = IsBookmarkFileName(build.fields.out_filename);
  // The table page shows how each link fared when the options file asks for
  // a link check.
  build.check_links = build.fields.tables && build.fields.check_links && !build.bookmark_file;
  return build;
}

}  // namespace sylvadex
