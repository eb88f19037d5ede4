#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "core/status.h"
#include "os/program_folders.h"
#include "settings/settings.h"

namespace sylvadex {

// The folder of the running executable when the user may write there (a
// portable install such as the build tree); otherwise a per-user folder
// (~/.local/share/Sylvadex), created when first needed. No trailing separator
// except at the root.
std::string ProgramFolder();

// The folders this copy of the program keeps the user's files in; the window
// and sylvadex-cli both take them from here. A copy run from its build or
// unpacked folder uses its program folder (ProgramFolder) for all of them;
// an installed copy (IsInstalledCopy, on Windows IsInstalledWindowsCopy) the
// user's own folders, whoever runs it (see InstalledCopyFolders and
// InstalledWindowsCopyFolders), and writes nothing beside itself. Nothing
// is made here: the window makes the folders it writes in.
ProgramFolders FindProgramFolders();

// The folder of the running executable, whether or not it can be written.
std::string ExecutableFolder();

// The file `name` that ships with the program: the first of the executable's
// folder, the program folder, and the installed data folder (share/sylvadex,
// found from the executable's folder as an install lays it out) that holds
// it. Empty when none does.
std::string FindDataFile(std::string_view name);

// Copies the regular file `from` to `to` unless `to` already exists, which is
// never replaced. Ok when `to` exists afterwards (copied, or there already);
// otherwise a failure that names the path and the reason, with no partial
// file left at `to`.
Status CopyFileIfAbsent(const std::string& from, const std::string& to);

// Makes the folder `path` and the folders above it that are missing, new
// ones with `mode` on POSIX hosts. A failure names the folder that could not
// be made and the reason.
Status MakeFolders(const std::string& path, unsigned mode = 0755);

// The user's home folder ($HOME, else the password database).
std::string HomeFolder();

// Overwrites every byte of the buffer of `text` (its capacity, not only its
// size) in a way the compiler may not leave out, then empties it. The buffer
// stays allocated, so a string given a capacity before a password is read
// into it leaves no copy behind.
void WipeString(std::string& text);

// Wipes a string (see WipeString) when it goes out of scope.
class WipedOnExit {
 public:
  explicit WipedOnExit(std::string& text) : text_(text) {}
  ~WipedOnExit() { WipeString(text_); }
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;

 private:
  std::string& text_;
};

// A path as the user typed it, ready to use: without the blanks around it,
// and with a leading "~" (alone or before "/") replaced by the home folder.
// "~name" and a "~" further on are kept as they are.
std::string ExpandPath(std::string_view typed);

// The fields as a build uses them: the paths without the blanks around them
// and with "~" expanded (ExpandPath). The window and the command line both
// take the fields of the settings file this way, so the same file means the
// same build; the settings file keeps them as typed.
inline Fields PathsInUse(Fields fields) {
  for (std::string* path : {&fields.background_pic, &fields.background_sound, &fields.start_path,
                            &fields.out_filename, &fields.browser_path}) {
    *path = ExpandPath(*path);
  }
  return fields;
}

// The full path of the program `name` (no "/" in it) found in the folders of
// PATH, the first that holds an executable regular file of that name; empty
// when none does or `name` holds a "/".
std::string FindProgram(std::string_view name);

// The start folder and browser that Reset puts in on this host.
DefaultPlaces HostDefaultPlaces();

// A path from the command line in the host's own form: on Windows, where
// "/" separates names too, each "/" becomes "\\" so that the path is cut
// into names as the rest of the program cuts it; elsewhere unchanged.
std::string HostPathForm(std::string path);

// `path` made absolute with its links resolved, for showing to the user;
// `path` itself when it cannot be resolved.
std::string ResolvedPath(const std::string& path);

// The current local time, broken down.
std::tm LocalNow();

// Makes `path` the process's current folder; false when it cannot be entered.
bool EnterFolder(const std::string& path);

// True when a window can be shown: a display is named (DISPLAY,
// WAYLAND_DISPLAY), or the toolkit is told which platform to use
// (QT_QPA_PLATFORM, as the tests do with "offscreen").
bool HasDisplay();

// True when `path` names a file that can be opened for reading (folders give false).
bool FileExists(const std::string& path);

// The most a password file may hold.
inline constexpr std::size_t kPasswordFileLimit = 64 * 1024;

// The first line (up to CR or LF) of the password file the user named. Any
// readable file but a folder will do: a regular file, a FIFO, a pipe such as
// the shell's <(command) (/dev/fd/N), a character device. A pipe is read until
// its writer closes it. A file of more than kPasswordFileLimit bytes is
// refused rather than read to its end (an endless device, or the wrong file).
// The messages name the path and the reason, never the contents.
Status ReadPasswordFile(const std::string& path, std::string* password);

// The password of the password file `path` from `read`, its bytes as read
// (at most kPasswordFileLimit + 1 of them): the first line, or the message
// that the file is too large. Both hosts' ReadPasswordFile end here.
Status PasswordFromFileBytes(const std::string& path, std::string_view read, std::string* password);

// The whole of `path` when it is a regular file of at most max_bytes that can
// be read; otherwise nothing. Never waits: a FIFO or a device is not read.
std::optional<std::string> ReadSmallRegularFile(const std::string& path, std::size_t max_bytes);

}  // namespace sylvadex
