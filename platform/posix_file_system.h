#pragma once

#include "pagegen/file_system.h"

namespace sylvadex {

// The file system of a POSIX host. Symbolic links are followed; special
// files (pipes, sockets, devices) are not listed, so reading a shortcut never
// blocks. Each thread keeps the folder it listed last open, so that the files
// in it are opened relative to it rather than by their whole path.
class PosixFileSystem final : public FileSystem {
 public:
  Status List(const std::string& path, Listing& listing) override;
  Status ReadFile(const std::string& path, const ChunkSink& sink) override;
  Status CreateFileAtomically(const std::string& path, std::unique_ptr<AtomicFile>& file) override;
};

}  // namespace sylvadex
