#include "publish/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sylvadex {
namespace {

std::string AllByteValues(int times) {
  std::string bytes;
  for (int t = 0; t < times; ++t) {
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  }
  return bytes;
}

struct Vector {
  std::string input;
  const char* digest;
};

// The published test vectors, and every byte value (NULs and bytes above
// 0x7f included, which a text-minded wrapper would mangle).
const std::vector<Vector>& Vectors() {
  static const std::vector<Vector> vectors = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {AllByteValues(3), "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363"},
  };
  return vectors;
}

TEST(Sha256, KnownVectorsAtOnceAndInUnevenPieces) {
  for (const Vector& vector : Vectors()) {
    SCOPED_TRACE(vector.input.substr(0, 20));
    EXPECT_EQ(Sha256Hex(vector.input), vector.digest);

    // Pieces of 1, 0, 63, 64, 65, ... bytes: block boundaries fall inside
    // and between pieces.
    Sha256 digest;
    ASSERT_TRUE(digest.ok());
    std::size_t at = 0;
    for (std::size_t piece = 1; at < vector.input.size(); piece = (piece * 7 + 3) % 300) {
      const std::string_view rest = std::string_view(vector.input).substr(at);
      digest.Add(rest.substr(0, piece));
      at += std::min(piece, rest.size());
      digest.Add({});
    }
    EXPECT_EQ(digest.HexDigest(), vector.digest);
  }
}

}  // namespace
}  // namespace sylvadex
