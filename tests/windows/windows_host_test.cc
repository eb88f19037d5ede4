/*
 * Runs the host and console functions against the real Windows system and compares what they
 * return as UTF-8 strings. Files are made in a temporary folder that goes when its test ends, or
 * for a moment beside the test executable, where shipped files are looked up. A scoped object
 * undoes changes to the environment. Where an expected error quotes the system, its text is
 * fetched from the system, so the language of Windows does not matter.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "jobs/build.h"
#include "os/console.h"
#include "os/host.h"
#include "tests/windows/windows_test_support.h"

namespace sylvadex {
namespace {

using testing::AllEntries;
using testing::Long;
using testing::ReadWhole;
using testing::Utf8;
using testing::Wide;
using testing::WindowsTempFolder;

std::string ExecutableFile() {
  wchar_t path[32768];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, 32768);
  return Utf8(std::wstring(path, length));
}

// Sets an environment variable for as long as the object lives.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t old[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, old, 32768);
    // A length of 0 counts as not set, and the destructor then removes the variable.
    had_ = length > 0;
    if (had_) old_.assign(old, length);
    ::SetEnvironmentVariableW(name, value);
  }
  // A null value deletes the variable. Nested objects on one name unwind in reverse order, so the
  // outermost puts the first value back last.
  ~ScopedVariable() { ::SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }
  // A copy would restore the old value a second time, perhaps after a later change.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::wstring name_;
  std::wstring old_;
  bool had_ = false;
};

TEST(WindowsHost, TheProgramFolderIsTheExecutablesWhenItMayBeWritten) {
  const std::string executable = ExecutableFile();
  EXPECT_EQ(ExecutableFolder(), executable.substr(0, executable.rfind('\\')));
  // The test runs from the build tree, which may be written.
  EXPECT_EQ(ProgramFolder(), ExecutableFolder());
  // The probe that found that out leaves nothing behind.
  for (const std::string& name : AllEntries(ExecutableFolder())) {
    EXPECT_EQ(name.find(".sylvadex-write-test"), std::string::npos) << name;
  }
}

TEST(WindowsHost, ATildeStandsForTheUserProfile) {
  // The emoji is the pair D83D DE00 in UTF-16 but the four bytes F0 9F 98 80 in UTF-8, so
  // converting each half alone would fail here.
  const ScopedVariable profile(L"USERPROFILE", L"C:\\Users\\Ann \xD83D\xDE00");
  const std::string home = "C:\\Users\\Ann \xF0\x9F\x98\x80";
  EXPECT_EQ(HomeFolder(), home);
  // A tilde expands only as the first character, alone or before a slash of either kind. Outer
  // blanks are dropped and the typed slash is kept; "~ann" and a later tilde stay as they are.
  const struct {
    std::string typed;
    std::string expanded;
  } cases[] = {
      {"~", home},
      {"  ~\\Favorites ", home + "\\Favorites"},
      {"~/Favorites", home + "/Favorites"},
      {"~ann\\x", "~ann\\x"},
      {"C:\\a\\~", "C:\\a\\~"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandPath(c.typed), c.expanded) << c.typed;
  // A root folder already ends in a backslash, so joining must not add a second one.
  const ScopedVariable root_profile(L"USERPROFILE", L"C:\\");
  EXPECT_EQ(ExpandPath("~\\Favorites"), "C:\\Favorites");
}

TEST(WindowsHost, TheDefaultsAreTheFavoritesFolderAndTheSystemsBrowser) {
  const DefaultPlaces places = HostDefaultPlaces();
  EXPECT_EQ(places.browser_path, "");
  // Stops the test when the path is too short, because substr(1, 2) throws on an empty string.
  ASSERT_GE(places.start_path.size(), 3u);
  EXPECT_EQ(places.start_path.substr(1, 2), ":\\");
  EXPECT_EQ(places.start_path.substr(places.start_path.rfind('\\')), "\\Favorites");
}

TEST(WindowsHost, CopyFileIfAbsentNeverReplacesAndLeavesNoPartialFile) {
  WindowsTempFolder tree;
  const std::string from = tree.Write(L"from.jpg", "picture");
  const std::string to = tree.path() + "\\to.jpg";
  ASSERT_TRUE(CopyFileIfAbsent(from, to).ok());
  EXPECT_EQ(ReadWhole(to), "picture");
  const std::string mine = tree.Write(L"mine.jpg", "my own");
  // An existing target counts as success, so only reading the contents shows that nothing was
  // copied.
  ASSERT_TRUE(CopyFileIfAbsent(from, mine).ok());
  EXPECT_EQ(ReadWhole(mine), "my own");

  const std::string folder = tree.MakeFolder(L"folder");
  EXPECT_EQ(CopyFileIfAbsent(folder, tree.path() + "\\x.jpg").message(),
            "Cannot read the file '" + folder + "': It is a folder.");
  // NUL is a device that can be opened, so a successful open is not enough to accept a source.
  EXPECT_EQ(CopyFileIfAbsent("NUL", tree.path() + "\\x.jpg").message(),
            "Cannot read the file 'NUL': It is not a regular file.");
  const std::string missing = tree.path() + "\\missing.jpg";
  EXPECT_EQ(
      CopyFileIfAbsent(missing, tree.path() + "\\x.jpg").message(),
      "Cannot read the file '" + missing + "': " + testing::ReasonText(ERROR_FILE_NOT_FOUND) + ".");
  // The source is readable here, so the error must name the target, whose parent folder is
  // missing.
  const std::string nowhere = tree.path() + "\\none\\x.jpg";
  EXPECT_EQ(CopyFileIfAbsent(from, nowhere).message(),
            "Cannot write the file '" + nowhere +
                "': " + testing::ReasonText(ERROR_PATH_NOT_FOUND) + ".");
  // The failed copies aimed at x.jpg or a folder that does not exist; neither may appear, nor any
  // leftover.
  EXPECT_EQ(AllEntries(tree.path()),
            (std::vector<std::string>{"folder", "from.jpg", "mine.jpg", "to.jpg"}));
}

TEST(WindowsHost, TheShippedBackgroundIsPlacedBesideAPageOnlyByItsBareName) {
  // A picture that "ships" in the executable's folder for this test only.
  const std::string name = "sylvadex-test-" + std::to_string(::GetCurrentProcessId()) + ".jpg";
  const std::string shipped = ExecutableFolder() + "\\" + name;
  WindowsTempFolder tree;
  {
    // CREATE_NEW fails if the name is taken, so a file already in the executable's folder is never
    // overwritten.
    HANDLE file = ::CreateFileW(Long(Wide(shipped)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(file, "shipped", 7, &written, nullptr);
    ::CloseHandle(file);
  }
  EXPECT_EQ(FindDataFile(name), shipped);
  const std::string page = tree.MakeFolder(L"site") + "\\page.html";
  // Results are kept and checked only after the shipped file is deleted. A failing ASSERT returns
  // at once and would leave that file beside the executable.
  const Status placed = PlaceShippedFileBesidePage(name, page);
  // Not bare names: the user's own paths, left to them.
  const Status with_folder =
      PlaceShippedFileBesidePage("pics\\" + name, tree.path() + "\\page.html");
  // "C:name" is relative to the current folder of drive C. It holds no backslash, so looking for
  // separators alone would take it for a bare name.
  const Status with_drive = PlaceShippedFileBesidePage("C:" + name, tree.path() + "\\page.html");
  ::DeleteFileW(Long(Wide(shipped)).c_str());
  ASSERT_TRUE(placed.ok()) << placed.message();
  EXPECT_EQ(ReadWhole(tree.path() + "\\site\\" + name), "shipped");
  EXPECT_TRUE(with_folder.ok());
  EXPECT_TRUE(with_drive.ok());
  // Only the top level is listed: the two refused names succeeded without placing anything beside
  // page.html.
  EXPECT_EQ(AllEntries(tree.path()), std::vector<std::string>{"site"});
  EXPECT_EQ(FindDataFile(name), "");
}

TEST(WindowsHost, FileExistsOnlyForWhatOpensAsAFile) {
  WindowsTempFolder tree;
  EXPECT_TRUE(FileExists(tree.Write(L"a \xD83D\xDE00.txt", "x")));
  EXPECT_FALSE(FileExists(tree.path()));
  EXPECT_FALSE(FileExists(tree.path() + "\\missing.txt"));
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char digits[3];
  for (const char c : bytes) {
    // Without the cast a negative char is widened with its sign, and byte C3 would come out as
    // FFFFFFC3, cut to "FF".
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(c));
    out += digits;
  }
  return out;
}

TEST(Console, ArgumentsOutsideTheCodePageArriveAsUtf8) {
  const std::string helper = testing::TestProgramFolder() + "\\print_arguments.exe";
  // Blanks, quotes, an empty argument and a trailing backslash also put the quoting in RunProgram
  // to the test.
  const std::string arguments[] = {
      "plain", "M\xC3\xBCll", "\xF0\x9F\x98\x80 with blanks", "say \"hi\"", "", "C:\\trailing\\",
  };
  std::string output;
  ASSERT_EQ(testing::RunProgram(helper, {std::begin(arguments), std::end(arguments)}, 0, &output),
            0);

  std::string expected;
  for (const std::string& argument : arguments) expected += Hex(argument) + "\n";
  // The helper writes to a pipe rather than a console, hence the 0.
  expected += "terminal=0\n";
  std::string lines;
  for (const char c : output) {
    if (c != '\r') lines += c;  // the helper's standard output is text
  }
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace sylvadex
