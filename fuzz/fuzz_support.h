#pragma once

// What the harnesses share: a check that stops the run when an invariant
// breaks, and a file system holding the one file a reader is handed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/file_system.h"

namespace sylvadex::fuzz {

// Stops the run, so that libFuzzer keeps the input, when `holds` is false.
inline void Require(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", invariant);
  std::abort();
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A file system with a single file, `kPath`, read in pieces of `piece`
// bytes, the first at least `first_piece` (a reader must not depend on
// where the pieces end).
class OneFileSystem : public FileSystem {
 public:
  static constexpr const char* kPath = "/fuzz/input";

  explicit OneFileSystem(std::string_view contents, std::size_t piece = 4096,
                         std::size_t first_piece = 0)
      : contents_(contents), piece_(std::max<std::size_t>(piece, 1)), first_piece_(first_piece) {}

  Status List(const std::string& path, Listing&) override { return Missing(path); }
  Status ReadFile(const std::string& path, const ChunkSink& sink,
                  std::uint64_t max_bytes) override {
    if (path != kPath) return Missing(path);
    std::string_view left =
        contents_.substr(0, std::min<std::uint64_t>(max_bytes, contents_.size()));
    std::size_t next = std::max(piece_, first_piece_);
    while (!left.empty()) {
      const std::size_t size = std::min(left.size(), next);
      next = piece_;
      sink(left.substr(0, size));
      left.remove_prefix(size);
    }
    return Status::Ok();
  }
  Status Examine(const std::string& path, FileDetails& details) override {
    if (path != kPath) return Missing(path);
    details = FileDetails();
    details.size = contents_.size();
    return Status::Ok();
  }
  Status Remove(const std::string& path) override { return Missing(path); }
  std::string AbsolutePath(const std::string& path) override { return path; }
  Status CreateFileAtomically(const std::string& path, std::unique_ptr<AtomicFile>&) override {
    return Status::Failure("'" + path +
                           "' cannot be written: the fuzzing file system is read-only.");
  }

 private:
  static Status Missing(const std::string& path) {
    return Status::Failure("'" + path + "' is not there.");
  }

  std::string_view contents_;
  std::size_t piece_;
  std::size_t first_piece_;
};

}  // namespace sylvadex::fuzz
