#pragma once

#include <string>
#include <string_view>

namespace sylvadex {

// The SSH host key a server showed.
struct HostKeySeen {
  // The type as ssh-keyscan -t names it: "ed25519", "ecdsa", "rsa", "dsa";
  // empty when it is not known.
  std::string type;
  // The key in SSH's wire format, the bytes a known-hosts line holds in
  // base64; empty when it is not known.
  std::string blob;
};

// The fingerprint ssh-keygen -lf shows for a key: "SHA256:" and the base64
// of the SHA-256 of its wire format, without padding.
std::string HostKeyFingerprint(std::string_view blob);

// The bytes of base64 `text` (a known-hosts key, as libcurl may pass one);
// empty when it is not base64.
std::string DecodedBase64(std::string_view text);

// What to do about an SFTP server whose key `known_hosts` does not list:
// compare the key's fingerprint with the one the server's administrator
// gives, then add it with the ssh-keyscan line, which appends the key to
// that file. `port` 0 is SSH's 22. `home` is the user's home folder, so that
// the usual file reads "~/.ssh/known_hosts"; a path that a shell would take
// apart is quoted. Without the key's type the line scans for every type;
// without its bytes there is no fingerprint to give.
std::string UnknownHostKeyAdvice(const std::string& host_name, int port,
                                 const std::string& known_hosts, const std::string& home,
                                 const HostKeySeen& key);

}  // namespace sylvadex
