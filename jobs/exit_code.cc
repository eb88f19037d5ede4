#include "jobs/exit_code.h"

namespace sylvadex {

int ExitCode(const Status& status, int stop_signal) {
  // SIGINT is 2 on every host, Windows' C library included.
  constexpr int kInterrupt = 2;
  switch (status.kind()) {
    case StatusKind::kOk:
      return kExitOk;
    case StatusKind::kUsage:
      return kExitUsage;
    case StatusKind::kCancelled:
      return kExitSignalBase + (stop_signal != 0 ? stop_signal : kInterrupt);
    case StatusKind::kFailed:
    case StatusKind::kNotFound:
    case StatusKind::kDenied:
    case StatusKind::kInTheWay:
    case StatusKind::kNoSpace:
    case StatusKind::kNetwork:
      return kExitFailed;
  }
  return kExitFailed;
}

int ExitCodeWithDeadLinks(int code, bool dead_links_fail_the_run, bool found_dead_links) {
  if (code != kExitOk) return code;
  return dead_links_fail_the_run && found_dead_links ? kExitDeadLinks : kExitOk;
}

}  // namespace sylvadex
