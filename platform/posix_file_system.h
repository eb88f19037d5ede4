#pragma once

#include "pagegen/file_system.h"

namespace sylvadex {

// The file system of a POSIX host. Symbolic links are followed; special
// files (pipes, sockets, devices) are not listed, so reading a shortcut never
// blocks. The last folder listed stays open, so that the files in it are
// opened relative to it rather than by their whole path. One object serves
// one thread at a time.
class PosixFileSystem final : public FileSystem {
 public:
  PosixFileSystem() = default;
  ~PosixFileSystem() override;
  PosixFileSystem(const PosixFileSystem&) = delete;
  PosixFileSystem& operator=(const PosixFileSystem&) = delete;

  Status List(const std::string& path, Listing& listing) override;
  Status ReadFile(const std::string& path, const ChunkSink& sink) override;
  Status WriteFileAtomically(const std::string& path, std::string_view contents) override;

 private:
  void ForgetFolder();

  std::string folder_path_;  // the folder listed last, as it was named
  int folder_fd_ = -1;
};

}  // namespace sylvadex
