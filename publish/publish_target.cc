// The fields of a publish checked without a server (the names and login that
// go into server commands), and the message that names where a page went.

#include <algorithm>
#include <string>
#include <vector>

#include "core/text.h"
#include "publish/publisher.h"
#include "publish/server_words.h"

namespace sylvadex {
namespace {

using namespace server_words;

// Names and login that go into server commands as they are: a line break
// would end the command early and let the rest be read as commands of its own,
// and a NUL would cut the text short.
Status CheckNamesAndLogin(const PublishTarget& target) {
  const std::string& name = target.remote_name;
  if (name.empty()) {
    return Status::Failure("No remote file name given: type the name the page gets on the server.");
  }
  if (name == "." || name == "..") {
    return Status::Failure("The remote file name '" + name +
                           "' is not a file name: it names a folder, not a file.");
  }
  if (name.find('/') != std::string::npos || HasLineBreakOrNul(name)) {
    return Status::Failure(
        "The remote file name '" + name +
        "' is not a file name: it must not hold '/', a line break or a NUL character.");
  }
  if (HasLineBreakOrNul(target.remote_path)) {
    return Status::Failure(
        "The remote path '" + target.remote_path +
        "' is not a folder name: it must not hold a line break or a NUL character.");
  }
  // Neither is shown: a user name with a line break may well hold a password.
  if (HasLineBreakOrNul(target.user)) {
    return Status::Failure("The user name must not hold a line break or a NUL character.");
  }
  if (HasLineBreakOrNul(target.password)) {
    return Status::Failure("The password must not hold a line break or a NUL character.");
  }
  return Status::Ok();
}

}  // namespace

Status CheckPublishFields(const PublishTarget& target) {
  PublishHost host;
  if (Status parsed = ParsePublishHost(target.host, &host); !parsed.ok()) return parsed;
  if (Status available = ProtocolAvailable(host); !available.ok()) {
    return Status::Failure(available.kind(), "Could not publish to '" + Trim(target.host) +
                                                 "': " + available.message());
  }
  return CheckNamesAndLogin(target);
}

Status ProtocolAvailable([[maybe_unused]] const PublishHost& host) {
#ifdef _WIN32
  if (host.protocol != PublishProtocol::kFtp) {
    return Status::Failure(StatusKind::kUsage,
                           "FTPS and SFTP are not available in the Windows build; use ftp:// or "
                           "the Linux program");
  }
#endif
  return Status::Ok();
}

std::string PublishedMessage(const PublishTarget& target) {
  return "The page was published to '" + Trim(target.host) + "' in " +
         ShownFolder(target.remote_path) + " as '" + target.remote_name + "'.";
}

}  // namespace sylvadex
