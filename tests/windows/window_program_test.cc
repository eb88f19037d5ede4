// sylvadex.exe, the Win32 window, driven from outside as a person would:
// started with CreateProcessW in a program folder of its own, its controls
// found by their control IDs, fields filled with WM_SETTEXT and BM_SETCHECK,
// buttons pressed with BM_CLICK and its message boxes read and dismissed.
//
// With SYLVADEX_WINDOW_TEST_KEEP naming a folder, the build-and-exit case
// runs in that folder (which holds the tree "Favorites") and leaves its page
// and settings there, for tests/windows/same_window_test.sh to compare with
// the Linux program's.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/fields.h"
#include "os/native_file_system.h"
#include "settings/settings.h"
#include "tests/windows/windows_test_support.h"
#include "window/controls.h"
#include "window/geometry.h"

namespace sylvadex::testing {
namespace {

constexpr wchar_t kMainClass[] = L"SylvadexMainWindow";
constexpr wchar_t kStatusClass[] = L"SylvadexStatusWindow";
// The controls of frmStatus, as the window numbers them.
constexpr int kStatusMessageId = 2001;
constexpr int kStatusCountId = 2002;
constexpr int kCancelId = 2003;
constexpr auto kPatience = std::chrono::seconds(30);

// Polls `found` until it gives a window or time runs out.
HWND WaitFor(const std::function<HWND()>& found) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < until) {
    if (const HWND window = found()) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

// The visible top-level window of class `window_class` of process `pid`.
HWND TopWindowOf(DWORD pid, const wchar_t* window_class) {
  struct Search {
    DWORD pid;
    const wchar_t* window_class;
    HWND found;
  } search{pid, window_class, nullptr};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        wchar_t name[64] = {};
        ::GetClassNameW(window, name, 64);
        if (owner == s->pid && ::IsWindowVisible(window) && s->window_class == std::wstring(name)) {
          s->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string TextOf(HWND window) {
  wchar_t text[4096] = {};
  ::SendMessageW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
  return Utf8(text);
}

// The program folder of one run: sylvadex.exe copied into it, so that its
// settings are its own (a copy keeps them beside itself).
class ProgramFolder {
 public:
  explicit ProgramFolder(std::string kept = "") {
    path_ = kept.empty() ? temp_.MakeFolder(L"Prog") : kept;
    exe_ = path_ + "\\sylvadex.exe";
    const std::string built = TestProgramFolder() + "\\sylvadex.exe";
    EXPECT_TRUE(::CopyFileW(Wide(built).c_str(), Wide(exe_).c_str(), FALSE)) << built;
  }
  const std::string& path() const { return path_; }
  const std::string& exe() const { return exe_; }
  std::string File(const std::string& name) const { return path_ + "\\" + name; }

  // SYLDEX.DAT holding `fields`.
  void Save(const Fields& fields) const {
    NativeFileSystem fs;
    ASSERT_TRUE(SaveSettings(fs, SettingsPath(path_), fields).ok());
  }
  Fields Load() const {
    NativeFileSystem fs;
    Fields fields;
    EXPECT_TRUE(LoadSettings(fs, SettingsPath(path_), fields).ok());
    return fields;
  }

 private:
  WindowsTempFolder temp_;
  std::string path_;
  std::string exe_;
};

// One running sylvadex.exe and its window.
class RunningWindow {
 public:
  explicit RunningWindow(const ProgramFolder& folder) {
    std::wstring command_line = L"\"" + Wide(folder.exe()) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ =
        ::CreateProcessW(Wide(folder.exe()).c_str(), command_line.data(), nullptr, nullptr, FALSE,
                         0, nullptr, Wide(folder.path()).c_str(), &startup, &process_) != 0;
    EXPECT_TRUE(started_) << "error " << ::GetLastError();
    if (!started_) return;
    main_ = WaitFor([this] { return TopWindowOf(process_.dwProcessId, kMainClass); });
  }
  ~RunningWindow() {
    if (!started_) return;
    if (::WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
      ::TerminateProcess(process_.hProcess, 99);
      ::WaitForSingleObject(process_.hProcess, 5000);
    }
    ::CloseHandle(process_.hProcess);
    ::CloseHandle(process_.hThread);
  }
  RunningWindow(const RunningWindow&) = delete;
  RunningWindow& operator=(const RunningWindow&) = delete;

  HWND main() const { return main_; }
  DWORD pid() const { return process_.dwProcessId; }
  HWND Item(Control id) const { return ::GetDlgItem(main_, static_cast<int>(id)); }
  void SetText(Control id, const std::string& text) const {
    const std::wstring wide = Wide(text);
    ::SendMessageW(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }
  void SetCheck(Control id, bool checked) const {
    ::SendMessageW(Item(id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  // Pressed as a click: the command then runs inside the program's own
  // message loop, which the test does not wait on.
  void Press(Control id) const { ::PostMessageW(Item(id), BM_CLICK, 0, 0); }

  // The text of the next message box, which is then dismissed with OK;
  // "<no box>" when none comes.
  std::string DismissBox() const {
    const HWND box = WaitFor([this] { return TopWindowOf(process_.dwProcessId, L"#32770"); });
    if (box == nullptr) return "<no box>";
    EXPECT_EQ(TextOf(box), "Sylvadex");  // the caption
    const std::string text = TextOf(::GetDlgItem(box, 0xFFFF));
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    // Gone before the next step looks for another.
    WaitFor([box] { return ::IsWindow(box) ? nullptr : ::GetDesktopWindow(); });
    return text;
  }

  // The exit status once the program has ended; -1 when it does not.
  int ExitStatus() const {
    if (::WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0) return -1;
    DWORD status = 0;
    ::GetExitCodeProcess(process_.hProcess, &status);
    return static_cast<int>(status);
  }

  // The control that has the keyboard focus in the program.
  HWND Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    ::GetGUIThreadInfo(process_.dwThreadId, &info);
    return info.hwndFocus;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_{};
  HWND main_ = nullptr;
};

UINT WindowDpi(HWND window) {
  using Function = UINT(WINAPI*)(HWND);
  const auto get_dpi = reinterpret_cast<Function>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  const UINT dpi = get_dpi != nullptr ? get_dpi(window) : 0;
  return dpi != 0 ? dpi : 96;
}

std::string ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return Utf8(name);
}

TEST(WindowProgramTest, EveryControlOfTheTableIsThereWithItsIdCaptionAndPlace) {
  ProgramFolder folder;
  RunningWindow window(folder);
  ASSERT_NE(window.main(), nullptr) << "no window";
  EXPECT_EQ(TextOf(window.main()), kMainCaption);

  const TwipsToPixels pixels(WindowDpi(window.main()), WindowDpi(window.main()));
  RECT client{};
  ::GetClientRect(window.main(), &client);
  EXPECT_EQ(client.right, pixels.X(kMainClientWidth));
  EXPECT_EQ(client.bottom, pixels.Y(kMainClientHeight));
  const LONG_PTR style = ::GetWindowLongPtrW(window.main(), GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);  // the close box
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));

  for (const ControlEntry& entry : MainControls()) {
    SCOPED_TRACE(entry.name);
    const HWND control = window.Item(entry.id);
    ASSERT_NE(control, nullptr);
    const bool text_field =
        entry.kind == ControlKind::kTextField || entry.kind == ControlKind::kPasswordField;
    const bool is_button =
        entry.kind == ControlKind::kButton || entry.kind == ControlKind::kCheckBox;
    EXPECT_EQ(ClassOf(control), text_field ? "Edit" : is_button ? "Button" : "Static");
    if (!text_field) {
      EXPECT_EQ(TextOf(control), entry.caption);
    }
    RECT place{};
    ::GetWindowRect(control, &place);
    ::MapWindowPoints(HWND_DESKTOP, window.main(), reinterpret_cast<POINT*>(&place), 2);
    const PixelRect expected = pixels.Rect(entry.place);
    EXPECT_EQ(place.left, expected.left);
    EXPECT_EQ(place.top, expected.top);
    EXPECT_EQ(place.bottom - place.top, expected.height);
    // A check box is cut short where its neighbour begins.
    if (entry.kind == ControlKind::kCheckBox) {
      EXPECT_LE(place.right - place.left, expected.width);
      EXPECT_GT(place.right - place.left, expected.width / 2);
    } else {
      EXPECT_EQ(place.right - place.left, expected.width);
    }
  }
  EXPECT_TRUE(::GetWindowLongPtrW(window.Item(Control::kPassword), GWL_STYLE) & ES_PASSWORD);
  EXPECT_EQ(::SendMessageW(window.Item(Control::kAsOf), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(TextOf(window.Item(Control::kPicturesPerPage)), "10");

  // The close box ends the program without saving the settings.
  ::PostMessageW(window.main(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window.ExitStatus(), 0);
  EXPECT_EQ(::GetFileAttributesW(Wide(folder.File("SYLDEX.DAT")).c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(WindowProgramTest, TabVisitsTheControlsInTheTablesOrder) {
  ProgramFolder folder;
  RunningWindow window(folder);
  ASSERT_NE(window.main(), nullptr) << "no window";
  const std::span<const Control> order = MainTabOrder();
  ASSERT_EQ(WaitFor([&] {
              return window.Focus() == window.Item(order.front()) ? window.Focus() : nullptr;
            }),
            window.Item(order.front()));
  // Around once, and back to the start.
  for (std::size_t i = 1; i <= order.size(); ++i) {
    const HWND expected = window.Item(order[i % order.size()]);
    ::PostMessageW(window.Focus(), WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(WaitFor([&] { return window.Focus() == expected ? expected : nullptr; }), expected)
        << "step " << i << ": focus on ID " << ::GetDlgCtrlID(window.Focus());
  }
  ::PostMessageW(window.main(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window.ExitStatus(), 0);
}

// The tree every build case converts, made beside the program.
void MakeTree(const std::string& folder) {
  const std::wstring tree = Wide(folder) + L"\\Favorites";
  for (const wchar_t* sub : {L"", L"\\Café", L"\\Nested", L"\\Nested\\Deeper", L"\\日本語"}) {
    ::CreateDirectoryW((tree + sub).c_str(), nullptr);
  }
  for (const wchar_t* file : {L"\\notes.txt", L"\\a&b <c>.txt", L"\\Café\\photo.gif",
                              L"\\Nested\\Deeper\\deep.txt", L"\\日本語\\ファイル.txt"}) {
    const HANDLE handle = ::CreateFileW((tree + file).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    ::WriteFile(handle, "text", 4, &written, nullptr);
    ::CloseHandle(handle);
  }
}

TEST(WindowProgramTest, BuildFromTheFieldsShowsTheResultAndExitSavesThem) {
  const char* kept = std::getenv("SYLVADEX_WINDOW_TEST_KEEP");
  ProgramFolder folder(kept != nullptr ? kept : "");
  if (kept == nullptr) MakeTree(folder.path());
  RunningWindow window(folder);
  ASSERT_NE(window.main(), nullptr) << "no window";

  // Names relative to the work folder (the program folder of a copy), so
  // that the same settings file serves the Linux program in its own folder.
  window.SetText(Control::kTitle, "Pages of both systems: Café");
  window.SetText(Control::kBackgroundPic, "");
  window.SetText(Control::kBackgroundSound, "");
  window.SetText(Control::kStartPath, "Favorites");
  window.SetText(Control::kExclude, "nested");
  window.SetText(Control::kOutFilename, "page.html");
  window.SetCheck(Control::kAsOf, false);
  window.SetCheck(Control::kLocal, false);
  window.SetText(Control::kHost, "ftp.example.org");
  window.SetText(Control::kUsername, "pat");
  window.SetText(Control::kPassword, "never saved");
  EXPECT_EQ(TextOf(window.Item(Control::kFtpOutputTo)), "page.html");  // followed the output

  window.Press(Control::kGo);
  const std::string result = window.DismissBox();
  EXPECT_EQ(result.rfind("Web Page built successfully.\r\nWritten to ", 0), 0u) << result;
  EXPECT_NE(result.find("page.html"), std::string::npos) << result;
  const std::string page = ReadWhole(folder.File("page.html"));
  EXPECT_NE(page.find("Pages of both systems: Caf"), std::string::npos);
  EXPECT_NE(page.find("notes.txt"), std::string::npos);
  EXPECT_EQ(page.find("deep.txt"), std::string::npos);  // "nested" was excluded
  // The window is back once the box is gone.
  EXPECT_EQ(WaitFor([&] { return ::IsWindowVisible(window.main()) ? window.main() : nullptr; }),
            window.main());

  window.Press(Control::kExit);
  EXPECT_EQ(window.ExitStatus(), 0);
  const Fields saved = folder.Load();
  EXPECT_EQ(saved.title, "Pages of both systems: Café");
  EXPECT_EQ(saved.start_path, "Favorites");
  EXPECT_EQ(saved.exclude, "nested");
  const std::string options = ReadWhole(folder.File("SYLDEX.OPT"));
  EXPECT_NE(options.find("ftp.example.org"), std::string::npos);
  EXPECT_EQ(options.find("never saved"), std::string::npos);
}

TEST(WindowProgramTest, ResetPutsTheDefaultsBack) {
  ProgramFolder folder;
  RunningWindow window(folder);
  ASSERT_NE(window.main(), nullptr) << "no window";
  window.SetText(Control::kTitle, "Mine");
  window.SetText(Control::kOutFilename, "mine.html");
  window.SetText(Control::kHost, "ftp.example.org");
  window.SetCheck(Control::kAsOf, false);
  window.Press(Control::kReset);
  EXPECT_TRUE(WaitFor([&] {
    return TextOf(window.Item(Control::kTitle)) == "My Favorites" ? window.main() : nullptr;
  }));
  EXPECT_EQ(TextOf(window.Item(Control::kOutFilename)), "favorites.html");
  EXPECT_EQ(TextOf(window.Item(Control::kFtpOutputTo)), "favorites.html");
  EXPECT_EQ(TextOf(window.Item(Control::kHost)), "ftp.example.org");  // publishing stays
  EXPECT_EQ(::SendMessageW(window.Item(Control::kAsOf), BM_GETCHECK, 0, 0), BST_CHECKED);
  ::PostMessageW(window.main(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window.ExitStatus(), 0);
}

// While Build runs, the main window makes way for frmStatus, whose count
// goes up and whose Cancel stops the build: nothing is written, and the
// message says so.
TEST(WindowProgramTest, TheProgressWindowCountsAndCancelStopsTheBuild) {
  ProgramFolder folder;
  // Enough folders that the walk is still going when Cancel is pressed.
  const std::wstring tree = Wide(folder.path()) + L"\\Big";
  ::CreateDirectoryW(tree.c_str(), nullptr);
  for (int group = 0; group < 40; ++group) {
    const std::wstring branch = tree + L"\\g" + std::to_wstring(group);
    ::CreateDirectoryW(branch.c_str(), nullptr);
    for (int leaf = 0; leaf < 50; ++leaf) {
      ::CreateDirectoryW((branch + L"\\f" + std::to_wstring(leaf)).c_str(), nullptr);
    }
  }
  RunningWindow window(folder);
  ASSERT_NE(window.main(), nullptr) << "no window";
  window.SetText(Control::kStartPath, folder.path() + "\\Big");
  window.SetText(Control::kOutFilename, "big.html");
  window.Press(Control::kGo);

  const HWND status = WaitFor([&] { return TopWindowOf(window.pid(), kStatusClass); });
  ASSERT_NE(status, nullptr) << "no progress window";
  EXPECT_FALSE(::IsWindowVisible(window.main()));
  EXPECT_EQ(TextOf(::GetDlgItem(status, kStatusMessageId)), kStatusMessage);
  // The count is "N folders", N going up.
  const HWND count = ::GetDlgItem(status, kStatusCountId);
  EXPECT_TRUE(WaitFor([&] {
    const std::string text = TextOf(count);
    return text.find(" folders") != std::string::npos && text != "0 folders" ? count : nullptr;
  })) << TextOf(count);
  ::PostMessageW(::GetDlgItem(status, kCancelId), BM_CLICK, 0, 0);

  EXPECT_EQ(window.DismissBox(), "The build was cancelled.");
  EXPECT_EQ(::GetFileAttributesW(Wide(folder.File("big.html")).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(WaitFor([&] { return ::IsWindowVisible(window.main()) ? window.main() : nullptr; }),
            window.main());
  EXPECT_FALSE(::IsWindowVisible(status));
  ::PostMessageW(window.main(), WM_CLOSE, 0, 0);
  EXPECT_EQ(window.ExitStatus(), 0);
}

// Unattended runs end by themselves, with no box (a box would keep the
// program waiting past RunProgram's time), and say what happened on
// standard error.
TEST(WindowProgramTest, UnattendedSwitchesEndWithTheirStatusAndShowNoBox) {
  struct Case {
    std::vector<std::string> switches;
    bool tree_there;
    int status;
    std::string output_part;
  };
  const Case cases[] = {
      {{"-AUTOGO", "-AUTOEXIT"}, true, 0, "sylvadex: Web Page built successfully. Written to "},
      {{"-autogo", "-AutoExit"}, true, 0, "sylvadex: Web Page built successfully."},
      {{"-AUTOGO -AUTOEXIT"}, true, 0, "sylvadex: Web Page built successfully."},
      {{"-AUTOGO", "-AUTOEXIT"}, false, 1, "Favorites"},
      {{"-AUTOEXIT"}, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches.front() + (c.tree_there ? " with the tree" : " without it"));
    ProgramFolder folder;
    if (c.tree_there) MakeTree(folder.path());
    Fields fields;
    fields.title = "Unattended";
    fields.start_path = folder.path() + "\\Favorites";
    fields.out_filename = "unattended.html";
    fields.as_of = false;
    folder.Save(fields);
    std::string output;
    EXPECT_EQ(RunProgram(folder.exe(), c.switches, 0, &output), c.status) << output;
    EXPECT_NE(output.find(c.output_part), std::string::npos) << output;
    const bool built = ::GetFileAttributesW(Wide(folder.File("unattended.html")).c_str()) !=
                       INVALID_FILE_ATTRIBUTES;
    EXPECT_EQ(built, c.tree_there && c.status == 0);
    EXPECT_EQ(folder.Load().title, "Unattended");  // saved again by -AUTOEXIT
  }
}

}  // namespace
}  // namespace sylvadex::testing
