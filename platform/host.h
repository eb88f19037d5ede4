#pragma once

#include <ctime>
#include <string>

#include "settings/settings.h"

namespace sylvadex {

// The folder of the running executable when the user may write there (a
// portable install such as the build tree); otherwise a per-user folder
// (~/.local/share/Sylvadex), created when first needed. No trailing separator
// except at the root.
std::string ProgramFolder();

// The folder of the running executable, whether or not it can be written.
std::string ExecutableFolder();

// The user's home folder ($HOME, else the password database).
std::string HomeFolder();

// The start folder and browser that Reset puts in on this host.
DefaultPlaces HostDefaultPlaces();

// The current local time, broken down.
std::tm LocalNow();

// Makes `path` the process's current folder; false when it cannot be entered.
bool EnterFolder(const std::string& path);

// True when `path` names a file that can be opened for reading (folders give false).
bool FileExists(const std::string& path);

}  // namespace sylvadex
