#pragma once

#include <optional>
#include <string>

namespace sylvadex::testing {

// A fresh folder under the system's temporary folder, removed with all its
// contents (however deep) when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // Creates a file (and its folders) below the folder; returns its full path.
  std::string Write(const std::string& relative, const std::string& contents = "") const;
  std::string MakeFolder(const std::string& relative) const;

 private:
  std::string path_;
};

std::string ReadWholeFile(const std::string& path);

// Sets (or, with nullopt, removes) an environment variable of the test
// process for as long as it lives, then puts back what was there before.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_value_;
};

}  // namespace sylvadex::testing
