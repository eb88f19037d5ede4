#include <openssl/evp.h>

#include "core/percent.h"
#include "publish/sha256.h"

namespace sylvadex {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context != nullptr &&
      EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(state_->context);
    state_->context = nullptr;
  }
}

Sha256::~Sha256() = default;

bool Sha256::ok() const { return state_->context != nullptr; }

void Sha256::Add(std::string_view bytes) {
  if (ok() && !bytes.empty()) EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

std::string Sha256::HexDigest() {
  if (!ok()) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, digest, &length) != 1) return {};
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) AppendHexByte(hex, digest[i], HexCase::kLower);
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.Add(bytes);
  return digest.HexDigest();
}

}  // namespace sylvadex
