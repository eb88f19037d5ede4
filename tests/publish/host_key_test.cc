// How an SFTP server whose key is not yet trusted is explained: the key's
// fingerprint as ssh-keygen -lf shows it, and the ssh-keyscan line that
// adds it.
#include "publish/host_key.h"

#include <gtest/gtest.h>

#include <string>

namespace sylvadex {
namespace {

// Keys made with ssh-keygen; the fingerprints are what ssh-keygen -lf shows.
constexpr char kEd25519[] = "AAAAC3NzaC1lZDI1NTE5AAAAIFZ7cCyG5pAPi6SqcwB+X4JUMAXjk4BH5ieR6f1jm0Vv";
// The SHA-256 of the decoded key, not of its base64 text: 32 bytes make 43 base64 characters,
// written without the "=" padding.
constexpr char kEd25519Fingerprint[] = "SHA256:ImKmkIhCaPto7DxLH2UaLMhTYasZapbaV8QPJL4wgOs";
// A second key type, of a length that needs padding: 140 characters decode to 104 bytes, where the
// 68 of the first key decode to 51 with none.
constexpr char kEcdsa[] =
    "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBB174nW0M657Ie2UMIzpC26Z2Pj4glk4F8gufdyLF"
    "Os5pmekY1dQ7oV8QEQD/Hpa0nS8cf6CXMBTzFQXrqp/8Lg=";
constexpr char kEcdsaFingerprint[] = "SHA256:uGKBpVlwndzPCX2+nUIL9uw9cpjqM1i3GRM4A3UACjU";

TEST(HostKeyFingerprint, IsWhatSshKeygenShows) {
  EXPECT_EQ(HostKeyFingerprint(DecodedBase64(kEd25519)), kEd25519Fingerprint);
  EXPECT_EQ(HostKeyFingerprint(DecodedBase64(kEcdsa)), kEcdsaFingerprint);
  EXPECT_EQ(DecodedBase64(kEd25519).size(), 51u);
  EXPECT_EQ(DecodedBase64(kEcdsa).size(), 104u);  // one "=" of padding
  // Text that is not base64 gives the same empty result as empty text, so a caller cannot tell the
  // two apart.
  EXPECT_EQ(DecodedBase64("not base64!"), "");
  EXPECT_EQ(DecodedBase64(""), "");
}

TEST(UnknownHostKeyAdvice, GivesTheFingerprintAndTheLineThatAddsTheKey) {
  // Shared by the cases where the key was seen. The last case has no fingerprint to compare and
  // words its advice differently.
  const std::string compare =
      "; when the server's administrator confirms it (ssh-keygen -lf on the server's key shows "
      "it), add the key with: ";
  struct Case {
    const char* label;
    std::string host;
    // 0 stands for no port given; the advice then names port 22.
    int port;
    std::string known_hosts;
    HostKeySeen key;
    std::string advice;
  };
  // The usual file is shortened to "~/.ssh/known_hosts". The path that needs quotes is written in
  // full although it is under the home folder too, since a shell does not expand "~" inside
  // quotes. Its apostrophe becomes '\'': close the quotes, an escaped apostrophe, open them again.
  const Case cases[] = {
      {"the usual file, the usual port",
       "sftp.example.org",
       0,
       "/home/ann/.ssh/known_hosts",
       {"ed25519", DecodedBase64(kEd25519)},
       "its key's fingerprint is " + std::string(kEd25519Fingerprint) + compare +
           "ssh-keyscan -p 22 -t ed25519 sftp.example.org >> ~/.ssh/known_hosts"},
      {"a port and a file of its own",
       "127.0.0.1",
       2222,
       "/srv/keys/hosts",
       {"ecdsa", DecodedBase64(kEcdsa)},
       "its key's fingerprint is " + std::string(kEcdsaFingerprint) + compare +
           "ssh-keyscan -p 2222 -t ecdsa 127.0.0.1 >> /srv/keys/hosts"},
      {"a path a shell would take apart is quoted",
       "h.example",
       22,
       "/home/ann/my keys/it's hosts",
       {"ed25519", DecodedBase64(kEd25519)},
       "its key's fingerprint is " + std::string(kEd25519Fingerprint) + compare +
           "ssh-keyscan -p 22 -t ed25519 h.example >> '/home/ann/my keys/it'\\''s hosts'"},
      {"a key not seen: no fingerprint, every type",
       "h.example",
       0,
       "/home/ann/.ssh/known_hosts",
       {},
       "to trust it, check the key with the server's administrator and add it with: "
       "ssh-keyscan -p 22 h.example >> ~/.ssh/known_hosts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The home folder is passed in, so the shortened path does not depend on who runs the test.
    EXPECT_EQ(UnknownHostKeyAdvice(c.host, c.port, c.known_hosts, "/home/ann", c.key), c.advice);
  }
}

}  // namespace
}  // namespace sylvadex
