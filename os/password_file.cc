#include <string>
#include <string_view>

#include "os/host.h"

namespace sylvadex {

Status PasswordFromFileBytes(const std::string& path, std::string_view read,
                             std::string* password) {
  if (read.size() > kPasswordFileLimit) {
    return Status::Failure("The password file '" + path + "' is larger than " +
                           std::to_string(kPasswordFileLimit / 1024) +
                           " KiB; it should hold the password on its first line.");
  }
  password->assign(read.substr(0, read.find_first_of("\r\n")));
  return Status::Ok();
}

}  // namespace sylvadex
