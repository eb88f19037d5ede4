#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "core/fields.h"
#include "core/file_system.h"
#include "links/link_health.h"
#include "core/status.h"
#include "walk/tree_source.h"
#include "walk/walker.h"

namespace sylvadex {

// One address of one shortcut (or bookmark) in the tree.
struct ShortcutLink {
  std::string path;     // the shortcut's path below the start folder, names joined by "/"
  std::string address;  // as the shortcut holds it
};

// Every address of every shortcut the page for `fields` would list, in page
// order: a walk that reads only the shortcuts, leaving out the excluded
// folder as the page does. What cannot be read is left out here as it is
// on the page (and reported there). The tree is `source` when given (a
// bookmark file's, say), else the folder fields.start_path on `fs`.
Status CollectShortcutLinks(const Fields& fields, FileSystem& fs, std::vector<ShortcutLink>& links,
                            const std::atomic<bool>* cancel = nullptr,
                            const TreeSource* source = nullptr);

// The report beside the page: "photos-links.csv" for "photos.html".
std::string LinkReportPath(const std::string& out_filename);

// The report: a header row, then one row per shortcut address: path,
// address, status, code, final address. Fields are quoted as CSV needs, and
// a field that a spreadsheet would take for a formula is kept as text.
std::string LinkReportCsv(const std::vector<ShortcutLink>& links, const LinkHealth& health);

// Writes the report for the page `out_filename` beside it, replacing the
// previous one only once the new one is complete.
Status WriteLinkReport(FileSystem& fs, const std::string& out_filename,
                       const std::vector<ShortcutLink>& links, const LinkHealth& health);

// How the links came out, one count per shortcut address.
LinkTally TallyLinks(const std::vector<ShortcutLink>& links, const LinkHealth& health);

// One line for each dead link, in page order, for a user who must act on
// them: "dead link on 'PAGE': 'Sub/Old.url' at http://example.org/x (HTTP
// status 404)", the page as `page` names it, the shortcut by its path below
// the start folder, and why it is dead (the HTTP status, or the words of a
// failure without one: "no such host").
std::vector<std::string> DeadLinkLines(const std::vector<ShortcutLink>& links,
                                       const LinkHealth& health, const std::string& page);

}  // namespace sylvadex
