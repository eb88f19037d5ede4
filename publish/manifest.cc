#include "publish/manifest.h"

#include <climits>
#include <memory>
#include <utility>

#include "core/percent.h"
#include "core/text.h"
#include "publish/sha256.h"

namespace sylvadex {
namespace {

constexpr std::string_view kFirstLine = "sylvadex site manifest 1";

bool NeedsEscape(unsigned char byte) { return byte <= 0x20 || byte == 0x7f || byte == '%'; }

bool IsSha256(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A whole number that fits in 64 bits, in at most 20 digits.
bool ReadNumber(std::string_view text, std::uint64_t& number) {
  return text.size() <= 20 && ParseDigits(text, number);
}

// How many ignored lines a parse describes one by one.
constexpr std::size_t kDescribedLines = 5;

// The path as it can be shown in a message: control characters, blanks that
// are not spaces, DEL and "%" as %XX, as the manifest writes them.
std::string Shown(std::string_view path) {
  std::string out;
  AppendPercentEscaped(
      out, path.substr(0, 200),
      [](unsigned char byte) { return byte < 0x20 || byte == 0x7f || byte == '%'; },
      HexCase::kLower);
  if (path.size() > 200) out += "...";
  return out;
}

}  // namespace

std::string ManifestName(std::string_view remote_page_name) {
  return "." + std::string(remote_page_name) + ".sylvadex-manifest";
}

bool IsSitePath(std::string_view path) {
  if (path.empty()) return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size()) {
      const auto byte = static_cast<unsigned char>(path[i]);
      if (byte < 0x20 || byte == 0x7f) return false;
      if (path[i] != '/' && path[i] != '\\') continue;
    }
    const std::string_view name = path.substr(start, i - start);
    if (name.empty() || name == "." || name == "..") return false;
    start = i + 1;
  }
  return true;
}

std::string FormatManifest(const Manifest& manifest) {
  std::string out(kFirstLine);
  out += '\n';
  for (const auto& [path, entry] : manifest.files) {
    if (entry.sha256.empty()) {
      out += '-';
    } else {
      if (entry.pending) out += '?';
      out += entry.sha256;
    }
    out += ' ';
    out += std::to_string(entry.size);
    out += ' ';
    out += entry.modified == ManifestEntry::kUnknownTime ? "-" : std::to_string(entry.modified);
    out += ' ';
    AppendPercentEscaped(out, path, NeedsEscape, HexCase::kLower);
    out += '\n';
  }
  return out;
}

Status ParseManifest(std::string_view text, Manifest& manifest,
                     std::vector<std::string>* warnings) {
  manifest = Manifest();
  if (warnings != nullptr) warnings->clear();
  Manifest read;
  const auto not_ours = [](const std::string& why) {
    return Status::Failure("it is not a site manifest written by this program (" + why + ")");
  };
  const std::size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos || text.substr(0, first_end) != kFirstLine) {
    return not_ours("its first line is not \"" + std::string(kFirstLine) + "\"");
  }
  std::size_t start = first_end + 1;
  std::size_t line_number = 1;
  std::size_t ignored = 0;
  while (start < text.size()) {
    ++line_number;
    if (line_number - 1 > kManifestMaxFiles) {
      return not_ours("it lists more than " + std::to_string(kManifestMaxFiles) +
                      " files, more than this program publishes");
    }
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return not_ours("its last line is cut short");
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // "<hash> <size> <modified> <path>": the path is the rest of the line.
    std::string_view fields[3];
    std::size_t at = 0;
    bool complete = true;
    for (std::string_view& field : fields) {
      const std::size_t blank = line.find(' ', at);
      if (blank == std::string_view::npos) {
        complete = false;
        break;
      }
      field = line.substr(at, blank - at);
      at = blank + 1;
    }
    const auto bad_line = [&] {
      return not_ours("line " + std::to_string(line_number) + " is not a file entry");
    };
    if (!complete) return bad_line();
    const std::string_view hash = fields[0];
    const std::string_view size_text = fields[1];
    const std::string_view time_text = fields[2];
    ManifestEntry entry;
    if (hash != "-") {
      entry.pending = !hash.empty() && hash.front() == '?';
      const std::string_view digest = entry.pending ? hash.substr(1) : hash;
      if (!IsSha256(digest)) return bad_line();
      entry.sha256 = std::string(digest);
    }
    if (!ReadNumber(size_text, entry.size)) return bad_line();
    if (time_text != "-") {
      const bool negative = !time_text.empty() && time_text.front() == '-';
      std::uint64_t magnitude = 0;
      if (!ReadNumber(time_text.substr(negative ? 1 : 0), magnitude) ||
          magnitude > static_cast<std::uint64_t>(INT64_MAX)) {
        return bad_line();
      }
      entry.modified =
          negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    }
    std::string path;
    if (!PercentDecodedStrictly(line.substr(at), path) || path.empty()) return bad_line();
    if (!IsSitePath(path)) {
      // Well formed, but no site has such a file: leaving it out keeps a
      // publish from removing or replacing anything it names.
      if (warnings != nullptr && ignored < kDescribedLines) {
        warnings->push_back("line " + std::to_string(line_number) + " names '" + Shown(path) +
                            "', which is not a file inside the remote folder; it is ignored");
      }
      ++ignored;
      continue;
    }
    read.files[path] = entry;
  }
  if (warnings != nullptr && ignored > kDescribedLines) {
    warnings->push_back(std::to_string(ignored - kDescribedLines) +
                        " more lines naming such files are ignored");
  }
  manifest = std::move(read);
  return Status::Ok();
}

Status HashFile(FileSystem& fs, const std::string& path, std::string& sha256, std::uint64_t& size) {
  Sha256 digest;
  if (!digest.ok()) {
    return Status::Failure("Cannot read the file '" + path +
                           "': the SHA-256 digest is not available.");
  }
  size = 0;
  Status read = fs.ReadFile(
      path,
      [&](std::string_view chunk) {
        digest.Add(chunk);
        size += chunk.size();
      },
      kWholeFile);
  if (!read.ok()) return read;
  sha256 = digest.HexDigest();
  if (sha256.empty()) {
    return Status::Failure("Cannot read the file '" + path +
                           "': the SHA-256 digest is not available.");
  }
  return Status::Ok();
}

}  // namespace sylvadex
