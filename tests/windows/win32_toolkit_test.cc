// The Win32 toolkit services: message text and command-line quoting, and
// the password dialog answered from another thread as a person would.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ui_win32/win32_toolkit.h"

namespace sylvadex {
namespace {

TEST(Win32ToolkitTest, MessageLinesBecomeCarriageReturnLineFeeds) {
  struct Case {
    const char* text;
    const wchar_t* shown;
  };
  const Case cases[] = {
      {"one\rtwo", L"one\r\ntwo"},
      {"one\r\rtwo", L"one\r\n\r\ntwo"},
      {"one\r\ntwo\nthree", L"one\r\ntwo\r\nthree"},
      {"Caf\xC3\xA9", L"Caf\u00E9"},
      {"bad \xFF byte", L"bad \uFFFD byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(BoxText(c.text), c.shown) << c.text;
}

TEST(Win32ToolkitTest, ArgumentsAreQuotedAsTheRuntimeSplitsThem) {
  struct Case {
    const wchar_t* argument;
    const wchar_t* quoted;
  };
  const Case cases[] = {
      {L"C:\\pages\\a.html", L"C:\\pages\\a.html"},
      {L"", L"\"\""},
      {L"C:\\My Pages\\a.html", L"\"C:\\My Pages\\a.html\""},
      {L"C:\\My Pages\\", L"\"C:\\My Pages\\\\\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\\\"b c", L"\"a\\\\\\\"b c\""},
  };
  for (const Case& c : cases) {
    const std::wstring quoted = QuotedArgument(c.argument);
    EXPECT_EQ(quoted, c.quoted);
    // Read back as a program's second argument, it is what was given.
    int count = 0;
    wchar_t** read = ::CommandLineToArgvW((L"program.exe " + quoted).c_str(), &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::wstring(read[1]), c.argument);
    ::LocalFree(read);
  }
}

// Finds this process's dialog, types into its password field and presses
// `button`; returns whether the field hid what was typed.
void AnswerPasswordDialog(const wchar_t* typed, int button, std::atomic<bool>* hidden) {
  HWND dialog = nullptr;
  for (int tries = 0; tries < 600 && dialog == nullptr; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    HWND candidate = ::FindWindowW(L"#32770", L"Sylvadex");
    DWORD pid = 0;
    ::GetWindowThreadProcessId(candidate, &pid);
    if (candidate != nullptr && pid == ::GetCurrentProcessId()) dialog = candidate;
  }
  if (dialog == nullptr) return;
  const HWND field = ::GetDlgItem(dialog, 101);
  *hidden = (::GetWindowLongPtrW(field, GWL_STYLE) & ES_PASSWORD) != 0 &&
            ::SendMessageW(field, EM_GETPASSWORDCHAR, 0, 0) == L'*';
  ::SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed));
  ::PostMessageW(dialog, WM_COMMAND, button, 0);
}

TEST(Win32ToolkitTest, ThePasswordDialogHidesWhatIsTypedAndReturnsItOnOk) {
  struct Case {
    int button;
    bool given;
  };
  for (const Case c : {Case{IDOK, true}, Case{IDCANCEL, false}}) {
    SCOPED_TRACE(c.button == IDOK ? "OK" : "Cancel");
    Win32MessageBoxes boxes;
    std::atomic<bool> hidden{false};
    std::thread person(AnswerPasswordDialog, L"s\u00E9cret 1", c.button, &hidden);
    std::string password = "unchanged";
    EXPECT_EQ(boxes.AskPassword("Password for 'pat' on 'ftp.example.org':", &password), c.given);
    person.join();
    EXPECT_TRUE(hidden);
    EXPECT_EQ(password, c.given ? "s\xC3\xA9"
                                  "cret 1"
                                : "unchanged");
  }
}

}  // namespace
}  // namespace sylvadex
