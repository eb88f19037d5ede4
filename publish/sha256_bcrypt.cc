#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "core/percent.h"
#include "publish/sha256.h"

namespace sylvadex {

// BCrypt's hash object lives in memory the caller provides, sized as the
// algorithm asks. The algorithm provider is opened per digest: it is cheap
// next to reading a file, and nothing is shared between threads.
struct Sha256::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> object;
  bool failed = false;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  State& s = *state_;
  DWORD object_size = 0;
  ULONG written = 0;
  if (!BCRYPT_SUCCESS(
          BCryptOpenAlgorithmProvider(&s.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !BCRYPT_SUCCESS(BCryptGetProperty(s.algorithm, BCRYPT_OBJECT_LENGTH,
                                        reinterpret_cast<PUCHAR>(&object_size), sizeof object_size,
                                        &written, 0))) {
    s.failed = true;
    return;
  }
  s.object.resize(object_size);
  if (!BCRYPT_SUCCESS(
          BCryptCreateHash(s.algorithm, &s.hash, s.object.data(), object_size, nullptr, 0, 0))) {
    s.hash = nullptr;
    s.failed = true;
  }
}

Sha256::~Sha256() = default;

bool Sha256::ok() const { return !state_->failed; }

void Sha256::Add(std::string_view bytes) {
  // BCryptHashData takes a ULONG length: large pieces go in parts.
  while (ok() && !bytes.empty()) {
    const std::size_t size = std::min<std::size_t>(bytes.size(), ULONG_MAX);
    // BCrypt reads the input without changing it, though it is not declared const.
    auto* const input = const_cast<PUCHAR>(reinterpret_cast<const UCHAR*>(bytes.data()));
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, input, static_cast<ULONG>(size), 0))) {
      state_->failed = true;
    }
    bytes.remove_prefix(size);
  }
}

std::string Sha256::HexDigest() {
  if (!ok()) return {};
  UCHAR digest[32];
  if (!BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest, sizeof digest, 0))) return {};
  std::string hex;
  for (UCHAR byte : digest) AppendHexByte(hex, byte, HexCase::kLower);
  return hex;
}

std::string Sha256Hex(std::string_view bytes) {
  Sha256 digest;
  digest.Add(bytes);
  return digest.HexDigest();
}

}  // namespace sylvadex
