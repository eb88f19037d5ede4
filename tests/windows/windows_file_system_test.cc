#include "os/windows/windows_file_system.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>

#include <gtest/gtest.h>

#include "core/names.h"
#include "pages/classic_layout.h"
#include "pages/page_builder.h"
#include "walk/walker.h"
#include "os/native_file_system.h"
#include "os/windows/windows_text.h"
#include "tests/windows/windows_test_support.h"

namespace sylvadex {
namespace {

using testing::AllEntries;
using testing::Long;
using testing::ReadWhole;
using testing::ReasonText;
using testing::RunningUnderWine;
using testing::Utf8;
using testing::Wide;
using testing::WindowsTempFolder;

static_assert(std::is_same_v<NativeFileSystem, WindowsFileSystem>);

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

void SetAttributes(const std::string& path, DWORD attributes) {
  ASSERT_TRUE(::SetFileAttributesW(Long(Wide(path)).c_str(), attributes)) << path;
}

// Makes `link` (an empty folder) a junction to the folder `target`: the kind
// of link any user may make, as Explorer's "Favorites" of old did.
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
  if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
  HANDLE folder = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  // REPARSE_DATA_BUFFER of a mount point: the NT path and the path to show.
  const std::wstring nt_target = L"\\??\\" + target;
  std::vector<wchar_t> names(nt_target.begin(), nt_target.end());
  names.push_back(L'\0');
  names.insert(names.end(), target.begin(), target.end());
  names.push_back(L'\0');
  struct Header {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset, substitute_length, print_offset, print_length;
  } header{IO_REPARSE_TAG_MOUNT_POINT,
           0,
           0,
           0,
           static_cast<WORD>(nt_target.size() * 2),
           static_cast<WORD>((nt_target.size() + 1) * 2),
           static_cast<WORD>(target.size() * 2)};
  header.data_length = static_cast<WORD>(8 + names.size() * sizeof(wchar_t));
  std::string buffer(reinterpret_cast<const char*>(&header), sizeof header);
  buffer.append(reinterpret_cast<const char*>(names.data()), names.size() * sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL made =
      ::DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                        static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  ::CloseHandle(folder);
  // Wine's CreateSymbolicLinkW answers TRUE without making anything: look.
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  return made && attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST(WindowsFileSystem, ListLeavesOutHiddenSystemAndDotEntries) {
  WindowsTempFolder tree;
  tree.Write(L"a.txt");
  tree.Write(L"sub\\b.txt");
  tree.Write(L".dot.txt");
  tree.Write(L".dot-folder\\x.txt");
  struct Marked {
    std::wstring name;
    DWORD attributes;
    bool folder;
  };
  const Marked marked[] = {
      {L"hidden.txt", FILE_ATTRIBUTE_HIDDEN, false},
      {L"system.txt", FILE_ATTRIBUTE_SYSTEM, false},
      {L"desktop.ini", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false},
      {L"hidden-folder", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY, true},
      {L"system-folder", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY, true},
  };
  for (const Marked& m : marked) {
    const std::string path = m.folder ? tree.MakeFolder(m.name) : tree.Write(m.name);
    SetAttributes(path, m.attributes);
  }
  // Marks that do not hide.
  SetAttributes(tree.Write(L"read-only.txt"), FILE_ATTRIBUTE_READONLY);
  SetAttributes(tree.Write(L"archive.url", "URL=http://a/\r\n"), FILE_ATTRIBUTE_ARCHIVE);

  WindowsFileSystem fs;
  Listing listing;
  ASSERT_TRUE(fs.List(tree.path(), listing).ok());
  EXPECT_EQ(Sorted(listing.files),
            (std::vector<std::string>{"a.txt", "archive.url", "read-only.txt"}));
  EXPECT_EQ(listing.subfolders, std::vector<std::string>{"sub"});
}

TEST(WindowsFileSystem, AFolderIsKnownByItselfNotByHowItsPathIsSpelled) {
  WindowsTempFolder tree;
  tree.MakeFolder(L"Sub");
  tree.MakeFolder(L"Other");
  WindowsFileSystem fs;
  Listing sub;
  ASSERT_TRUE(fs.List(tree.path() + "\\Sub", sub).ok());
  const std::string spellings[] = {
      tree.path() + "\\sub",
      tree.path() + "\\SUB\\",
      tree.path() + "/Sub",
      tree.path() + "\\Other\\..\\Sub",
      "\\\\?\\" + tree.path() + "\\Sub",
  };
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    Listing listing;
    ASSERT_TRUE(fs.List(spelling, listing).ok());
    EXPECT_EQ(listing.id, sub.id);
    FileDetails details;
    ASSERT_TRUE(fs.Examine(spelling, details).ok());
    EXPECT_EQ(details.id, sub.id);
  }
  Listing other;
  ASSERT_TRUE(fs.List(tree.path() + "\\Other", other).ok());
  EXPECT_NE(other.id, sub.id);
  Listing top;
  ASSERT_TRUE(fs.List(tree.path(), top).ok());
  EXPECT_NE(top.id, sub.id);
}

TEST(WindowsFileSystem, AJunctionBackIntoTheTreeIsFollowedButWalkedOnce) {
  WindowsTempFolder tree;
  tree.Write(L"top\\a\\x.txt");
  tree.Write(L"elsewhere\\y.txt");
  const std::wstring top = tree.wide_path() + L"\\top";
  if (!MakeJunction(top + L"\\a\\up", top)) {
    if (RunningUnderWine()) GTEST_SKIP() << "Wine cannot make junctions (FSCTL_SET_REPARSE_POINT)";
    FAIL() << "cannot make a junction: error " << ::GetLastError();
  }
  ASSERT_TRUE(MakeJunction(top + L"\\a\\out", tree.wide_path() + L"\\elsewhere"));

  WindowsFileSystem fs;
  Listing listing;
  ASSERT_TRUE(fs.List(tree.path() + "\\top\\a", listing).ok());
  EXPECT_EQ(Sorted(listing.subfolders), (std::vector<std::string>{"out", "up"}));
  std::string out;
  WalkCounts counts;
  ASSERT_TRUE(WalkDirectory(tree.path() + "\\top", {}, fs, out, counts).ok());
  // top, a, and the folder the second junction leads out to; "up" leads back.
  EXPECT_EQ(counts.folders, 3u);
  EXPECT_EQ(out.find("<H3>Up</H3>"), std::string::npos);
  EXPECT_NE(out.find("<H3>Out</H3>"), std::string::npos);
  EXPECT_NE(out.find("y.txt"), std::string::npos);
  EXPECT_TRUE(counts.left_out.empty());
}

TEST(WindowsFileSystem, PathsLongerThanMaxPathAreListedReadAndWritten) {
  WindowsTempFolder tree;
  std::wstring relative = L"deep";
  for (int depth = 0; depth < 8; ++depth) relative += L"\\" + std::wstring(40, L'd');
  const std::string shortcut = tree.Write(relative + L"\\far.url", "URL=http://far.example/\r\n");
  const std::string folder = tree.path() + "\\" + Utf8(relative);
  ASSERT_GT(folder.size(), 300u);

  WindowsFileSystem fs;
  Listing listing;
  ASSERT_TRUE(fs.List(folder, listing).ok());
  EXPECT_EQ(listing.files, std::vector<std::string>{"far.url"});
  std::string got;
  ASSERT_TRUE(fs.ReadFile(
                    shortcut, [&](std::string_view chunk) { got.append(chunk); }, kWholeFile)
                  .ok());
  EXPECT_EQ(got, "URL=http://far.example/\r\n");
  FileDetails details;
  ASSERT_TRUE(fs.Examine(shortcut, details).ok());
  EXPECT_EQ(details.size, got.size());

  const std::string page = folder + "\\page.html";
  ASSERT_TRUE(fs.WriteFileAtomically(page, "deep page").ok());
  EXPECT_EQ(ReadWhole(page), "deep page");
  ASSERT_TRUE(fs.Remove(page).ok());
  EXPECT_EQ(AllEntries(folder), std::vector<std::string>{"far.url"});

  // The whole walk, down to the shortcut.
  std::string out;
  WalkCounts counts;
  ASSERT_TRUE(WalkDirectory(tree.path() + "\\deep", {}, fs, out, counts).ok());
  EXPECT_EQ(counts.folders, 9u);
  EXPECT_NE(out.find("<A HREF = \"http://far.example/\">far</a>"), std::string::npos);
  EXPECT_TRUE(counts.left_out.empty());
}

TEST(WindowsFileSystem, ThePageIsReplacedWhileABrowserHasItOpen) {
  WindowsTempFolder tree;
  const std::string page = tree.Write(L"page.html", "old page");
  // A reader that lets others delete and rename the file, as browsers open it.
  HANDLE reader = ::CreateFileW(Long(Wide(page)).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  WindowsFileSystem fs;
  const Status status = fs.WriteFileAtomically(page, "new page");
  char buffer[32];
  DWORD got = 0;
  ::ReadFile(reader, buffer, sizeof buffer, &got, nullptr);
  ::CloseHandle(reader);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(ReadWhole(page), "new page");
  EXPECT_EQ(std::string(buffer, got), "old page");  // the reader keeps what it opened
  EXPECT_EQ(AllEntries(tree.path()), std::vector<std::string>{"page.html"});
}

TEST(WindowsFileSystem, APageHeldOpenWithoutDeleteSharingStaysAsItWas) {
  WindowsTempFolder tree;
  const std::string page = tree.Write(L"page.html", "old page");
  HANDLE reader =
      ::CreateFileW(Long(Wide(page)).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  WindowsFileSystem fs;
  const Status status = fs.WriteFileAtomically(page, "new page");
  ::CloseHandle(reader);
  const std::string prefix = "Cannot write the file '" + page + "': ";
  EXPECT_EQ(status.message().substr(0, prefix.size()), prefix);
  EXPECT_GT(status.message().size(), prefix.size() + 1);
  EXPECT_EQ(ReadWhole(page), "old page");
  EXPECT_EQ(AllEntries(tree.path()), std::vector<std::string>{"page.html"});
}

TEST(WindowsFileSystem, AnUnfinishedOrRefusedWriteLeavesNothingBehind) {
  WindowsTempFolder tree;
  const std::string page = tree.Write(L"page.html", "previous page");
  WindowsFileSystem fs;
  {
    std::unique_ptr<AtomicFile> file;
    ASSERT_TRUE(fs.CreateFileAtomically(page, file).ok());
    ASSERT_TRUE(file->Append("half a pa").ok());
    EXPECT_EQ(AllEntries(tree.path()).size(), 2u);  // the page and the temporary file
  }                                                 // dropped without Commit
  EXPECT_EQ(ReadWhole(page), "previous page");

  const std::string folder = tree.MakeFolder(L"taken");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {folder, "Cannot write the file '" + folder + "': It is a folder."},
      {"NUL", "Cannot write the file 'NUL': It is not a regular file."},
      {tree.path() + "\\none\\p.html", "Cannot write the file '" + tree.path() +
                                           "\\none\\p.html': " + ReasonText(ERROR_PATH_NOT_FOUND) +
                                           "."},
  };
  for (const auto& c : cases) EXPECT_EQ(fs.WriteFileAtomically(c.path, "x").message(), c.message);
  EXPECT_EQ(AllEntries(tree.path()), (std::vector<std::string>{"page.html", "taken"}));
  EXPECT_EQ(AllEntries(folder), std::vector<std::string>{});
}

// What a killed build leaves: temporaries of the writer's own form, removed
// once they are old enough to be no running build's.
TEST(WindowsFileSystem, StaleTemporariesOfTheWritersFormAreRemovedOnceOld) {
  WindowsTempFolder tree;
  const auto age = [](const std::string& path, int hours) {
    HANDLE file = ::CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    ticks.QuadPart -= static_cast<ULONGLONG>(hours) * 3600 * 10000000;
    FILETIME then;
    then.dwLowDateTime = ticks.LowPart;
    then.dwHighDateTime = ticks.HighPart;
    EXPECT_TRUE(::SetFileTime(file, nullptr, nullptr, &then)) << path;
    ::CloseHandle(file);
  };
  const struct {
    const wchar_t* name;
    int hours;
    bool removed;
  } cases[] = {
      {L".page.html.0badf00d", 2, true},
      {L".page.html.0badf00d.old", 2, true},  // an old page moved aside on replacing it
      {L".page-3.html.12345678", 2, true},
      {L".page.html.1234abcd", 0, false},  // perhaps a build still running
      {L".page.html.ABCDEF12", 2, false},  // not the writer's form
      {L".page.html.0badf00", 2, false},
      {L".page.html.0badf00d.bak", 2, false},
      {L".other.html.0badf00d", 2, false},  // not a file asked about
  };
  for (const auto& c : cases) age(tree.Write(c.name, "half a page"), c.hours);
  age(tree.MakeFolder(L".page.html.deadbeef"), 2);

  WindowsFileSystem fs;
  const auto is_page = [](std::string_view name) {
    return name == "page.html" || name == "page-3.html";
  };
  ASSERT_TRUE(fs.RemoveStaleTemporaries(tree.path(), is_page, std::chrono::hours(1)).ok());
  const std::vector<std::string> left = AllEntries(tree.path());
  for (const auto& c : cases) {
    const std::string name = Utf8(c.name);
    EXPECT_EQ(std::count(left.begin(), left.end(), name), c.removed ? 0 : 1) << name;
  }
  EXPECT_EQ(std::count(left.begin(), left.end(), ".page.html.deadbeef"), 1);

  // The writer's own temporary has that form: with no age asked for, it goes.
  const auto is_third_page = [](std::string_view name) { return name == "page-3.html"; };
  std::unique_ptr<AtomicFile> file;
  ASSERT_TRUE(fs.CreateFileAtomically(tree.path() + "\\page-3.html", file).ok());
  ASSERT_TRUE(file->Append("half a page").ok());
  ASSERT_TRUE(file->Finish().ok());
  ASSERT_EQ(AllEntries(tree.path()).size(), left.size() + 1);
  ::Sleep(50);
  ASSERT_TRUE(fs.RemoveStaleTemporaries(tree.path(), is_third_page, std::chrono::seconds(0)).ok());
  EXPECT_EQ(AllEntries(tree.path()), left);
  EXPECT_FALSE(file->Commit().ok());
}

TEST(WindowsFileSystem, CtrlCRemovesTheUnfinishedPageAndEndsWithStatus130) {
  // The helper presses Ctrl-C on a console of its own, so that this test
  // program does not get it too.
  const std::string helper = testing::TestProgramFolder() + "\\unfinished_page.exe";
  for (const char* mode : {"cancel", "end"}) {
    SCOPED_TRACE(mode);
    WindowsTempFolder tree;
    const std::string page = tree.Write(L"page.html", "previous page");
    std::string output;
    EXPECT_EQ(testing::RunProgram(helper, {page, mode}, CREATE_NEW_CONSOLE, &output), 130)
        << output;
    EXPECT_EQ(ReadWhole(page), "previous page");
    EXPECT_EQ(AllEntries(tree.path()), std::vector<std::string>{"page.html"});
  }
}

TEST(WindowsFileSystem, StandardOutputTakesThePageAsBytesAndNamesAFailedWrite) {
  HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 1 << 16));
  ::SetStdHandle(STD_OUTPUT_HANDLE, write_end);
  const std::unique_ptr<AtomicFile> output = StandardOutputFile();
  const Status written = output->Append("<HTML>\r\n\xF0\x9F\x98\x80\n");
  const Status committed = output->Commit();
  char buffer[64];
  DWORD got = 0;
  ::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr);
  // Nobody reads any more, as when a pipe's reader has gone.
  ::CloseHandle(read_end);
  const Status broken = output->Append("more");
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  ::CloseHandle(write_end);

  EXPECT_TRUE(written.ok()) << written.message();
  EXPECT_TRUE(committed.ok());
  EXPECT_EQ(std::string(buffer, got), "<HTML>\r\n\xF0\x9F\x98\x80\n");  // no line ends added
  EXPECT_EQ(broken.message(),
            "Cannot write the page to standard output: " + ReasonText(ERROR_NO_DATA) + ".");
}

TEST(WindowsFileSystem, NamesBeyondTheBasicPlaneRoundTripIntoThePage) {
  WindowsTempFolder tree;
  // U+1F600, a surrogate pair in UTF-16.
  const std::string smile = "\xF0\x9F\x98\x80";
  tree.Write(L"Fav\\smile-\xD83D\xDE00.url", "URL=http://smile.example/\r\n");
  tree.Write(L"Fav\\grin-\xD83D\xDE00.txt", "grin");
  tree.Write(L"Fav\\\xD83D\xDE00 folder\\inner.txt");

  WindowsFileSystem fs;
  const std::string folder = tree.path() + "\\Fav";
  Listing listing;
  ASSERT_TRUE(fs.List(folder, listing).ok());
  EXPECT_EQ(Sorted(listing.files),
            (std::vector<std::string>{"grin-" + smile + ".txt", "smile-" + smile + ".url"}));
  EXPECT_EQ(listing.subfolders, std::vector<std::string>{smile + " folder"});
  std::string got;
  ASSERT_TRUE(fs.ReadFile(
                    JoinPath(folder, "grin-" + smile + ".txt"),
                    [&](std::string_view chunk) { got.append(chunk); }, kWholeFile)
                  .ok());
  EXPECT_EQ(got, "grin");

  Fields fields;
  fields.start_path = folder;
  fields.out_filename = tree.path() + "\\page.html";
  WalkCounts counts;
  ASSERT_TRUE(BuildPages(fields, std::tm{}, fs, counts, BuildControl{}).ok());
  const std::string page = ReadWhole(fields.out_filename);
  EXPECT_NE(page.find("<A HREF = \"http://smile.example/\">smile-&#128512;</a>"),
            std::string::npos);
  EXPECT_NE(page.find("<A HREF = \"grin-%F0%9F%98%80.txt\">grin-&#128512;.txt</a>"),
            std::string::npos);
  EXPECT_NE(page.find("&#128512; folder"), std::string::npos);
  EXPECT_EQ(counts.links, 3u);
  EXPECT_TRUE(counts.left_out.empty());
}

TEST(WindowsFileSystem, UnpairedSurrogatesSurviveTheTripThroughUtf8) {
  const std::wstring names[] = {
      L"plain", L"M\xFCll", L"\xD83D\xDE00", L"\xD800", L"a\xDC00z", L"\xDE00\xD83D", L"\xD83D",
  };
  for (const std::wstring& name : names) {
    const std::string utf8 = Utf8FromWide(name);
    std::wstring back;
    ASSERT_TRUE(WideFromUtf8(utf8, back));
    EXPECT_EQ(back, name) << utf8;
  }
  // A lone surrogate is kept as its three bytes; a pair is one character.
  EXPECT_EQ(Utf8FromWide(L"a\xDC00z"), "a\xED\xB0\x80z");
  EXPECT_EQ(Utf8FromWide(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
  // What is neither UTF-8 nor such a name is refused.
  for (const char* bad :
       {"\xFF", "a\xC0\x80", "\xED\xA0", "\xF4\x90\x80\x80", "\x80", "\xE0\x80\xAF"}) {
    std::wstring wide = L"untouched";
    EXPECT_FALSE(WideFromUtf8(bad, wide)) << bad;
    EXPECT_EQ(wide, L"untouched");
  }
}

TEST(WindowsFileSystem, AFileNamedWithAnUnpairedSurrogateCanBeReadByItsListedName) {
  WindowsTempFolder tree;
  const std::wstring name = L"lone-\xD800.url";
  HANDLE file = ::CreateFileW(Long(tree.wide_path() + L"\\" + name).c_str(), GENERIC_WRITE, 0,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (RunningUnderWine()) GTEST_SKIP() << "Wine cannot name a file with an unpaired surrogate";
    FAIL() << "cannot make the file: error " << ::GetLastError();
  }
  DWORD written = 0;
  ::WriteFile(file, "URL=http://lone/\r\n", 18, &written, nullptr);
  ::CloseHandle(file);
  WindowsFileSystem fs;
  Listing listing;
  ASSERT_TRUE(fs.List(tree.path(), listing).ok());
  ASSERT_EQ(listing.files, std::vector<std::string>{"lone-\xED\xA0\x80.url"});
  std::string got;
  ASSERT_TRUE(fs.ReadFile(
                    tree.path() + "\\" + listing.files[0],
                    [&](std::string_view chunk) { got.append(chunk); }, kWholeFile)
                  .ok());
  EXPECT_EQ(got, "URL=http://lone/\r\n");
}

// Wine takes paths past MAX_PATH without the "\\?\" form, so the deep tree
// above would pass there without it: the form itself is checked here.
TEST(WindowsFileSystem, PathsReachTheApiInTheirLongForm) {
  WindowsTempFolder tree;
  wchar_t saved[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(::SetCurrentDirectoryW(tree.wide_path().c_str()));
  const std::wstring here = tree.wide_path();
  const struct {
    std::string path;
    std::wstring api_path;
  } cases[] = {
      {"C:\\Users\\ann\\Favorites", L"\\\\?\\C:\\Users\\ann\\Favorites"},
      {"C:/Users/ann/../bob/x.url", L"\\\\?\\C:\\Users\\bob\\x.url"},
      {"C:\\", L"\\\\?\\C:\\"},
      {"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
      {"\\\\?\\C:\\kept as it is", L"\\\\?\\C:\\kept as it is"},
      {"sub\\a.txt", L"\\\\?\\" + here + L"\\sub\\a.txt"},
      {"M\xC3\xBCll", L"\\\\?\\" + here + L"\\M\xFCll"},
      {"NUL", L"\\\\.\\NUL"},
      // Names as a folder lists them are not changed; what a user may type is.
      {"C:\\x\\trailing. ", L"\\\\?\\C:\\x\\trailing. "},
      {"C:\\x\\con.txt", L"\\\\?\\C:\\x\\con.txt"},
      {"\\\\server\\share", L"\\\\?\\UNC\\server\\share"},
      {"C:\\x\\.\\y\\\\z", L"\\\\?\\C:\\x\\y\\z"},
  };
  std::vector<std::pair<DWORD, std::wstring>> got;
  for (const auto& c : cases) {
    std::wstring api_path;
    const DWORD error = LongPath(c.path, api_path);
    got.emplace_back(error, api_path);
  }
  std::wstring unused;
  const DWORD empty = LongPath("", unused);
  const DWORD not_utf8 = LongPath("bad-\xFF", unused);
  ::SetCurrentDirectoryW(saved);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(got[i].first, DWORD{ERROR_SUCCESS}) << cases[i].path;
    EXPECT_EQ(Utf8(got[i].second), Utf8(cases[i].api_path)) << cases[i].path;
  }
  EXPECT_EQ(empty, DWORD{ERROR_PATH_NOT_FOUND});
  EXPECT_EQ(not_utf8, DWORD{ERROR_NO_UNICODE_TRANSLATION});
}

TEST(WindowsFileSystem, NamesWin32WouldChangeAreReachedAsListed) {
  WindowsTempFolder tree;
  // Made through "\\?\", as another system or a share may have made them.
  const std::wstring names[] = {L"trailing dot.", L"trailing blank ", L"con.txt", L"aux"};
  for (const std::wstring& name : names) {
    HANDLE file =
        ::CreateFileW(Long(tree.wide_path()).append(L"\\").append(name).c_str(), GENERIC_WRITE, 0,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << Utf8(name) << ": error " << ::GetLastError();
    DWORD written = 0;
    const std::string contents = "in " + Utf8(name);
    ::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  WindowsFileSystem fs;
  Listing listing;
  ASSERT_TRUE(fs.List(tree.path(), listing).ok());
  ASSERT_EQ(Sorted(listing.files),
            (std::vector<std::string>{"aux", "con.txt", "trailing blank ", "trailing dot."}));
  for (const std::string& name : listing.files) {
    SCOPED_TRACE(name);
    std::string got;
    const Status read = fs.ReadFile(
        JoinPath(tree.path(), name), [&](std::string_view chunk) { got.append(chunk); },
        kWholeFile);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(got, "in " + name);
    FileDetails details;
    ASSERT_TRUE(fs.Examine(JoinPath(tree.path(), name), details).ok());
    EXPECT_FALSE(details.is_special);
    EXPECT_EQ(fs.AbsolutePath(JoinPath(tree.path(), name)), JoinPath(tree.path(), name));
  }
}

TEST(WindowsFileSystem, FailuresNameThePathAndTheSystemsReason) {
  WindowsTempFolder tree;
  const std::string file = tree.Write(L"plain.txt", "x");
  const std::string missing = tree.path() + "\\missing";
  const std::string read_only = tree.Write(L"read-only.txt", "x");
  SetAttributes(read_only, FILE_ATTRIBUTE_READONLY);
  WindowsFileSystem fs;
  Listing listing;
  FileDetails details;
  const auto read = [&](const std::string& path) {
    return fs
        .ReadFile(
            path, [](std::string_view) {}, kWholeFile)
        .message();
  };
  const struct {
    std::string got;
    std::string expected;
  } cases[] = {
      {fs.List(missing, listing).message(),
       "Cannot read the folder '" + missing + "': " + ReasonText(ERROR_FILE_NOT_FOUND) + "."},
      {fs.List(file, listing).message(),
       "Cannot read the folder '" + file + "': " + ReasonText(ERROR_DIRECTORY) + "."},
      {fs.List(missing + "\\deeper", listing).message(),
       "Cannot read the folder '" + missing + "\\deeper': " + ReasonText(ERROR_PATH_NOT_FOUND) +
           "."},
      {read(missing),
       "Cannot read the file '" + missing + "': " + ReasonText(ERROR_FILE_NOT_FOUND) + "."},
      {read(tree.path()), "Cannot read the file '" + tree.path() + "': It is a folder."},
      {read("NUL"), "Cannot read the file 'NUL': It is not a regular file."},
      {read("bad-\xFF.txt"),
       "Cannot read the file 'bad-\xFF.txt': " + ReasonText(ERROR_NO_UNICODE_TRANSLATION) + "."},
      {fs.Examine(missing, details).message(),
       "Cannot examine the file '" + missing + "': " + ReasonText(ERROR_FILE_NOT_FOUND) + "."},
      {fs.Remove(read_only).message(),
       "Cannot remove the file '" + read_only + "': " + ReasonText(ERROR_ACCESS_DENIED) + "."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  // A file that is not there is removed already.
  EXPECT_TRUE(fs.Remove(missing).ok());
  EXPECT_TRUE(fs.Remove(missing + "\\deeper").ok());
}

TEST(WindowsFileSystem, ExamineTellsFilesFoldersAndDevicesApartAndTheTime) {
  WindowsTempFolder tree;
  const std::string file = tree.Write(L"plain.txt", "abc");
  // 2001-09-09 01:46:40 UTC, 10^9 seconds after 1970, in 100 ns units since 1601.
  const std::uint64_t ticks = 116444736000000000ull + 10000000000000000ull;
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  HANDLE handle = ::CreateFileW(Long(Wide(file)).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_TRUE(::SetFileTime(handle, nullptr, nullptr, &time));
  ::CloseHandle(handle);

  WindowsFileSystem fs;
  FileDetails details;
  ASSERT_TRUE(fs.Examine(file, details).ok());
  EXPECT_FALSE(details.is_folder);
  EXPECT_FALSE(details.is_special);
  EXPECT_EQ(details.size, 3u);
  EXPECT_EQ(details.modified, std::int64_t{1000000000} * 1000000000);
  ASSERT_TRUE(fs.Examine(tree.path(), details).ok());
  EXPECT_TRUE(details.is_folder);
  EXPECT_FALSE(details.is_special);
  ASSERT_TRUE(fs.Examine("NUL", details).ok());
  EXPECT_FALSE(details.is_folder);
  EXPECT_TRUE(details.is_special);
}

TEST(WindowsFileSystem, ReadFileStreamsInPiecesUpToTheLimit) {
  WindowsTempFolder tree;
  std::string big(200000, 'x');
  big += "end";
  const std::string path = tree.Write(L"big.url", big);
  WindowsFileSystem fs;
  std::string got;
  std::size_t pieces = 0;
  const auto collect = [&](std::string_view chunk) {
    got.append(chunk);
    ++pieces;
  };
  ASSERT_TRUE(fs.ReadFile(path, collect, kWholeFile).ok());
  EXPECT_EQ(got, big);
  EXPECT_GT(pieces, 1u);
  got.clear();
  ASSERT_TRUE(fs.ReadFile(path, collect, 70000).ok());
  EXPECT_EQ(got, big.substr(0, 70000));
}

// The lock of a page set: one holder at a time; the file stays, hidden, and
// one left behind is taken again.
TEST(WindowsFileSystem, TryLockShutsOutAnotherHolderUntilLetGo) {
  WindowsTempFolder tree;
  const std::string path = tree.path() + "\\.page.html.sylvadex-lock";
  WindowsFileSystem fs;
  std::unique_ptr<FileLock> first, second;
  ASSERT_TRUE(fs.TryLock(path, first).ok());
  EXPECT_EQ(fs.TryLock(path, second).kind(), StatusKind::kInTheWay);
  first.reset();
  ASSERT_TRUE(fs.TryLock(path, second).ok());
  EXPECT_EQ(fs.TryLock(path, first).kind(), StatusKind::kInTheWay);
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST(WindowsFileSystem, RelativePathsAndDriveRoots) {
  WindowsTempFolder tree;
  tree.Write(L"sub\\a.txt");
  wchar_t saved[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(::SetCurrentDirectoryW(tree.wide_path().c_str()));
  WindowsFileSystem fs;
  const struct {
    std::string path;
    std::string absolute;
  } cases[] = {
      {"sub", tree.path() + "\\sub"},
      {".", tree.path()},
      {"sub/a.txt", tree.path() + "\\sub\\a.txt"},
      {tree.path() + "\\sub", tree.path() + "\\sub"},
      {tree.path().substr(0, 3), tree.path().substr(0, 3)},  // "C:\"
  };
  for (const auto& c : cases) EXPECT_EQ(fs.AbsolutePath(c.path), c.absolute) << c.path;
  Listing listing;
  const Status relative = fs.List("sub", listing);
  ::SetCurrentDirectoryW(saved);
  ASSERT_TRUE(relative.ok()) << relative.message();
  EXPECT_EQ(listing.files, std::vector<std::string>{"a.txt"});

  // The root of the temporary folder's drive, as a start folder would be.
  const std::string root = tree.path().substr(0, 3);
  ASSERT_EQ(root.substr(1), ":\\");
  ASSERT_TRUE(fs.List(root, listing).ok());
  const std::string first = tree.path().substr(3, tree.path().find('\\', 3) - 3);
  const auto same_name = [&](const std::string& name) {
    return ::CompareStringOrdinal(Wide(name).c_str(), -1, Wide(first).c_str(), -1, TRUE) ==
           CSTR_EQUAL;
  };
  EXPECT_TRUE(std::any_of(listing.subfolders.begin(), listing.subfolders.end(), same_name))
      << first;
}

}  // namespace
}  // namespace sylvadex
