// A helper for the Ctrl-C tests: starts writing the page named by its first
// argument, then presses Ctrl-C on its own console. With "cancel" as the
// second argument the build's cancel flag is handed over and the helper
// stops as a build would, ending with 128 plus CancellingSignal(); otherwise
// the console handler ends it. Status 99 means Ctrl-C had no effect.

#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "os/windows/windows_file_system.h"

int main(int argc, char** argv) {
  if (argc != 3) return 98;
  const bool cancelling = std::strcmp(argv[2], "cancel") == 0;
  static std::atomic<bool> cancel{false};
  sylvadex::RemoveUnfinishedFilesOnSignal(cancelling ? &cancel : nullptr);
  sylvadex::WindowsFileSystem fs;
  std::unique_ptr<sylvadex::AtomicFile> file;
  if (!fs.CreateFileAtomically(argv[1], file).ok() || !file->Append("half a pa").ok()) return 97;
  // Ctrl-C goes to every process of the console; this one has it alone.
  ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  for (int waited = 0; waited < 10000; waited += 10) {
    if (cancel.load()) {
      file.reset();  // the build cleans up after itself
      return 128 + sylvadex::CancellingSignal();
    }
    ::Sleep(10);
  }
  return 99;
}
