#include "publish/netrc.h"

#include <algorithm>
#include <cstdlib>

#include "core/text.h"
#include "os/host.h"
#ifdef _WIN32
#include "os/windows/windows_text.h"
#endif

namespace sylvadex {
namespace {

// The tokens of one netrc line, read as libcurl reads them: separated by
// blanks, a token in double quotes may hold blanks and backslash escapes.
std::vector<std::string> NetrcTokens(std::string_view line) {
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t' || line[at] == '\r') {
      ++at;
      continue;
    }
    std::string token;
    if (line[at] == '"') {
      for (++at; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\' && at + 1 < line.size()) {
          ++at;
          const char c = line[at];
          token += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        } else {
          token += line[at];
        }
      }
      ++at;  // the closing quote
    } else {
      while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') {
        token += line[at++];
      }
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

// One "machine" or "default" entry of a netrc file.
struct NetrcEntry {
  bool is_default = false;
  std::string machine;  // in lower case
  std::string login;
  std::string password;
};

// The entries of a netrc file in their order.
std::vector<NetrcEntry> NetrcEntries(std::string_view netrc_text) {
  std::vector<NetrcEntry> entries;
  // What the next token is: a keyword (where an entry may start), the
  // machine's name, the value of login/password/account, or a macro's name.
  enum class Next { kKeyword, kMachine, kLogin, kPassword, kValue, kMacroName };
  Next next = Next::kKeyword;
  bool in_macro = false;  // a macro's body runs to the next empty line
  std::size_t start = 0;
  while (start < netrc_text.size()) {
    std::size_t end = netrc_text.find('\n', start);
    if (end == std::string_view::npos) end = netrc_text.size();
    const std::string_view line = netrc_text.substr(start, end - start);
    start = end + 1;
    if (in_macro) {
      if (line.empty() || line == "\r") in_macro = false;
      continue;
    }
    const std::vector<std::string> tokens = NetrcTokens(line);
    if (!tokens.empty() && tokens.front().substr(0, 1) == "#") continue;  // a comment line
    for (const std::string& token : tokens) {
      switch (next) {
        case Next::kMachine:
          entries.back().machine = AsciiLower(token);
          next = Next::kKeyword;
          break;
        case Next::kLogin:
        case Next::kPassword:
          // Before any entry, a login or password belongs to none.
          if (!entries.empty()) {
            (next == Next::kLogin ? entries.back().login : entries.back().password) = token;
          }
          next = Next::kKeyword;
          break;
        case Next::kValue:
          next = Next::kKeyword;
          break;
        case Next::kMacroName:
          in_macro = true;
          next = Next::kKeyword;
          break;
        case Next::kKeyword: {
          const std::string keyword = AsciiLower(token);
          if (keyword == "machine" || keyword == "default") {
            entries.emplace_back();
            entries.back().is_default = keyword == "default";
            if (keyword == "machine") next = Next::kMachine;
          } else if (keyword == "login") {
            next = Next::kLogin;
          } else if (keyword == "password") {
            next = Next::kPassword;
          } else if (keyword == "account") {
            next = Next::kValue;
          } else if (keyword == "macdef") {
            next = Next::kMacroName;
          }
          break;
        }
      }
    }
  }
  return entries;
}

}  // namespace

std::optional<NetrcLogin> NetrcLoginFor(std::string_view netrc_text, std::string_view host,
                                        std::string_view user) {
  const std::string wanted = AsciiLower(host);
  const std::vector<NetrcEntry> entries = NetrcEntries(netrc_text);
  const auto fits = [&](const NetrcEntry& entry) { return user.empty() || entry.login == user; };
  for (bool defaults : {false, true}) {
    for (const NetrcEntry& entry : entries) {
      if (entry.is_default == defaults && (defaults || entry.machine == wanted) && fits(entry)) {
        return NetrcLogin{entry.login, entry.password};
      }
    }
  }
  return std::nullopt;
}

bool NetrcKnowsHost(std::string_view netrc_text, std::string_view host) {
  const std::string wanted = AsciiLower(host);
  const std::vector<NetrcEntry> entries = NetrcEntries(netrc_text);
  return std::any_of(entries.begin(), entries.end(), [&](const NetrcEntry& entry) {
    return entry.is_default || entry.machine == wanted;
  });
}

std::vector<std::string> NetrcCandidates(const std::string& home, const std::string& profile,
                                         bool windows) {
  if (!windows) return {home + "/.netrc"};
  std::string folder = home.empty() ? profile : home;
  if (folder.empty()) return {};
  if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return {folder + ".netrc", folder + "_netrc"};
}

namespace {

// The largest netrc read; a real one is a few lines.
constexpr std::size_t kNetrcLimit = 1 << 20;

// This host's netrc files, in the order they are looked at.
std::vector<std::string> HostNetrcCandidates() {
#ifdef _WIN32
  // _wgetenv: the folders may have names outside the ANSI code page.
  const auto variable = [](const wchar_t* name) {
    const wchar_t* value = ::_wgetenv(name);
    return value != nullptr ? Utf8FromWide(value) : std::string();
  };
  return NetrcCandidates(variable(L"HOME"), variable(L"USERPROFILE"), /*windows=*/true);
#else
  return NetrcCandidates(HomeFolder(), "", /*windows=*/false);
#endif
}

}  // namespace

std::string NetrcFileFor(const std::string& host_name) {
  for (const std::string& netrc : HostNetrcCandidates()) {
    const std::optional<std::string> text = ReadSmallRegularFile(netrc, kNetrcLimit);
    // libcurl reads the first file there is, whether or not it knows the host.
    if (text) return NetrcKnowsHost(*text, host_name) ? netrc : std::string();
  }
  return std::string();
}

std::optional<NetrcLogin> ReadNetrcLogin(const std::string& file, std::string_view host,
                                         std::string_view user) {
  std::optional<std::string> text = ReadSmallRegularFile(file, kNetrcLimit);
  if (!text) return std::nullopt;
  const WipedOnExit wipe(*text);
  return NetrcLoginFor(*text, host, user);
}

std::string NetrcFilesShown() {
  const std::vector<std::string> files = HostNetrcCandidates();
  if (files.empty()) return "'.netrc' (neither HOME nor USERPROFILE is set)";
  std::string shown;
  for (const std::string& file : files) shown += (shown.empty() ? "'" : " or '") + file + "'";
  return shown;
}

}  // namespace sylvadex
