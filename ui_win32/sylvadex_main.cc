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
#include <string>
#include <vector>

#include "os/console.h"
#include "os/host.h"
#include "os/native_file_system.h"
#include "ui_win32/win32_main_window.h"
#include "ui_win32/win32_toolkit.h"
#include "window/terminal_messages.h"

namespace {

constexpr const char* kUsage =
    "Usage: sylvadex [-AUTOGO] [-AUTOPUT] [-AUTOEXIT]\n"
    "Opens the window that turns a directory tree into a web page.\n"
    "\n"
    "  -AUTOGO    build the page with the saved fields\n"
    "  -AUTOPUT   publish the page to the saved host\n"
    "  -AUTOEXIT  save the fields and end: status 0 when all went well, 1 when a\n"
    "             command failed; with it, messages are lines on standard error\n"
    "             instead of boxes\n"
    "  --help     show this and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Switches may come in any case. To build pages without a window, use sylvadex-cli.\n";

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<std::string> arguments = sylvadex::CommandLineArguments(argc, argv);
  if (!arguments.empty()) arguments.erase(arguments.begin());
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      std::cout << kUsage;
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
                                         // No thumbnailer in this build yet: the
                                         // table layout goes without thumbnails.
                                         .make_thumbnailer = nullptr,
                                     });
    messages.set_owner(window.handle());
    file_dialogs.set_owner(window.handle());
    status = window.Run(arguments);
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return status;
}
