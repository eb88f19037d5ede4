#pragma once

// Fixtures for the Windows tests, made with the API directly rather than
// through the code under test.

#include <windows.h>

#include <string>
#include <vector>

namespace sylvadex::testing {

// True under Wine, which lacks some of what the tests need (links,
// junctions, names with unpaired surrogates); such a test is skipped there
// only, saying why.
bool RunningUnderWine();

// A fresh folder under GetTempPathW, removed with all its contents (however
// deep; junctions are removed, not followed) when the object goes.
class WindowsTempFolder {
 public:
  WindowsTempFolder();
  ~WindowsTempFolder();
  WindowsTempFolder(const WindowsTempFolder&) = delete;
  WindowsTempFolder& operator=(const WindowsTempFolder&) = delete;

  // UTF-8, backslashes, no trailing separator.
  const std::string& path() const { return path_; }
  const std::wstring& wide_path() const { return wide_path_; }
  // Creates a file (and its folders) below the folder; returns its full path.
  std::string Write(const std::wstring& relative, const std::string& contents = "") const;
  std::string MakeFolder(const std::wstring& relative) const;

 private:
  std::string path_;
  std::wstring wide_path_;
};

// "\\?\" and the absolute path, for paths of any length.
std::wstring Long(const std::wstring& path);
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// The whole file; "<missing>" when it cannot be opened.
std::string ReadWhole(const std::string& path);

// Every entry of `folder` but "." and "..", hidden ones included, sorted.
std::vector<std::string> AllEntries(const std::string& folder);

// The system's text for `error` as a message ends it: no period, no line end.
std::string ReasonText(DWORD error);

// Runs `program` with `arguments` (quoted as CommandLineToArgvW reads them
// back) and standard output and error going to `output`; returns its exit
// status, or -1 when it cannot be started or does not end within 20 seconds.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               DWORD creation_flags, std::string* output);

// The folder of the running test program, where its helper programs are.
std::string TestProgramFolder();

}  // namespace sylvadex::testing
