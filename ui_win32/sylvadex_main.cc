// Where things live: README.md, Architecture.
//
// sylvadex.exe: the windowed program on Windows.
//
// Switches, anywhere on the command line and in any case: -AUTOGO builds the
// page, -AUTOPUT publishes it, -AUTOEXIT saves the settings and ends with
// status 0 when every command the switches ran succeeded, 1 otherwise.
// With -AUTOEXIT no one is expected to watch: the messages are lines on
// standard error instead of boxes that wait for OK.

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "os/console.h"
#include "os/host.h"
#include "os/native_file_system.h"
#include "thumbnails/system_thumbnailer.h"
#include "ui_win32/win32_main_window.h"
#include "ui_win32/win32_toolkit.h"
#include "window/switches.h"
#include "window/terminal_messages.h"

namespace {

// The WIC maker, which needs nothing loaded, so it is always there.
std::unique_ptr<sylvadex::Thumbnailer> MakeThumbnailer(const std::string& folder, int size) {
  std::unique_ptr<sylvadex::Thumbnailer> made;
  if (!sylvadex::MakeSystemThumbnailer(folder, size, made).ok()) return nullptr;
  return made;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<std::string> arguments = sylvadex::CommandLineArguments(argc, argv);
  if (!arguments.empty()) arguments.erase(arguments.begin());
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      std::cout << sylvadex::kWindowUsage;
      return 0;
    }
    if (argument == "--version") {
      std::cout << "sylvadex " << SYLVADEX_VERSION << "\n";
      return 0;
    }
  }
  // Ended while a page or the settings file is being written, the program
  // leaves no temporary file behind.
  sylvadex::RemoveUnfinishedFilesOnSignal();
  // The file dialogs are COM objects of the window thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);

  sylvadex::NativeFileSystem file_system;
  sylvadex::Win32MessageBoxes messages;
  sylvadex::TerminalMessages unattended_messages(std::cerr);
  sylvadex::Win32FileDialogs file_dialogs;
  sylvadex::Win32Beeper beeper;
  sylvadex::Win32Launcher launcher;
  int status = 0;
  {
    sylvadex::Win32MainWindow window(::GetModuleHandleW(nullptr),
                                     sylvadex::WindowServices{
                                         .folders = sylvadex::FindProgramFolders(),
                                         .default_places = sylvadex::HostDefaultPlaces(),
                                         .file_system = file_system,
                                         .messages = messages,
                                         .unattended_messages = unattended_messages,
                                         .file_dialogs = file_dialogs,
                                         .beeper = beeper,
                                         .launcher = launcher,
                                         .now = sylvadex::LocalNow,
                                         // The table layout's thumbnails, made
                                         // with WIC as sylvadex-cli.exe makes them.
                                         .make_thumbnailer = MakeThumbnailer,
                                     });
    messages.set_owner(window.handle());
    file_dialogs.set_owner(window.handle());
    status = window.Run(arguments);
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return status;
}
