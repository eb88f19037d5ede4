// A helper for the console tests: prints each argument it was given, as
// CommandLineArguments reads it, in hexadecimal on a line of its own, then
// whether standard error is a terminal.

#include <cstdio>

#include "os/console.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = sylvadex::CommandLineArguments(argc, argv);
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    for (const char c : arguments[i]) std::printf("%02X", static_cast<unsigned char>(c));
    std::printf("\n");
  }
  std::printf("terminal=%d\n", sylvadex::StandardErrorIsTerminal() ? 1 : 0);
  return 0;
}
