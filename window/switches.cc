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

}  // namespace sylvadex
