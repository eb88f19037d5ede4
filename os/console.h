#pragma once

#include <string>
#include <vector>

namespace sylvadex {

// The program's arguments as UTF-8. On POSIX hosts argv as given. On Windows
// argv holds them in the ANSI code page, where a Greek name or an emoji may
// not survive; they are taken from the UTF-16 command line instead
// (`argc` and `argv` are then not used).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Makes the console show the program's UTF-8 output as such. On Windows,
// with a console attached, its output code page becomes UTF-8 until the
// program exits normally; elsewhere nothing changes.
void PrepareConsole();

// True when standard error is a terminal (a console on Windows), where a
// live count may be shown.
bool StandardErrorIsTerminal();

// True when standard input is a terminal (a console on Windows), where a
// person can be asked.
bool StandardInputIsTerminal();

}  // namespace sylvadex
