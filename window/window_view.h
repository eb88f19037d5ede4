#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/status.h"
#include "window/controls.h"
#include "window/progress_text.h"

namespace sylvadex {

// What the commands (window/commands.h) need from a toolkit's window: the
// controls' values, showing and hiding, and the two progress windows. Qt's
// MainWindow and the Win32 window each implement it; the commands hold the
// flow, so both windows behave alike.
class WindowView {
 public:
  virtual ~WindowView() = default;

  // A text field's value as bytes (its FieldKind in the controls' table
  // says how edited text becomes bytes), and putting bytes into it.
  virtual std::string FieldValue(Control field) const = 0;
  virtual void SetFieldValue(Control field, std::string_view bytes) = 0;
  virtual bool Checked(Control box) const = 0;
  virtual void SetChecked(Control box, bool checked) = 0;

  virtual void ShowMain() = 0;
  virtual void HideMain() = 0;
  // Places the main window by CenterFormPoint on the primary screen.
  virtual void CenterMain() = 0;
  // Lets the window events waiting run (painting among them).
  virtual void Settle() = 0;
  // The hourglass pointer, on or off.
  virtual void SetBusy(bool busy) = 0;

  // frmStatus: readies its state for a build (BuildProgressState::Start),
  // hides the main window, shows the progress window and returns the state
  // the build reports to; CloseBuildProgress hides it again.
  virtual BuildProgressState& OpenBuildProgress(bool thumbnails, bool check_links) = 0;
  virtual void CloseBuildProgress() = 0;

  // Runs `work` on a thread of its own while the window thread keeps the
  // windows painting, and returns what `work` returned. An exception thrown
  // by `work` becomes a failure whose message is `failure_prefix`, the
  // exception's text and ".".
  virtual Status RunOffWindowThread(const std::function<Status()>& work,
                                    const std::string& failure_prefix) = 0;

  // As RunOffWindowThread, behind frmPutProgress for a publish to `host`,
  // which shows `state`'s text and whose Cancel button cancels `state`.
  virtual Status RunWithPutProgress(const std::string& host, PutProgressState& state,
                                    const std::function<Status()>& work,
                                    const std::string& failure_prefix) = 0;

  // The program ends with `status`: every window goes, and the toolkit's
  // event loop ends when it runs (before it does, the caller reads the
  // commands' exit_status()).
  virtual void Ended(int status) = 0;
};

// The hourglass for as long as it lives.
class BusyPointer {
 public:
  explicit BusyPointer(WindowView& view) : view_(view) { view_.SetBusy(true); }
  ~BusyPointer() { view_.SetBusy(false); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

 private:
  WindowView& view_;
};

}  // namespace sylvadex
