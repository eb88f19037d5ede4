#include "jobs/update_moved.h"

#include <map>

#include "core/names.h"
#include "core/text.h"
#include "shortcuts/shortcut.h"
#include "shortcuts/shortcut_rewrite.h"

namespace sylvadex {

Status CanUpdateMoved(FileSystem& fs, const ResolvedBuild& build) {
  const std::string& start = build.fields.start_path;
  FileDetails details;
  const bool bookmark_file =
      build.bookmark_input || (fs.Examine(start, details).ok() && !details.is_folder);
  if (!bookmark_file) return Status::Ok();
  return Status::Failure(StatusKind::kUsage,
                         "--update-moved rewrites the shortcut files of a folder tree, and '" +
                             start +
                             "' is a bookmark file: its moved links are left as they are (update "
                             "them in the browser)");
}

Status UpdateMovedShortcuts(FileSystem& fs, const ResolvedBuild& build,
                            const LinkCheckReport& links, MovedUpdateReport& report) {
  // The moves of each file, files in page order.
  std::vector<std::string> files;
  std::map<std::string, std::map<std::string, std::string>> moves;
  for (const ShortcutLink& link : links.links) {
    const auto found = links.health.find(link.address);
    if (found == links.health.end() || found->second.status != LinkStatus::kMoved ||
        !IsWebAddress(found->second.final_address)) {
      continue;
    }
    auto [file, added] = moves.try_emplace(link.path);
    if (added) files.push_back(link.path);
    file->second[link.address] = found->second.final_address;
  }

  Status first_failure = Status::Ok();
  for (const std::string& path : files) {
    const std::string file = JoinPath(build.fields.start_path, path);
    const ShortcutKind kind = ShortcutKindOf(FileNamePart(file));
    // The reader keeps no more of a shortcut than this; one byte more tells
    // a larger file.
    std::string text;
    Status read = fs.ReadFile(
        file, [&text](std::string_view chunk) { text.append(chunk); },
        ShortcutReader::kMaxPropertyListSize + 1);
    if (read.ok() && text.size() > ShortcutReader::kMaxPropertyListSize) {
      report.left.push_back("'" + file + "' was left as it is: it is larger than a shortcut is");
      continue;
    }
    if (!read.ok()) {
      if (first_failure.ok()) first_failure = read;
      report.failed.push_back(read.message());
      continue;
    }
    const ShortcutRewrite rewrite = RewriteShortcutAddresses(kind, text, moves[path]);
    if (!rewrite.refused.empty()) {
      report.left.push_back("'" + file + "' was left as it is: " + rewrite.refused);
      continue;
    }
    if (rewrite.replaced.empty()) {
      report.left.push_back("'" + file +
                            "' was left as it is: it no longer holds the address that moved");
      continue;
    }
    if (Status written = fs.WriteFileAtomically(file, rewrite.text); !written.ok()) {
      if (first_failure.ok()) first_failure = written;
      report.failed.push_back(written.message());
      continue;
    }
    for (const auto& [old_address, new_address] : rewrite.replaced) {
      report.changed.push_back({file, old_address, new_address});
    }
  }
  return first_failure;
}

}  // namespace sylvadex
