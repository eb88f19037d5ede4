// Where things live: README.md, Architecture.
//
// sylvadex: the windowed program.
//
// Switches, anywhere on the command line and in any case: -AUTOGO builds the
// page, -AUTOPUT publishes it, -AUTOEXIT saves the settings and ends with
// status 0 when every command the switches ran succeeded, 1 otherwise, and,
// as sylvadex-cli --fail-on-dead, 4 when they all did but the build's link
// check (CheckLinks in SYLDEX.OPT) found a dead link.
// With -AUTOEXIT no one is expected to watch: the messages are lines on
// standard error instead of boxes that wait for OK.

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "os/host.h"
#include "os/posix/posix_file_system.h"
#include "ui/qt_toolkit.h"
#include "window/terminal_messages.h"
#include "thumbnails/vips_thumbnailer.h"
#include "ui/main_window.h"

namespace {

constexpr const char* kUsage =
    "Usage: sylvadex [-AUTOGO] [-AUTOPUT] [-AUTOEXIT]\n"
    "Opens the window that turns a directory tree into a web page.\n"
    "\n"
    "  -AUTOGO    build the page with the saved fields\n"
    "  -AUTOPUT   publish the page to the saved host\n"
    "  -AUTOEXIT  save the fields and end: status 0 when all went well, 1 when a\n"
    "             command failed, 4 when the link check found a dead link; with it,\n"
    "             messages are lines on standard error instead of boxes\n"
    "  --help     show this and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Switches may come in any case. To build pages without a window, use sylvadex-cli.\n";

}  // namespace

int main(int argc, char* argv[]) {
  // The command line as given; the toolkit takes its own options out of argv.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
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
  // Without a display the toolkit would abort with a message about plugins.
  if (!sylvadex::HasDisplay()) {
    std::cerr << "sylvadex: there is no display to open the window on (DISPLAY and "
                 "WAYLAND_DISPLAY are not set); build pages with sylvadex-cli, or run "
                 "sylvadex under xvfb-run.\n";
    return 1;
  }

  QApplication application(argc, argv);
  // Ended by a signal while a page or the settings file is being written,
  // the program leaves no temporary file behind.
  sylvadex::RemoveUnfinishedFilesOnSignal();
  QApplication::setApplicationName(QStringLiteral("Sylvadex"));
  // Build hides the window while it works, and its message box would
  // otherwise count as the last window closing. The program ends by Exit or
  // the close box.
  QApplication::setQuitOnLastWindowClosed(false);

  sylvadex::PosixFileSystem file_system;
  sylvadex::QtMessageBoxes messages;
  sylvadex::TerminalMessages unattended_messages(std::cerr);
  sylvadex::QtFileDialogs file_dialogs;
  sylvadex::QtBeeper beeper;
  sylvadex::QtLauncher launcher;
  sylvadex::MainWindow window(sylvadex::WindowServices{
      .folders = sylvadex::FindProgramFolders(),
      .default_places = sylvadex::HostDefaultPlaces(),
      .file_system = file_system,
      .messages = messages,
      .unattended_messages = unattended_messages,
      .file_dialogs = file_dialogs,
      .beeper = beeper,
      .launcher = launcher,
      .now = sylvadex::LocalNow,
      // The table layout's thumbnails, made with libvips.
      .make_thumbnailer = [](const std::string& folder,
                             int size) -> std::unique_ptr<sylvadex::Thumbnailer> {
        return std::make_unique<sylvadex::VipsThumbnailer>(folder, size);
      },
  });
  window.StartUp(arguments);
  if (const auto status = window.exit_status()) return *status;
  return QApplication::exec();
}
