#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace sylvadex {

// A SHA-256 digest computed in pieces: OpenSSL on Linux, the system's BCrypt
// on Windows. The rest of the program sees only this.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // False when the system could not provide the digest; Add and HexDigest
  // then do nothing and give an empty text.
  bool ok() const;
  void Add(std::string_view bytes);
  // The digest of everything added, as 64 lowercase hex digits. Called once.
  std::string HexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of `bytes` at once.
std::string Sha256Hex(std::string_view bytes);

}  // namespace sylvadex
