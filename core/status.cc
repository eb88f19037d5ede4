#include "core/status.h"

#include <cerrno>

#include "core/file_system.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "core/address.h"
#include "core/percent.h"
#include "core/text.h"
#include "core/utf8.h"

namespace sylvadex {
namespace {

#ifndef _WIN32
// strerror_r has two forms. The XSI one returns 0 and fills the buffer (with
// an "Unknown error" text even when it fails, where the C library writes one);
// the GNU one returns the text, which may be a constant and not the buffer.
[[maybe_unused]] const char* StrerrorText(int result, const char* buffer) {
  return result == 0 || buffer[0] != '\0' ? buffer : nullptr;
}
[[maybe_unused]] const char* StrerrorText(const char* result, const char*) { return result; }
#endif

}  // namespace

std::string ForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t code_point = 0;
    // Below 0x80 only a control character comes here.
    const std::size_t length = c >= 0x80 ? DecodeUtf8(text.substr(i), code_point) : 0;
    if (length == 0) {
      out += "\\x";
      AppendHexByte(out, c);
      ++i;
    } else if (code_point <= 0x9F) {
      out += "\\u00";
      AppendHexByte(out, static_cast<unsigned char>(code_point));
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string SystemReason(int error_number) {
  char buffer[256] = {};
#ifdef _WIN32
  // The C runtime's strerror_s, the same text as its strerror.
  if (strerror_s(buffer, sizeof buffer, error_number) == 0) return buffer;
#else
  if (const char* text = StrerrorText(strerror_r(error_number, buffer, sizeof buffer), buffer)) {
    return text;
  }
#endif
  return "Unknown error " + std::to_string(error_number);
}

const char* StatusKindName(StatusKind kind) {
  switch (kind) {
    case StatusKind::kOk: return "ok";
    case StatusKind::kFailed: return "failed";
    case StatusKind::kUsage: return "usage";
    case StatusKind::kNotFound: return "not found";
    case StatusKind::kDenied: return "denied";
    case StatusKind::kInTheWay: return "in the way";
    case StatusKind::kNoSpace: return "no space";
    case StatusKind::kNetwork: return "network";
    case StatusKind::kCancelled: return "cancelled";
  }
  return "failed";
}

StatusKind KindOfSystemError(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR: return StatusKind::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return StatusKind::kDenied;
    case EEXIST:
    case EISDIR:
    case ENOTEMPTY: return StatusKind::kInTheWay;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return StatusKind::kNoSpace;
    default: return StatusKind::kFailed;
  }
}

Status SystemFailure(const std::string& action, const std::string& subject, int error_number) {
  return Status::Failure(KindOfSystemError(error_number),
                         action + " '" + subject + "': " + SystemReason(error_number) + ".");
}

Status FileSystem::ReadAndExamine(const std::string& path, const ChunkSink& sink,
                                  std::uint64_t max_bytes, FileDetails& details, Status& examined) {
  Status read = ReadFile(path, sink, max_bytes);
  examined = Examine(path, details);
  return read;
}

Status FileSystem::TryLock(const std::string& /*path*/, std::unique_ptr<FileLock>& lock) {
  lock = std::make_unique<FileLock>();
  return Status::Ok();
}

Status FileSystem::RealPath(const std::string& path, std::string& real) {
  const std::string absolute = AbsolutePath(path);
  // ".." at the root stays there, as the system has it.
  const std::vector<std::string_view> names = RemoveDotSegments(absolute, kPathSeparators).names;
  // A drive ("C:") stays first, with no separator before it.
  const bool rooted =
      !absolute.empty() && (absolute.front() == '/' || absolute.front() == kPathSeparator);
  real.clear();
  for (std::string_view name : names) {
    if (!real.empty() || rooted) real += kPathSeparator;
    real.append(name);
  }
  if (real.empty()) real.assign(1, kPathSeparator);
  return Status::Ok();
}

Status FileSystem::WriteFileAtomically(const std::string& path, std::string_view contents) {
  std::unique_ptr<AtomicFile> file;
  if (Status status = CreateFileAtomically(path, file); !status.ok()) return status;
  if (Status status = file->Append(contents); !status.ok()) return status;
  return file->Commit();
}

}  // namespace sylvadex
