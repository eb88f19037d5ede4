#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sylvadex {

// Logins kept in a netrc file, read the way libcurl reads them: tokens
// separated by blanks and line ends, a token in double quotes may hold blanks
// and the escapes \" \\ \n \r \t; a line whose first token starts with "#" is
// a comment; "macdef NAME" starts a macro whose body runs to the next empty
// line and is passed over; "default" is the entry for every other host.
// Keywords are not case-sensitive, nor are host names.

// The login one entry of a netrc file gives.
struct NetrcLogin {
  std::string login;
  std::string password;
};

// The login for `host` in the text of a netrc file, as libcurl picks it: the
// first "machine" entry for the host whose login is `user` (any login when
// `user` is empty), else the "default" entry's when its login fits the same
// way; nothing when none does.
std::optional<NetrcLogin> NetrcLoginFor(std::string_view netrc_text, std::string_view host,
                                        std::string_view user);

// Whether the text of a netrc file has an entry for `host` or a default
// entry, so that libcurl can take the login from it. "default" counts only
// where an entry may start, not as the value of machine, login, password,
// account or macdef; comment lines and macro bodies are skipped.
bool NetrcKnowsHost(std::string_view netrc_text, std::string_view host);

// The netrc files looked at, in order, given the environment's HOME and
// (on Windows) USERPROFILE, as libcurl looks: on POSIX hosts `home`/.netrc;
// on Windows the folder is HOME, else USERPROFILE, and in it ".netrc" comes
// before "_netrc".
std::vector<std::string> NetrcCandidates(const std::string& home, const std::string& profile,
                                         bool windows);

// The first netrc file of this host (NetrcCandidates) that is a regular file
// of at most 1 MiB that NetrcKnowsHost `host_name`; otherwise empty. Anything
// else (a FIFO would block both this program and libcurl) is left out.
std::string NetrcFileFor(const std::string& host_name);

// The login NetrcLoginFor finds in the netrc file `file` (as NetrcFileFor
// gives it), for a transport that reads no netrc file itself (WinINet);
// nothing when the file cannot be read or has none for the host.
std::optional<NetrcLogin> ReadNetrcLogin(const std::string& file, std::string_view host,
                                         std::string_view user);

// The netrc files of this host as a message names them: "'/home/ann/.netrc'",
// or on Windows "'C:\Users\ann\.netrc' or 'C:\Users\ann\_netrc'".
std::string NetrcFilesShown();

}  // namespace sylvadex
