// The Put command (cmdPut) and the "-AUTOPUT" switch.

#include "ui/main_window.h"

namespace sylvadex {

// Publishes the page named in txtOutFilename to the server in txtHost. No
// publisher is linked into this build yet, so nothing is sent and the
// command reports that it did not publish.
bool MainWindow::Put() { return false; }

// "-AUTOPUT" at start-up. When "-AUTOGO" ran first and its build failed, the
// old page on disk is not published.
bool MainWindow::AutoPut() {
  if (startup_build_failed_) return false;
  return Put();
}

}  // namespace sylvadex
