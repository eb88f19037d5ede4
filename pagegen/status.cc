#include "pagegen/status.h"

#include <cstring>

namespace sylvadex {

Status SystemFailure(const std::string& action, const std::string& subject, int error_number) {
  return Status::Failure(action + " '" + subject + "': " + std::strerror(error_number) + ".");
}

}  // namespace sylvadex
