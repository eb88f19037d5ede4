#pragma once

#include <string>
#include <vector>

#include "core/file_system.h"
#include "core/status.h"
#include "jobs/build.h"
#include "jobs/resolve.h"

namespace sylvadex {

// What --update-moved did to the shortcut files.
struct MovedUpdateReport {
  struct Change {
    std::string file;  // the shortcut's path
    std::string old_address;
    std::string new_address;
  };
  std::vector<Change> changed;  // in page order
  // Shortcuts left as they are, each with the reason: a binary property
  // list, a file that no longer holds the address it had.
  std::vector<std::string> left;
  // Shortcuts that could not be read or written, each naming it and why.
  std::vector<std::string> failed;
};

// Whether `build` walks a folder tree whose shortcut files --update-moved
// can rewrite: fails with kind kUsage, naming the file, when its start path
// is a bookmark file (whose moved links are left to the browser).
Status CanUpdateMoved(FileSystem& fs, const ResolvedBuild& build);

// Points each shortcut file of the folder tree of `build` whose link moved
// (answered with a permanent redirect: 301 or 308) at the address it moved
// to, in `links` as the link check of that build found them: only the
// address changes (RewriteShortcutAddresses), and the file is replaced
// through a temporary file beside it, so that a failure leaves it as it was.
// A file that cannot be read or written is a failure (the first one's
// status; report.failed lists them all), after the others have been seen to.
Status UpdateMovedShortcuts(FileSystem& fs, const ResolvedBuild& build,
                            const LinkCheckReport& links, MovedUpdateReport& report);

}  // namespace sylvadex
