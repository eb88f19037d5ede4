#include "os/program_folders.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/names.h"
#include "core/text.h"
#include "settings/settings.h"

namespace sylvadex {
namespace {

// The system's own program folders: whatever runs from one of them was put
// there by an install, never built or unpacked there.
constexpr std::string_view kSystemProgramFolders[] = {
    "/bin",           "/sbin",           "/usr/bin",   "/usr/sbin",
    "/usr/local/bin", "/usr/local/sbin", "/usr/games", "/usr/local/games",
};

std::string InFolder(std::string_view folder, std::string_view name) {
  return JoinPath(std::string(folder), std::string(name));
}

// The value of one line of user-dirs.dirs, which the shell could read:
// `"$HOME/Documents"` or `"/srv/documents"`, with `\` escaping the next
// character. Empty when the value is neither.
std::string UserDirValue(std::string_view value, std::string_view home) {
  value = TrimSpaces(value);
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
  value = value.substr(1, value.size() - 2);
  std::string path;
  constexpr std::string_view kHome = "$HOME";
  if (value.substr(0, kHome.size()) == kHome &&
      (value.size() == kHome.size() || value[kHome.size()] == '/')) {
    path = home;
    value.remove_prefix(kHome.size());
  } else if (value.empty() || value.front() != '/') {
    return {};
  }
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (value[at] == '\\' && at + 1 < value.size()) ++at;
    path += value[at];
  }
  return WithoutTrailingSeparators(std::move(path));
}

bool IsWindowsSeparator(char c) { return c == '\\' || c == '/'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The names of a Windows path, "." dropped and ".." taken back, in lower
// case (ASCII: the system folders' names are); "C:" is the first name.
std::vector<std::string> WindowsNames(std::string_view path) {
  // "\\?\C:\x" is "C:\x", and "\\?\UNC\server\share" "\\server\share".
  if (path.substr(0, 8) == "\\\\?\\UNC\\") {
    path.remove_prefix(8);
  } else if (path.substr(0, 4) == "\\\\?\\") {
    path.remove_prefix(4);
  }
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsWindowsSeparator(path[end])) ++end;
    std::string name(path.substr(start, end - start));
    for (char& c : name) c = LowerAscii(c);
    if (name == "..") {
      if (names.size() > 1) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(std::move(name));
    }
    start = end + 1;
  }
  return names;
}

std::string InWindowsFolder(std::string folder, std::string_view name) {
  while (folder.size() > 1 && IsWindowsSeparator(folder.back()) &&
         !(folder.size() == 3 && folder[1] == ':')) {
    folder.pop_back();
  }
  if (!folder.empty() && !IsWindowsSeparator(folder.back())) folder += '\\';
  folder += name;
  return folder;
}

}  // namespace

std::string JoinLexically(std::string_view folder, std::string_view relative) {
  std::vector<std::string_view> names;
  const auto add = [&names](std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      const std::string_view name = path.substr(start, end - start);
      if (name == "..") {
        if (!names.empty()) names.pop_back();
      } else if (!name.empty() && name != ".") {
        names.push_back(name);
      }
      start = end + 1;
    }
  };
  add(folder);
  add(relative);
  std::string path;
  for (std::string_view name : names) {
    path += '/';
    path += name;
  }
  return path.empty() ? "/" : path;
}

bool IsInstalledCopy(std::string_view executable_folder, std::string_view data_from_bin,
                     const ExistsFunction& exists) {
  const std::string folder = JoinLexically(executable_folder, ".");
  for (std::string_view system_folder : kSystemProgramFolders) {
    if (folder == system_folder) return true;
  }
  if (exists(InFolder(folder, kShippedMarkerFile))) return false;
  return exists(InFolder(JoinLexically(folder, data_from_bin), kShippedMarkerFile));
}

std::string ConfigFolder(const UserEnvironment& user) {
  if (!user.xdg_config_home.empty() && user.xdg_config_home.front() == '/') {
    return WithoutTrailingSeparators(user.xdg_config_home);
  }
  return InFolder(WithoutTrailingSeparators(user.home), ".config");
}

std::string DocumentsFolder(const UserEnvironment& user, std::string_view user_dirs) {
  const std::string home = WithoutTrailingSeparators(user.home);
  const std::string home_prefix = home == "/" ? "" : home;
  std::string from_file;
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
  std::size_t start = 0;
  while (start < user_dirs.size()) {
    std::size_t end = user_dirs.find('\n', start);
    if (end == std::string_view::npos) end = user_dirs.size();
    std::string_view line = user_dirs.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = TrimSpaces(line);
    // The last line for the key wins, as when the shell reads the file.
    if (line.substr(0, kKey.size()) == kKey) {
      if (std::string value = UserDirValue(line.substr(kKey.size()), home_prefix); !value.empty()) {
        from_file = std::move(value);
      }
    }
  }
  if (!from_file.empty()) return from_file;
  if (!user.xdg_documents_dir.empty() && user.xdg_documents_dir.front() == '/') {
    return WithoutTrailingSeparators(user.xdg_documents_dir);
  }
  return InFolder(home, "Documents");
}

std::string EarlierSettingsFolder(const UserEnvironment& user) {
  return InFolder(WithoutTrailingSeparators(user.home), ".local/share/Sylvadex");
}

ProgramFolders InstalledCopyFolders(const UserEnvironment& user, std::string_view user_dirs,
                                    const ExistsFunction& exists) {
  ProgramFolders folders;
  folders.settings = InFolder(ConfigFolder(user), "sylvadex");
  folders.work = InFolder(DocumentsFolder(user, user_dirs), "Sylvadex");
  const auto holds_settings = [&exists](const std::string& folder) {
    return exists(InFolder(folder, kSettingsFileName)) ||
           exists(InFolder(folder, kOptionsFileName));
  };
  const std::string earlier = EarlierSettingsFolder(user);
  folders.settings_source =
      !holds_settings(folders.settings) && holds_settings(earlier) ? earlier : folders.settings;
  return folders;
}

bool IsInstalledWindowsCopy(std::string_view executable_folder,
                            const std::vector<std::string>& program_files) {
  const std::vector<std::string> folder = WindowsNames(executable_folder);
  for (const std::string& system_folder : program_files) {
    const std::vector<std::string> names = WindowsNames(system_folder);
    // An unknown folder (empty) or a bare drive would take in everything.
    if (names.size() < 2 || names.size() > folder.size()) continue;
    if (std::equal(names.begin(), names.end(), folder.begin())) return true;
  }
  return false;
}

ProgramFolders InstalledWindowsCopyFolders(const WindowsUserFolders& user,
                                           const ExistsFunction& exists) {
  ProgramFolders folders;
  folders.settings = InWindowsFolder(user.roaming_app_data, "Sylvadex");
  folders.work = InWindowsFolder(user.documents, "Sylvadex");
  const auto holds_settings = [&exists](const std::string& folder) {
    return exists(InWindowsFolder(folder, kSettingsFileName)) ||
           exists(InWindowsFolder(folder, kOptionsFileName));
  };
  const std::string earlier = InWindowsFolder(user.local_app_data, "Sylvadex");
  folders.settings_source =
      !holds_settings(folders.settings) && holds_settings(earlier) ? earlier : folders.settings;
  return folders;
}

}  // namespace sylvadex
