#include "window/switches.h"

#include "core/text.h"

namespace sylvadex {

Switches FindSwitches(const std::vector<std::string>& arguments) {
  std::string command_line;
  for (const std::string& argument : arguments) {
    if (!command_line.empty()) command_line += ' ';
    command_line += argument;
  }
  const std::string upper = AsciiUpper(command_line);
  const auto has = [&upper](const char* name) { return upper.find(name) != std::string::npos; };

  Switches switches;
  switches.auto_go = has("-AUTOGO");
  switches.auto_put = has("-AUTOPUT");
  switches.auto_exit = has("-AUTOEXIT");
  return switches;
}

const char kWindowUsage[] =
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

}  // namespace sylvadex
