#pragma once

#include <string>
#include <vector>

namespace sylvadex {

// The start-up switches of the window program.
struct Switches {
  bool auto_go = false;    // "-AUTOGO": build the page
  bool auto_put = false;   // "-AUTOPUT": publish it
  bool auto_exit = false;  // "-AUTOEXIT": save the settings and end

  bool operator==(const Switches&) const = default;
};

// Looks for each switch anywhere in the command line (the arguments after the
// program's name, joined by blanks), without regard to case. Any other text
// is ignored, and a switch given twice counts once.
Switches FindSwitches(const std::vector<std::string>& arguments);

}  // namespace sylvadex
