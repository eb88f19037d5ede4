/*
 * Writes and reads a line-based text record of files, each entry holding a SHA-256 digest, a size
 * and a path, and computes the digest and size of a file. FormatManifest and ParseManifest share
 * the first line and the %XX escapes, so a change of the format on one side needs the same change
 * on the other. HashFile spells a digest in the lowercase form that ParseManifest accepts when the
 * text is read back.
 */
#include "site/manifest.h"

#include <openssl/evp.h>

#include <memory>

namespace sylvadex {
namespace {

constexpr std::string_view kFirstLine = "sylvadex site manifest 1";
constexpr char kHex[] = "0123456789abcdef";

// A blank or line break in a path would be taken for the end of a field or an entry, and a bare
// '%' for an escape. Bytes from 0x80 up are written as they are.
bool NeedsEscape(unsigned char byte) { return byte <= 0x20 || byte == 0x7f || byte == '%'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Uppercase digits are refused: HashFile writes lowercase, so a digest has one spelling and can be
// compared as text.
bool IsSha256(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Undoes the %XX of FormatManifest; false on a broken escape.
bool Unescape(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two digits must follow the '%'. In "a%4" i is 1, and 1 + 2 reaches the size 3, so it fails
    // before reading past the end.
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

struct DigestDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string ManifestName(std::string_view remote_page_name) {
  return "." + std::string(remote_page_name) + ".sylvadex-manifest";
}

std::string FormatManifest(const Manifest& manifest) {
  std::string out(kFirstLine);
  out += '\n';
  for (const auto& [path, entry] : manifest.files) {
    out += entry.sha256.empty() ? "-" : entry.sha256;
    out += ' ';
    out += std::to_string(entry.size);
    out += ' ';
    // The path "a b%" is written as "a%20b%25".
    for (char c : path) {
      const auto byte = static_cast<unsigned char>(c);
      if (NeedsEscape(byte)) {
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
      } else {
        out += c;
      }
    }
    out += '\n';
  }
  return out;
}

// Entries read before a bad line stay in the manifest, so it is complete only when the status is
// ok.
Status ParseManifest(std::string_view text, Manifest& manifest) {
  manifest = Manifest();
  const auto not_ours = [](const std::string& why) {
    return Status::Failure("it is not a site manifest written by this program (" + why + ")");
  };
  const std::size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos || text.substr(0, first_end) != kFirstLine) {
    return not_ours("its first line is not \"" + std::string(kFirstLine) + "\"");
  }
  std::size_t start = first_end + 1;
  std::size_t line_number = 1;
  while (start < text.size()) {
    ++line_number;
    std::size_t end = text.find('\n', start);
    // FormatManifest ends each line with a line break, so a missing one means lost text, perhaps a
    // shortened path.
    if (end == std::string_view::npos) return not_ours("its last line is cut short");
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t first_blank = line.find(' ');
    const std::size_t second_blank =
        first_blank == std::string_view::npos ? first_blank : line.find(' ', first_blank + 1);
    const auto bad_line = [&] { return not_ours("line " + std::to_string(line_number) + " is not a file entry"); };
    if (second_blank == std::string_view::npos) return bad_line();
    const std::string_view hash = line.substr(0, first_blank);
    const std::string_view size_text = line.substr(first_blank + 1, second_blank - first_blank - 1);
    ManifestEntry entry;
    if (hash != "-") {
      if (!IsSha256(hash)) return bad_line();
      entry.sha256 = std::string(hash);
    }
    // Nineteen digits make at most 9999999999999999999, below the 64-bit limit of
    // 18446744073709551615, so the sum cannot overflow.
    if (size_text.empty() || size_text.size() > 19) return bad_line();
    for (char c : size_text) {
      if (c < '0' || c > '9') return bad_line();
      entry.size = entry.size * 10 + static_cast<std::uint64_t>(c - '0');
    }
    std::string path;
    if (!Unescape(line.substr(second_blank + 1), path) || path.empty()) return bad_line();
    // A path listed twice keeps its last entry.
    manifest.files[path] = entry;
  }
  return Status::Ok();
}

Status HashFile(FileSystem& fs, const std::string& path, std::string& sha256,
                std::uint64_t& size) {
  std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return Status::Failure("Cannot read the file '" + path + "': the SHA-256 digest is not available.");
  }
  size = 0;
  Status read = fs.ReadFile(
      path,
      [&](std::string_view chunk) {
        EVP_DigestUpdate(context.get(), chunk.data(), chunk.size());
        size += chunk.size();
      },
      kWholeFile);
  // After a failed read, size may hold a partial count, while sha256 is still as the caller passed
  // it.
  if (!read.ok()) return read;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  sha256.clear();
  for (unsigned int i = 0; i < length; ++i) {
    sha256 += kHex[digest[i] >> 4];
    sha256 += kHex[digest[i] & 0x0F];
  }
  return Status::Ok();
}

}  // namespace sylvadex
