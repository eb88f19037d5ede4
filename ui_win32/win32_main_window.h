#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "window/commands.h"
#include "window/window_view.h"

namespace sylvadex {

// frmMain on the Windows API: one child window per row of the controls'
// table (window/controls.h), each with its control ID, placed from twips at
// the window's DPI and placed again when the DPI changes (WM_DPICHANGED).
// frmStatus and frmPutProgress are its two progress windows. The commands
// are window/commands.h's; this class only shows them.
class Win32MainWindow final : public WindowView {
 public:
  // The window class names a test finds the windows by.
  static constexpr const wchar_t* kClassName = L"SylvadexMainWindow";
  static constexpr const wchar_t* kStatusClassName = L"SylvadexStatusWindow";
  static constexpr const wchar_t* kPutClassName = L"SylvadexPutProgressWindow";
  // Control IDs inside the progress windows.
  static constexpr int kStatusMessageId = 2001;
  static constexpr int kStatusCountId = 2002;
  static constexpr int kCancelId = 2003;
  static constexpr int kPutHostId = 2011;
  static constexpr int kPutSentId = 2012;

  Win32MainWindow(HINSTANCE instance, WindowServices services);
  ~Win32MainWindow() override;
  Win32MainWindow(const Win32MainWindow&) = delete;
  Win32MainWindow& operator=(const Win32MainWindow&) = delete;

  HWND handle() const { return window_; }
  WindowCommands& commands() { return commands_; }

  // Start-up, then the message loop until the program ends; returns the
  // process's exit status.
  int Run(const std::vector<std::string>& arguments);

  // WindowView.
  std::string FieldValue(Control field) const override;
  void SetFieldValue(Control field, std::string_view bytes) override;
  bool Checked(Control box) const override;
  void SetChecked(Control box, bool checked) override;
  void ShowMain() override;
  void HideMain() override;
  void CenterMain() override;
  void Settle() override;
  void SetBusy(bool busy) override;
  BuildProgressState& OpenBuildProgress(bool thumbnails, bool check_links) override;
  void CloseBuildProgress() override;
  Status RunOffWindowThread(const std::function<Status()>& work,
                            const std::string& failure_prefix) override;
  Status RunWithPutProgress(const std::string& host, PutProgressState& state,
                            const std::function<Status()>& work,
                            const std::string& failure_prefix) override;
  void Ended(int status) override;

 private:
  static LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK StatusProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK PutProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK FieldProc(HWND field, UINT message, WPARAM w, LPARAM l, UINT_PTR id,
                                    DWORD_PTR data);
  LRESULT OnMessage(UINT message, WPARAM w, LPARAM l);
  LRESULT OnStatusMessage(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT OnPutMessage(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT OnFieldMessage(HWND field, UINT message, WPARAM w, LPARAM l);

  void RegisterClasses();
  void CreateControls();
  void CreateProgressWindow();
  // Places every control and sizes the window for `dpi`, with fonts made
  // for it.
  void Layout(UINT dpi);
  void LayoutStatus(UINT dpi);
  void OnCommand(int id, int code);
  void PaintRules(HDC dc) const;
  void ShowStartFolderMenu(HWND field, LPARAM where);
  void DropOn(HWND target, HDROP drop);
  HWND Control(sylvadex::Control id) const;
  // Runs the messages of every window until `done` is signalled; the quit
  // message, if one comes meanwhile, is posted again afterwards.
  void PumpUntil(HANDLE done);
  bool Dispatch(MSG& message);
  void MoveFocus(HWND from, bool backwards);

  HINSTANCE instance_;
  WindowCommands commands_;
  HWND window_ = nullptr;
  HWND status_ = nullptr;
  HWND put_ = nullptr;
  std::map<sylvadex::Control, HWND> controls_;
  UINT dpi_ = 96;
  HFONT font_ = nullptr;         // the window's: MS Sans Serif 8.25 pt bold
  HFONT status_font_ = nullptr;  // frmStatus's message: Times New Roman 20.25 pt bold
  HFONT count_font_ = nullptr;   // the count: 8.25 pt
  HBRUSH background_ = nullptr;  // #C0C0C0
  BuildProgressState build_state_;
  PutProgressState* put_state_ = nullptr;
  int busy_ = 0;
  bool in_message_loop_ = false;
  bool quit_seen_ = false;
  std::optional<int> quit_status_;
};

}  // namespace sylvadex
