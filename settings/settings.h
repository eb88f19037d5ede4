#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "core/fields.h"
#include "core/file_system.h"
#include "core/status.h"

namespace sylvadex {

inline constexpr const char* kSettingsFileName = "SYLDEX.DAT";
// The second settings file, beside SYLDEX.DAT: what this program keeps that
// SYLDEX.DAT has no line for. SYLDEX.DAT stays seven lines, as other copies
// of the program read it.
inline constexpr const char* kOptionsFileName = "SYLDEX.OPT";

// Host-specific defaults for the fields that name places on the machine.
struct DefaultPlaces {
  std::string start_path;    // the folder of favourite links
  std::string browser_path;  // the program that opens a page
};

// The settings file's path: the program folder, a separator and the name.
std::string SettingsPath(std::string_view program_folder);

// Reads "key = value" lines into `fields`. Reading stops at the first line
// without "="; unknown keys are skipped; the last of repeated keys wins.
void ReadSettings(std::istream& in, Fields& fields);

// Writes the seven kept fields, one "Key = value" line each, CR LF ended.
void WriteSettings(std::ostream& out, const Fields& fields);

// The largest settings file read. The file is a few short lines; a larger one
// is not a settings file.
inline constexpr std::uint64_t kMaxSettingsSize = 1 << 20;

// Fills the fields from the settings file; a missing or unreadable file
// leaves them as they are and is not reported. A file larger than
// kMaxSettingsSize is not read at all (only its first bytes are looked at),
// and the failure returned names it.
Status LoadSettings(FileSystem& fs, const std::string& path, Fields& fields);

// Writes the settings file in place of the old one.
Status SaveSettings(FileSystem& fs, const std::string& path, const Fields& fields);

// The defaults of the settings file's fields and the "As of" line, which
// start-up applies when NeedsDefaults and Reset applies together with
// ApplyOptionDefaults. Fields it does not name are left as they are.
void ApplyDefaults(Fields& fields, const DefaultPlaces& places);

// True when title, output file and start folder are all empty, the case in
// which start-up applies the defaults.
bool NeedsDefaults(const Fields& fields);

// The publishing fields kept between runs. The password never is.
struct PublishFields {
  std::string host;         // txtHost
  std::string user;         // txtUsername
  std::string remote_path;  // txtRemotePath
  std::string remote_name;  // txtFTPOutputTo
  // The certificate list an FTPS publish trusts besides the system's (no
  // field in the window: the file is edited by hand).
  std::string ca_file;  // CaFile

  bool operator==(const PublishFields&) const = default;
};

// The options file's path in the program folder.
std::string OptionsPath(std::string_view program_folder);

// The options file that goes with the settings file `settings_path`: the one
// in the same folder.
std::string OptionsPathBeside(std::string_view settings_path);

// Reads the options file's "Key = value" lines: the switches (tables,
// paginate, as_of, local, check_links) as 1 or 0, the pictures per page as typed, the
// thumbnail size as a whole number from kMinThumbnailSize to
// kMaxThumbnailSize, and the publishing fields (CaFile among them). Keys are matched without
// regard to ASCII case; lines without "=" and unknown keys are skipped; a
// value that is not valid for its key is skipped and the field keeps its
// value; the last of repeated keys wins.
void ReadOptions(std::istream& in, Fields& fields, PublishFields& publish);

// Writes every kept option, one "Key = value" line each, CR LF ended; CaFile
// only when it is set. Outer
// blanks of a value are lost on reading, as in the settings file; a line
// break inside a value is written as a blank, so that no value can end its
// line early and pass for another key.
void WriteOptions(std::ostream& out, const Fields& fields, const PublishFields& publish);

// The thumbnail sizes accepted, in pixels.
inline constexpr int kMinThumbnailSize = 16;
inline constexpr int kMaxThumbnailSize = 2048;

// As LoadSettings and SaveSettings, for the options file.
Status LoadOptions(FileSystem& fs, const std::string& path, Fields& fields, PublishFields& publish);
Status SaveOptions(FileSystem& fs, const std::string& path, const Fields& fields,
                   const PublishFields& publish);

// The values of Reset for what the options file keeps, but for the
// publishing fields, which Reset leaves alone.
void ApplyOptionDefaults(Fields& fields);

}  // namespace sylvadex
