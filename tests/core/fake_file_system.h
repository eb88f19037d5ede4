#pragma once

#include <map>
#include <set>
#include <string>

#include "pagegen/file_system.h"

namespace sylvadex::testing {

// An in-memory file system. Folders and files are added by full path; any
// path can be made to fail with a given errno.
class FakeFileSystem : public FileSystem {
 public:
  // Adds a folder (and its parents) and returns *this for chaining.
  FakeFileSystem& AddFolder(const std::string& path);
  // Adds a file with contents (and its folder).
  FakeFileSystem& AddFile(const std::string& path, const std::string& contents = "");
  // Adds a subfolder entry `name` in `folder` that resolves to `target`.
  FakeFileSystem& AddLink(const std::string& folder, const std::string& name,
                          const std::string& target);
  FakeFileSystem& Fail(const std::string& path, int error_number);

  Status List(const std::string& path, Listing& listing) override;
  Status ReadFile(const std::string& path, const ChunkSink& sink) override;
  Status CreateFileAtomically(const std::string& path, std::unique_ptr<AtomicFile>& file) override;

  std::map<std::string, std::string> written;  // files written and committed, by path

 private:
  struct Folder {
    std::set<std::string> files;
    std::set<std::string> subfolders;
  };
  std::map<std::string, Folder> folders_;
  std::map<std::string, std::string> files_;
  std::map<std::string, int> failures_;
  std::map<std::string, std::string> links_;  // link path -> folder it names
};

}  // namespace sylvadex::testing
