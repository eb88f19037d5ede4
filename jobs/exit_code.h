#pragma once

#include "core/status.h"

namespace sylvadex {

// sylvadex-cli's exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;     // any failure not named below
inline constexpr int kExitUsage = 2;      // bad usage: an option, a combination of them
inline constexpr int kExitDeadLinks = 4;  // built, but --fail-on-dead found a dead link
// A run stopped by signal N ends with 128 + N, as a shell expects of a
// program that signal ended: 130 for Ctrl-C.
inline constexpr int kExitSignalBase = 128;

// The exit status for the outcome `status`: 0 when it is ok, 2 for usage,
// 128 + `stop_signal` when it was cancelled (128 + SIGINT, 130, when no
// signal is known: the user stopped it as Ctrl-C does), and 1 for every
// other kind.
int ExitCode(const Status& status, int stop_signal = 0);

// The exit status of a run whose commands ended with `code`, once its link
// check is counted: 4 when every command succeeded but dead links are to fail
// the run (sylvadex-cli --fail-on-dead; the window's link check under
// -AUTOEXIT) and the check found some; otherwise `code` as it is, so that a
// failure says more than a dead link does.
int ExitCodeWithDeadLinks(int code, bool dead_links_fail_the_run, bool found_dead_links);

}  // namespace sylvadex
