#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.h"
#include "core/status.h"

namespace sylvadex {

// What one publish put on the server: for each file, by its path relative to
// the remote folder, the size and the SHA-256 of its content, and the
// modification time the local file had then, so that a file whose size and
// time are unchanged need not be read again. A file whose content on the
// server is not known (an upload was started but may not have finished) has
// an empty hash: it is still ours, and is always sent again. A file being
// sent by a publish that may not have finished can instead be "pending": its
// hash is that of the content being sent, which the server holds only if the
// file reached its final name; it is kept only where a folder listing shows
// it there at its size (a pending hash is recorded only where the server
// held no file of that name and size before).
struct ManifestEntry {
  std::uint64_t size = 0;
  std::string sha256;                    // 64 lowercase hex digits, or empty: not known
  std::int64_t modified = kUnknownTime;  // nanoseconds since 1970, UTC
  bool pending = false;                  // sha256 is what was being sent, not confirmed

  static constexpr std::int64_t kUnknownTime = INT64_MIN;

  bool operator==(const ManifestEntry&) const = default;
};

struct Manifest {
  std::map<std::string, ManifestEntry> files;  // by relative path, "/"-separated

  bool operator==(const Manifest&) const = default;
};

// The manifest's file name on the server, beside the page it belongs to:
// ".index.html.sylvadex-manifest" for "index.html". Each page name has its
// own, so two sites can share a folder without taking each other's files
// for their own.
std::string ManifestName(std::string_view remote_page_name);

// The manifest as text: a first line naming the format, then one line per
// file, "<sha256 or -> <size> <modified or -> <path>", in path order, a pending
// entry's sha256 written as "?<sha256>". Bytes of the path that
// could end or split a line ("%", controls, blanks, DEL) are written as %XX.
std::string FormatManifest(const Manifest& manifest);

// The most files a manifest lists. A site with more is not published, so a
// longer manifest on the server is not one this program wrote.
constexpr std::size_t kManifestMaxFiles = 500000;

// Whether `path` is one the site collector can list, relative to the remote
// folder: not empty, not starting with "/" or "\", no empty, "." or ".."
// name between its separators (either "/" or "\", which some servers also
// take for one), and no control character or NUL. Only such a path is ever
// removed or replaced on the server, so none of them leads out of the remote
// folder or holds a line break that would split a server command.
bool IsSitePath(std::string_view path);

// Reads a manifest written by FormatManifest. Fails, saying why, on text that
// is not one: a file of that name that something else wrote, or one that
// lists more than kManifestMaxFiles files. A well-formed line whose path is
// not a site path (see IsSitePath) is left out of `manifest` and, when
// `warnings` is given, reported there (the first few lines by number and
// path, then how many more), so that a tampered manifest cannot name a file
// outside the remote folder.
Status ParseManifest(std::string_view text, Manifest& manifest,
                     std::vector<std::string>* warnings = nullptr);

// The SHA-256 of a file's content as 64 lowercase hex digits, and its size,
// read through `fs`.
Status HashFile(FileSystem& fs, const std::string& path, std::string& sha256, std::uint64_t& size);

}  // namespace sylvadex
