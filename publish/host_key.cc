#include "publish/host_key.h"

#include <openssl/evp.h>

#include <vector>

namespace sylvadex {
namespace {

// `text` as one word of a POSIX shell.
std::string ShellWord(const std::string& text) {
  bool plain = !text.empty();
  for (const char c : text) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '.' || c == '/' || c == '-' || c == '+' || c == ':' ||
                      c == '@' || c == ',';
    if (!safe) plain = false;
  }
  if (plain) return text;
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

std::string HostKeyFingerprint(std::string_view blob) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(blob.data(), blob.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  std::vector<unsigned char> encoded(4 * ((length + 2) / 3) + 1);
  const int written = EVP_EncodeBlock(encoded.data(), digest, static_cast<int>(length));
  std::string text(reinterpret_cast<const char*>(encoded.data()),
                   static_cast<std::size_t>(written));
  while (!text.empty() && text.back() == '=') text.pop_back();
  return "SHA256:" + text;
}

std::string DecodedBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return {};
  std::vector<unsigned char> decoded(text.size() / 4 * 3);
  const int written =
      EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
  if (written < 0) return {};
  // EVP_DecodeBlock counts the padding as bytes of zeros.
  std::size_t size = static_cast<std::size_t>(written);
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) --size;
  return std::string(reinterpret_cast<const char*>(decoded.data()), size);
}

std::string UnknownHostKeyAdvice(const std::string& host_name, int port,
                                 const std::string& known_hosts, const std::string& home,
                                 const HostKeySeen& key) {
  std::string file = ShellWord(known_hosts);
  if (!home.empty() && known_hosts.rfind(home + "/", 0) == 0) {
    const std::string rest = known_hosts.substr(home.size() + 1);
    if (ShellWord(rest) == rest) file = "~/" + rest;
  }
  std::string scan = "ssh-keyscan -p " + std::to_string(port == 0 ? 22 : port);
  if (!key.type.empty()) scan += " -t " + key.type;
  scan += " " + ShellWord(host_name) + " >> " + file;
  if (key.blob.empty()) {
    return "to trust it, check the key with the server's administrator and add it with: " + scan;
  }
  return "its key's fingerprint is " + HostKeyFingerprint(key.blob) +
         "; when the server's administrator confirms it (ssh-keygen -lf on the server's key "
         "shows it), add the key with: " +
         scan;
}

}  // namespace sylvadex
