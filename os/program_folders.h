#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sylvadex {

// Where the program keeps what it writes for the user. A copy run from its
// build folder or from a folder it was unpacked into keeps all of it in its
// program folder; an installed copy keeps nothing beside itself (see
// IsInstalledCopy). No trailing separator except at the root.
struct ProgramFolders {
  // Where the window saves SYLDEX.DAT and SYLDEX.OPT.
  std::string settings;
  // Where both programs read them from: `settings`, or the folder where
  // earlier versions kept them while `settings` holds neither file.
  std::string settings_source;
  // The window's current folder: a page given by a bare name (the default
  // "favorites.html"), the background copied beside it and its thumbnails.
  std::string work;
};

// Tells whether a file exists; the host's FileExists, or a table in tests.
using ExistsFunction = std::function<bool(const std::string& path)>;

// The name of a file that ships with the program, whose place tells an
// installed copy from one run where it was built or unpacked.
inline constexpr std::string_view kShippedMarkerFile = "aged-paper.jpg";

// `relative` (with "." and ".." in it) taken from the absolute `folder`,
// worked out on the names alone; a relative path that climbs above the root
// stays at the root.
std::string JoinLexically(std::string_view folder, std::string_view relative);

// True for an installed copy, false for one run from its build folder or the
// folder it was unpacked into. `executable_folder` is the resolved folder of
// the running program and `data_from_bin` the installed data folder as seen
// from the installed bin folder ("../share/sylvadex"). A copy is installed
// when it runs from one of the system's program folders (/usr/bin,
// /usr/local/bin, ...), or when the shipped files are not beside it but are
// in the data folder an install puts them in. The build folder and an
// unpacked folder carry the shipped files beside the programs.
bool IsInstalledCopy(std::string_view executable_folder, std::string_view data_from_bin,
                     const ExistsFunction& exists);

// What an installed copy takes from the user's environment.
struct UserEnvironment {
  std::string home;               // the home folder
  std::string xdg_config_home;    // XDG_CONFIG_HOME, empty when it is not set
  std::string xdg_documents_dir;  // XDG_DOCUMENTS_DIR, empty when it is not set
};

// The user's configuration folder: XDG_CONFIG_HOME when it is an absolute
// path (the base directory rules ignore a relative one), else ~/.config.
std::string ConfigFolder(const UserEnvironment& user);

// The user's documents folder: the XDG_DOCUMENTS_DIR line of `user_dirs`
// (the text of user-dirs.dirs in the configuration folder), else the
// variable XDG_DOCUMENTS_DIR, else ~/Documents. A value counts when it is
// absolute or starts with "$HOME/"; others are ignored.
std::string DocumentsFolder(const UserEnvironment& user, std::string_view user_dirs);

// The folder where earlier versions of an installed copy kept the settings.
std::string EarlierSettingsFolder(const UserEnvironment& user);

// The folders of an installed copy: settings in ConfigFolder()/sylvadex, the
// work folder DocumentsFolder()/Sylvadex. The settings are read from the
// earlier versions' folder while the new one holds neither SYLDEX.DAT nor
// SYLDEX.OPT and the earlier one holds either; the window's next Exit then
// saves them in the new folder, and the earlier files are left as they are.
ProgramFolders InstalledCopyFolders(const UserEnvironment& user, std::string_view user_dirs,
                                    const ExistsFunction& exists);

// The same rule on Windows, where paths are written with "\\" (or "/") and
// names compare without regard to case. A copy is installed when it runs
// from one of `program_files` (the system's Program Files folders) or a
// folder below it: the installer puts it in Program Files\Sylvadex, and a
// copy unpacked there by hand cannot write beside itself either. The zip
// unpacked anywhere else keeps everything in its program folder.
bool IsInstalledWindowsCopy(std::string_view executable_folder,
                            const std::vector<std::string>& program_files);

// What an installed Windows copy takes from the user's known folders.
struct WindowsUserFolders {
  std::string roaming_app_data;  // %APPDATA%, which follows a roaming profile
  std::string local_app_data;    // %LOCALAPPDATA%
  std::string documents;         // the Documents folder
};

// The folders of an installed Windows copy: settings in
// %APPDATA%\Sylvadex, the work folder Documents\Sylvadex. Until the
// settings folder holds SYLDEX.DAT or SYLDEX.OPT they are read from
// %LOCALAPPDATA%\Sylvadex when that holds either: where a copy that could
// not write its program folder kept them before.
ProgramFolders InstalledWindowsCopyFolders(const WindowsUserFolders& user,
                                           const ExistsFunction& exists);

}  // namespace sylvadex
