#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

#include "pagegen/fields.h"
#include "pagegen/file_system.h"
#include "pagegen/status.h"

namespace sylvadex {

inline constexpr const char* kSettingsFileName = "SYLDEX.DAT";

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

// The values of Reset. Fields it does not name are left as they are.
void ApplyDefaults(Fields& fields, const DefaultPlaces& places);

// True when title, output file and start folder are all empty, the case in
// which start-up applies the defaults.
bool NeedsDefaults(const Fields& fields);

}  // namespace sylvadex
