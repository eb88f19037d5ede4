/*
 * Turns system error numbers into failure messages, and writes a whole file through the create,
 * append and commit steps, where the first failure returns before the commit.
 */
#include "pagegen/status.h"

#include "pagegen/file_system.h"

#include <cstring>

namespace sylvadex {

Status SystemFailure(const std::string& action, const std::string& subject, int error_number) {
  return Status::Failure(action + " '" + subject + "': " + std::strerror(error_number) + ".");
}

Status FileSystem::WriteFileAtomically(const std::string& path, std::string_view contents) {
  std::unique_ptr<AtomicFile> file;
  if (Status status = CreateFileAtomically(path, file); !status.ok()) return status;
  if (Status status = file->Append(contents); !status.ok()) return status;
  return file->Commit();
}

}  // namespace sylvadex
