#include "ui_win32/win32_main_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <span>
#include <thread>
#include <utility>

#include "os/windows/windows_text.h"
#include "ui_win32/win32_toolkit.h"
#include "window/controls.h"
#include "window/geometry.h"

namespace sylvadex {
namespace {

constexpr COLORREF kBackground = RGB(0xC0, 0xC0, 0xC0);
constexpr COLORREF kRuleColour = RGB(0x80, 0x80, 0x80);
constexpr DWORD kMainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kMainExStyle = WS_EX_CONTROLPARENT;
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMilliseconds = 100;
constexpr UINT kChooseFolderCommand = 0x7001;

// The DPI functions of Windows 10, looked up at run time so that the
// program still starts where they are missing (the system's DPI then).
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

template <typename Function>
Function User32Function(const char* name) {
  const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(user32, name)));
}

UINT WindowDpi(HWND window) {
  static const auto get_dpi = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
  if (get_dpi != nullptr && window != nullptr) {
    if (const UINT dpi = get_dpi(window); dpi != 0) return dpi;
  }
  const HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The outer size of a window whose client area is `width` by `height`.
SIZE OuterSize(int width, int height, DWORD style, DWORD ex_style, UINT dpi) {
  static const auto adjust = User32Function<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, width, height};
  if (adjust != nullptr) {
    adjust(&rect, style, FALSE, ex_style, dpi);
  } else {
    ::AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

HFONT MakeFont(const wchar_t* face, double points, bool bold, UINT dpi) {
  LOGFONTW font{};
  font.lfHeight = -static_cast<LONG>(std::lround(points * dpi / 72.0));
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  ::wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
  return ::CreateFontIndirectW(&font);
}

void SetText(HWND window, const std::string& text) {
  ::SetWindowTextW(window, WideText(text).c_str());
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  const int length = ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(length, 0)));
  return text;
}

void Place(HWND control, const PixelRect& place) {
  ::SetWindowPos(control, nullptr, place.left, place.top, place.width, place.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

bool IsPathField(sylvadex::Control id) {
  using sylvadex::Control;
  return id == Control::kBackgroundPic || id == Control::kBackgroundSound ||
         id == Control::kStartPath || id == Control::kOutFilename || id == Control::kBrowserPath;
}

// A check box's place cut short where a control to its right begins: a
// Win32 control paints its whole rectangle, and the table's check boxes
// reach under their neighbours ("Include "As of" line" under the box of
// "Use Tables", "Break into pages of" under Text1).
TwipsRect VisiblePlace(const ControlEntry& box) {
  TwipsRect place = box.place;
  for (const ControlEntry& other : MainControls()) {
    const TwipsRect& there = other.place;
    const bool rows_meet =
        there.top < place.top + place.height && place.top < there.top + there.height;
    if (&other != &box && rows_meet && there.left > place.left &&
        there.left < place.left + place.width) {
      place.width = there.left - place.left;
    }
  }
  return place;
}

}  // namespace

Win32MainWindow::Win32MainWindow(HINSTANCE instance, WindowServices services)
    : instance_(instance), commands_(std::move(services), *this) {
  background_ = ::CreateSolidBrush(kBackground);
  RegisterClasses();
  window_ =
      ::CreateWindowExW(kMainExStyle, kClassName, WideText(kMainCaption).c_str(), kMainStyle,
                        CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr, nullptr, instance_, this);
  dpi_ = WindowDpi(window_);
  CreateControls();
  CreateProgressWindow();
  Layout(dpi_);
  ::DragAcceptFiles(window_, TRUE);
  commands_.FillInitialFields();
}

Win32MainWindow::~Win32MainWindow() {
  if (put_ != nullptr) ::DestroyWindow(put_);
  if (status_ != nullptr) ::DestroyWindow(status_);
  if (window_ != nullptr) ::DestroyWindow(window_);
  for (HFONT font : {font_, status_font_, count_font_}) {
    if (font != nullptr) ::DeleteObject(font);
  }
  ::DeleteObject(background_);
}

template <LRESULT (Win32MainWindow::*Handler)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK Win32MainWindow::ProgressProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, w, l);
  return (self->*Handler)(window, message, w, l);
}

void Win32MainWindow::RegisterClasses() {
  const HICON icon = ::LoadIconW(instance_, MAKEINTRESOURCEW(1));
  WNDCLASSEXW main{};
  main.cbSize = sizeof(main);
  main.style = CS_DBLCLKS;
  main.lpfnWndProc = MainProc;
  main.hInstance = instance_;
  main.hIcon = icon;
  main.hIconSm = icon;
  main.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  main.hbrBackground = background_;
  main.lpszClassName = kClassName;
  ::RegisterClassExW(&main);

  WNDCLASSEXW status = main;
  status.lpfnWndProc = ProgressProc<&Win32MainWindow::OnStatusMessage>;
  status.lpszClassName = kStatusClassName;
  ::RegisterClassExW(&status);

  WNDCLASSEXW put = main;
  put.lpfnWndProc = ProgressProc<&Win32MainWindow::OnPutMessage>;
  put.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  put.lpszClassName = kPutClassName;
  ::RegisterClassExW(&put);
}

void Win32MainWindow::CreateControls() {
  for (const ControlEntry& entry : MainControls()) {
    const wchar_t* window_class = WC_STATICW;
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    DWORD ex_style = 0;
    std::wstring text = WideText(entry.caption);
    switch (entry.kind) {
      case ControlKind::kTextField:
      case ControlKind::kPasswordField:
        window_class = WC_EDITW;
        style |= WS_TABSTOP | ES_AUTOHSCROLL;
        if (entry.kind == ControlKind::kPasswordField) style |= ES_PASSWORD;
        ex_style = WS_EX_CLIENTEDGE;
        text = WideText(entry.initial_text);
        break;
      case ControlKind::kCheckBox:
        window_class = WC_BUTTONW;
        style |= WS_TABSTOP | BS_AUTOCHECKBOX;
        break;
      case ControlKind::kButton:
        window_class = WC_BUTTONW;
        style |= WS_TABSTOP | BS_PUSHBUTTON;
        break;
      case ControlKind::kLabel:
        style |= SS_RIGHT | SS_NOPREFIX | SS_CENTERIMAGE;
        break;
      case ControlKind::kLeftLabel:
        style |= SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE;
        break;
    }
    const HWND control = ::CreateWindowExW(
        ex_style, window_class, text.c_str(), style, 0, 0, 10, 10, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry.id)), instance_, nullptr);
    controls_[entry.id] = control;
    if (entry.kind == ControlKind::kCheckBox) {
      ::SendMessageW(control, BM_SETCHECK, entry.checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    if (entry.kind == ControlKind::kPasswordField) {
      ::SendMessageW(control, EM_SETPASSWORDCHAR, L'*', 0);
    }
    if (IsPathField(entry.id)) {
      ::SetWindowSubclass(control, FieldProc, static_cast<UINT_PTR>(entry.id),
                          reinterpret_cast<DWORD_PTR>(this));
      ::DragAcceptFiles(control, TRUE);
    }
  }
}

void Win32MainWindow::CreateProgressWindow() {
  status_ =
      ::CreateWindowExW(WS_EX_CONTROLPARENT, kStatusClassName, WideText(kMessageCaption).c_str(),
                        WS_POPUP | WS_BORDER, 0, 0, 10, 10, window_, nullptr, instance_, this);
  const auto child = [&](const wchar_t* window_class, const wchar_t* text, DWORD style, int id) {
    return ::CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10,
                             status_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_,
                             nullptr);
  };
  child(WC_STATICW, WideText(kStatusMessage).c_str(), SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX,
        kStatusMessageId);
  child(WC_STATICW, L"", SS_LEFT | SS_NOPREFIX, kStatusCountId);
  child(WC_BUTTONW, L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, kCancelId);
}

HWND Win32MainWindow::Control(sylvadex::Control id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

void Win32MainWindow::Layout(UINT dpi) {
  dpi_ = dpi;
  const TwipsToPixels pixels(dpi, dpi);
  if (font_ != nullptr) ::DeleteObject(font_);
  // The window's font at its DPI: a TrueType face, so it is drawn at the
  // new size rather than stretched.
  font_ = MakeFont(L"Microsoft Sans Serif", 8.25, true, dpi);
  for (const ControlEntry& entry : MainControls()) {
    const HWND control = Control(entry.id);
    Place(control,
          pixels.Rect(entry.kind == ControlKind::kCheckBox ? VisiblePlace(entry) : entry.place));
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  const SIZE outer = OuterSize(pixels.X(kMainClientWidth), pixels.Y(kMainClientHeight), kMainStyle,
                               kMainExStyle, dpi);
  ::SetWindowPos(window_, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  LayoutStatus(dpi);
  ::InvalidateRect(window_, nullptr, TRUE);
}

void Win32MainWindow::LayoutStatus(UINT dpi) {
  const TwipsToPixels pixels(dpi, dpi);
  for (HFONT font : {status_font_, count_font_}) {
    if (font != nullptr) ::DeleteObject(font);
  }
  status_font_ = MakeFont(L"Times New Roman", 20.25, true, dpi);
  // Where Times New Roman is missing, a wider face stands in: the message
  // is then made smaller until it fits its label rather than cut off.
  const std::wstring message = WideText(kStatusMessage);
  const int room = pixels.X(kStatusMessagePlace.width) - 2 * pixels.X(60);
  const HDC dc = ::GetDC(status_);
  const HGDIOBJ before = ::SelectObject(dc, status_font_);
  SIZE extent{};
  ::GetTextExtentPoint32W(dc, message.c_str(), static_cast<int>(message.size()), &extent);
  ::SelectObject(dc, before);
  ::ReleaseDC(status_, dc);
  if (extent.cx > room && extent.cx > 0) {
    ::DeleteObject(status_font_);
    status_font_ = MakeFont(L"Times New Roman", 20.25 * room / extent.cx, true, dpi);
  }
  count_font_ = MakeFont(L"Microsoft Sans Serif", 8.25, false, dpi);
  const PixelRect place = pixels.Rect(kStatusPlace);
  ::SetWindowPos(status_, nullptr, place.left, place.top, place.width, place.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  const struct {
    int id;
    TwipsRect place;
    HFONT font;
  } parts[] = {{kStatusMessageId, kStatusMessagePlace, status_font_},
               {kStatusCountId, kStatusCountPlace, count_font_},
               {kCancelId, kStatusCancelPlace, count_font_}};
  for (const auto& part : parts) {
    const HWND control = ::GetDlgItem(status_, part.id);
    Place(control, pixels.Rect(part.place));
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(part.font), TRUE);
  }
}

int Win32MainWindow::Run(const std::vector<std::string>& arguments) {
  commands_.StartUp(arguments);
  if (const auto status = commands_.exit_status()) return *status;
  ::SetFocus(Control(sylvadex::Control::kTitle));
  in_message_loop_ = true;
  MSG message;
  int status = 0;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) Dispatch(message);
  if (message.message == WM_QUIT) status = static_cast<int>(message.wParam);
  in_message_loop_ = false;
  return commands_.exit_status().value_or(status);
}

bool Win32MainWindow::Dispatch(MSG& message) {
  if (message.message == WM_KEYDOWN && message.wParam == VK_TAB && ::IsWindowVisible(window_) &&
      ::IsWindowEnabled(window_) && ::IsChild(window_, message.hwnd) &&
      !(::GetKeyState(VK_CONTROL) & 0x8000) && !(::GetKeyState(VK_MENU) & 0x8000)) {
    MoveFocus(message.hwnd, (::GetKeyState(VK_SHIFT) & 0x8000) != 0);
    return true;
  }
  for (HWND dialog : {put_, status_, window_}) {
    if (dialog != nullptr && ::IsWindowVisible(dialog) && ::IsDialogMessageW(dialog, &message)) {
      return true;
    }
  }
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
  return true;
}

// Tab and Shift+Tab follow the table's tab order rather than the order of
// the windows, which stays the table's stacking order.
void Win32MainWindow::MoveFocus(HWND from, bool backwards) {
  const std::span<const sylvadex::Control> order = MainTabOrder();
  const auto count = static_cast<int>(order.size());
  int at = -1;
  for (int i = 0; i < count; ++i) {
    if (Control(order[static_cast<std::size_t>(i)]) == from) at = i;
  }
  for (int step = 1; step <= count; ++step) {
    const int next =
        ((at < 0 ? (backwards ? count : -1) : at) + (backwards ? -step : step) + count * 2) % count;
    const HWND control = Control(order[static_cast<std::size_t>(next)]);
    if (!::IsWindowVisible(control) || !::IsWindowEnabled(control)) continue;
    ::SetFocus(control);
    // A field reached by the keyboard has its text selected, as in a dialog.
    if (::SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
      ::SendMessageW(control, EM_SETSEL, 0, -1);
    }
    return;
  }
}

void Win32MainWindow::Settle() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit_seen_ = true;
      quit_status_ = static_cast<int>(message.wParam);
      continue;
    }
    Dispatch(message);
  }
}

void Win32MainWindow::PumpUntil(HANDLE done) {
  for (;;) {
    const DWORD woke =
        ::MsgWaitForMultipleObjectsEx(1, &done, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0) break;
    Settle();
  }
  if (quit_seen_) {
    quit_seen_ = false;
    ::PostQuitMessage(quit_status_.value_or(0));
  }
}

Status Win32MainWindow::RunOffWindowThread(const std::function<Status()>& work,
                                           const std::string& failure_prefix) {
  Status result = Status::Ok();
  const HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread worker([&] {
    try {
      result = work();
    } catch (const std::exception& error) {
      result = Status::Failure(failure_prefix + error.what() + ".");
    }
    ::SetEvent(done);
  });
  PumpUntil(done);
  worker.join();
  ::CloseHandle(done);
  return result;
}

std::string Win32MainWindow::FieldValue(sylvadex::Control field) const {
  const HWND control = Control(field);
  if (control == nullptr) return "";
  return Utf8FromWide(TextOf(control));
}

void Win32MainWindow::SetFieldValue(sylvadex::Control field, std::string_view bytes) {
  const HWND control = Control(field);
  if (control == nullptr) return;
  const std::wstring text = WideText(bytes);
  // Writing back the text a field holds is no change of it.
  if (TextOf(control) != text) ::SetWindowTextW(control, text.c_str());
}

bool Win32MainWindow::Checked(sylvadex::Control box) const {
  const HWND control = Control(box);
  return control != nullptr && ::SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32MainWindow::SetChecked(sylvadex::Control box, bool checked) {
  if (const HWND control = Control(box)) {
    ::SendMessageW(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

void Win32MainWindow::ShowMain() {
  ::ShowWindow(window_, SW_SHOW);
  ::SetForegroundWindow(window_);
}

void Win32MainWindow::HideMain() { ::ShowWindow(window_, SW_HIDE); }

void Win32MainWindow::CenterMain() {
  RECT outer{};
  ::GetWindowRect(window_, &outer);
  const PixelRect screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  const PixelPoint at = CenterFormPoint(screen, outer.right - outer.left, outer.bottom - outer.top);
  ::SetWindowPos(window_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32MainWindow::SetBusy(bool busy) {
  busy_ += busy ? 1 : -1;
  ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(busy_ > 0 ? 32514 : 32512)));
}

BuildProgressState& Win32MainWindow::OpenBuildProgress(bool thumbnails, bool check_links) {
  build_state_.Start(thumbnails, check_links);
  const HWND cancel = ::GetDlgItem(status_, kCancelId);
  ::EnableWindow(cancel, TRUE);
  SetText(::GetDlgItem(status_, kStatusCountId), build_state_.Text());
  HideMain();
  ::ShowWindow(status_, SW_SHOWNOACTIVATE);
  ::UpdateWindow(status_);
  ::SetTimer(status_, kTickTimer, kTickMilliseconds, nullptr);
  Settle();
  return build_state_;
}

void Win32MainWindow::CloseBuildProgress() {
  ::KillTimer(status_, kTickTimer);
  ::ShowWindow(status_, SW_HIDE);
}

Status Win32MainWindow::RunWithPutProgress(const std::string& host, PutProgressState& state,
                                           const std::function<Status()>& work,
                                           const std::string& failure_prefix) {
  put_state_ = &state;
  const UINT dpi = dpi_;
  const auto scaled = [dpi](int pixels) { return ::MulDiv(pixels, static_cast<int>(dpi), 96); };
  const SIZE outer = OuterSize(scaled(340), scaled(100), WS_POPUP | WS_CAPTION, 0, dpi);
  // Over the middle of the main window, or of the screen while that is
  // hidden (a Put run by the switches at start-up).
  RECT over{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  if (::IsWindowVisible(window_)) ::GetWindowRect(window_, &over);
  const int left = (over.left + over.right - outer.cx) / 2;
  const int top = (over.top + over.bottom - outer.cy) / 2;
  put_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kPutClassName, WideText(kMessageCaption).c_str(),
                           WS_POPUP | WS_CAPTION, left, top, outer.cx, outer.cy, window_, nullptr,
                           instance_, this);
  const auto child = [&](const wchar_t* window_class, const std::string& text, DWORD style, int id,
                         int x, int y, int width, int height) {
    const HWND made =
        ::CreateWindowExW(0, window_class, WideText(text).c_str(), WS_CHILD | WS_VISIBLE | style,
                          scaled(x), scaled(y), scaled(width), scaled(height), put_,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    ::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(count_font_), FALSE);
    return made;
  };
  child(WC_STATICW, PublishingToText(host), SS_LEFT | SS_NOPREFIX, kPutHostId, 12, 10, 316, 20);
  child(WC_STATICW, state.Text(), SS_LEFT | SS_NOPREFIX, kPutSentId, 12, 34, 316, 20);
  child(WC_BUTTONW, "Cancel", WS_TABSTOP | BS_PUSHBUTTON, kCancelId, 248, 64, 80, 26);
  // Modal: no other command starts meanwhile, while the main window keeps
  // painting.
  const bool main_enabled = ::IsWindowEnabled(window_) != 0;
  ::EnableWindow(window_, FALSE);
  ::ShowWindow(put_, SW_SHOW);
  ::SetTimer(put_, kTickTimer, kTickMilliseconds, nullptr);

  const Status result = RunOffWindowThread(work, failure_prefix);

  ::KillTimer(put_, kTickTimer);
  if (main_enabled) ::EnableWindow(window_, TRUE);
  ::DestroyWindow(put_);
  put_ = nullptr;
  put_state_ = nullptr;
  return result;
}

void Win32MainWindow::Ended(int status) {
  if (status_ != nullptr) ::ShowWindow(status_, SW_HIDE);
  if (put_ != nullptr) ::ShowWindow(put_, SW_HIDE);
  HideMain();
  if (in_message_loop_) ::PostQuitMessage(status);
}

void Win32MainWindow::OnCommand(int id, int code) {
  using sylvadex::Control;
  const auto control = static_cast<Control>(id);
  if (code == EN_CHANGE) {
    if (control == Control::kOutFilename) commands_.UpdateRemoteName();
    return;
  }
  if (code != BN_CLICKED) return;
  if (control == Control::kGo) {
    commands_.Build();
  } else if (control == Control::kViewPage) {
    commands_.View();
  } else if (control == Control::kPut) {
    commands_.Put();
  } else if (control == Control::kReset) {
    commands_.Reset();
  } else if (control == Control::kExit) {
    commands_.Exit();
  } else if (const ControlEntry* entry = FindControl(control); entry && entry->browse_index >= 0) {
    commands_.Browse(entry->browse_index);
  }
}

void Win32MainWindow::PaintRules(HDC dc) const {
  const TwipsToPixels pixels(dpi_, dpi_);
  RECT client{};
  ::GetClientRect(window_, &client);
  const HBRUSH rule_brush = ::CreateSolidBrush(kRuleColour);
  for (const Rule& rule : kRules) {
    const int top = pixels.Y(rule.top);
    const int bottom = std::max(pixels.Y(rule.bottom) + 1, top + kRuleWidthPixels);
    const RECT band{0, top, client.right, bottom};
    ::FillRect(dc, &band, rule_brush);
  }
  ::DeleteObject(rule_brush);
}

void Win32MainWindow::ShowStartFolderMenu(HWND field, LPARAM where) {
  POINT at{static_cast<short>(LOWORD(where)), static_cast<short>(HIWORD(where))};
  if (where == -1) {  // from the keyboard: under the field
    RECT rect{};
    ::GetWindowRect(field, &rect);
    at = POINT{rect.left, rect.bottom};
  }
  DWORD start = 0;
  DWORD end = 0;
  ::SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
  const bool selected = start != end;
  const HMENU menu = ::CreatePopupMenu();
  ::AppendMenuW(menu, ::SendMessageW(field, EM_CANUNDO, 0, 0) ? MF_STRING : MF_GRAYED, WM_UNDO,
                L"&Undo");
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu, selected ? MF_STRING : MF_GRAYED, WM_CUT, L"Cu&t");
  ::AppendMenuW(menu, selected ? MF_STRING : MF_GRAYED, WM_COPY, L"&Copy");
  ::AppendMenuW(menu, MF_STRING, WM_PASTE, L"&Paste");
  ::AppendMenuW(menu, selected ? MF_STRING : MF_GRAYED, WM_CLEAR, L"&Delete");
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu, MF_STRING, EM_SETSEL, L"Select &All");
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu, MF_STRING, kChooseFolderCommand, WideText(kChooseFolderAction).c_str());
  const UINT chosen = static_cast<UINT>(
      ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr));
  ::DestroyMenu(menu);
  if (chosen == kChooseFolderCommand) {
    commands_.ChooseStartFolder();
  } else if (chosen == EM_SETSEL) {
    ::SendMessageW(field, EM_SETSEL, 0, -1);
  } else if (chosen != 0) {
    ::SendMessageW(field, chosen, 0, 0);
  }
}

// A file or folder dropped on a path field fills it; a folder dropped
// anywhere else on the window is the tree to convert.
void Win32MainWindow::DropOn(HWND target, HDROP drop) {
  const UINT length = ::DragQueryFileW(drop, 0, nullptr, 0);
  std::wstring name(length + 1, L'\0');
  ::DragQueryFileW(drop, 0, name.data(), length + 1);
  name.resize(length);
  ::DragFinish(drop);
  if (name.empty()) return;
  const std::string path = Utf8FromWide(name);
  if (target == window_) {
    if (commands_.IsFolder(path)) SetFieldValue(sylvadex::Control::kStartPath, path);
    return;
  }
  const auto id = static_cast<sylvadex::Control>(::GetDlgCtrlID(target));
  SetFieldValue(id, path);
}

LRESULT CALLBACK Win32MainWindow::MainProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    auto* self = static_cast<Win32MainWindow*>(create->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
  }
  auto* self = reinterpret_cast<Win32MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, w, l);
  return self->OnMessage(message, w, l);
}

LRESULT Win32MainWindow::OnMessage(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(w), HIWORD(w));
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      const auto dc = reinterpret_cast<HDC>(w);
      ::SetBkColor(dc, kBackground);
      ::SetTextColor(dc, RGB(0, 0, 0));
      return reinterpret_cast<LRESULT>(background_);
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = ::BeginPaint(window_, &paint);
      PaintRules(dc);
      ::EndPaint(window_, &paint);
      return 0;
    }
    case WM_DPICHANGED: {
      // Placed where the system suggests, then every control from twips at
      // the new DPI, with fonts made for it.
      const auto* suggested = reinterpret_cast<const RECT*>(l);
      ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      Layout(HIWORD(w));
      return 0;
    }
    case WM_DROPFILES:
      DropOn(window_, reinterpret_cast<HDROP>(w));
      return 0;
    case WM_SETCURSOR:
      if (busy_ > 0) {
        ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // IDC_WAIT
        return TRUE;
      }
      break;
    case WM_CLOSE:
      // The close box ends the program without saving the settings.
      commands_.Close();
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, w, l);
}

LRESULT Win32MainWindow::OnStatusMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_TIMER:
      SetText(::GetDlgItem(window, kStatusCountId), build_state_.Text());
      return 0;
    case WM_COMMAND:
      if (LOWORD(w) == kCancelId && HIWORD(w) == BN_CLICKED) {
        build_state_.Cancel();
        ::EnableWindow(::GetDlgItem(window, kCancelId), FALSE);
        SetText(::GetDlgItem(window, kStatusCountId), build_state_.Text());
      }
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      const auto dc = reinterpret_cast<HDC>(w);
      ::SetBkColor(dc, kBackground);
      ::SetTextColor(dc, RGB(0, 0, 0));
      return reinterpret_cast<LRESULT>(background_);
    }
    case WM_CLOSE:
      return 0;  // no close box: Cancel is the way out
    default:
      return ::DefWindowProcW(window, message, w, l);
  }
}

LRESULT Win32MainWindow::OnPutMessage(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_TIMER:
      if (put_state_ != nullptr) SetText(::GetDlgItem(window, kPutSentId), put_state_->Text());
      return 0;
    case WM_COMMAND:
      if (LOWORD(w) == kCancelId && HIWORD(w) == BN_CLICKED && put_state_ != nullptr) {
        put_state_->Cancel();
        ::EnableWindow(::GetDlgItem(window, kCancelId), FALSE);
        SetText(::GetDlgItem(window, kPutSentId), put_state_->Text());
      }
      return 0;
    case WM_CLOSE:
      return 0;  // no close box: Cancel is the way out
    default:
      return ::DefWindowProcW(window, message, w, l);
  }
}

LRESULT CALLBACK Win32MainWindow::FieldProc(HWND field, UINT message, WPARAM w, LPARAM l,
                                            UINT_PTR id, DWORD_PTR data) {
  (void)id;
  return reinterpret_cast<Win32MainWindow*>(data)->OnFieldMessage(field, message, w, l);
}

LRESULT Win32MainWindow::OnFieldMessage(HWND field, UINT message, WPARAM w, LPARAM l) {
  const bool start_path = field == Control(sylvadex::Control::kStartPath);
  switch (message) {
    case WM_DROPFILES:
      DropOn(field, reinterpret_cast<HDROP>(w));
      return 0;
    case WM_LBUTTONDBLCLK:
      if (!start_path) break;
      commands_.ChooseStartFolder();
      return 0;
    case WM_CONTEXTMENU:
      if (!start_path) break;
      ShowStartFolderMenu(field, l);
      return 0;
    default:
      break;
  }
  return ::DefSubclassProc(field, message, w, l);
}

}  // namespace sylvadex
