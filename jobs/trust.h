#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/file_system.h"
#include "core/status.h"

namespace sylvadex {

// The certificate list (a PEM bundle of CA certificates) that an FTPS
// publish trusts, and what named it, for messages.
struct CaFileChoice {
  std::string path;    // empty: the system's own store
  std::string origin;  // "--ca-file", "CaFile in SYLDEX.OPT", "CURL_CA_BUNDLE", "SSL_CERT_FILE"
};

// Looks an environment variable up: its value, or none when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
std::optional<std::string> ProcessEnvironment(const char* name);

// The certificate list to trust, the first that names one winning: the
// command line's --ca-file, the options file's CaFile, then, as curl users
// expect, CURL_CA_BUNDLE and SSL_CERT_FILE. Only an FTPS publish reads the
// environment, so that a stale variable never stands in the way of an FTP
// or SFTP one; a list named explicitly is always used (and checked). An
// empty value counts as none.
CaFileChoice ChooseCaFile(const std::string& option, const std::string& options_file_value,
                          bool ftps, const EnvironmentLookup& environment);

// Ok when the chosen list can be read as a file (or none is chosen); a usage
// failure naming the path and what named it otherwise, so that a wrong path
// is said before any connection, instead of as an untrusted server.
Status CheckCaFile(FileSystem& fs, const CaFileChoice& choice);

}  // namespace sylvadex
