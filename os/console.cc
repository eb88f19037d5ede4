#include "os/console.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>

#include "os/windows/windows_text.h"
#else
#include <unistd.h>
#endif

namespace sylvadex {

#ifdef _WIN32

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

namespace {

UINT code_page_before = 0;

void RestoreCodePage() { ::SetConsoleOutputCP(code_page_before); }

}  // namespace

void PrepareConsole() {
  // Only a console has a code page; output to a file or a pipe is bytes.
  DWORD mode = 0;
  const bool console = ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
                       ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode);
  if (!console || code_page_before != 0) return;
  code_page_before = ::GetConsoleOutputCP();
  // The console outlives the program: the shell's code page is put back.
  if (code_page_before != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreCodePage);
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
}

bool StandardInputIsTerminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != FALSE;
}

#else

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void PrepareConsole() {}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

#endif

}  // namespace sylvadex
