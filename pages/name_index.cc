/*
 * Turns a page set's names into one script. Entries pile up in the caller's string as finished
 * script text, and NameIndexScript wraps that string unchecked, so it should hold only what
 * AppendNameIndexEntry wrote.
 */
#include "pages/name_index.h"

#include "core/percent.h"
#include "pages/html_text.h"

namespace sylvadex {

std::string NameIndexFileName(const PageNames& names) { return names.stem + ".names.js"; }

// Percent-encoded, the page's name holds no line break and cannot end the
// comment.
std::string NameIndexMark(const PageNames& names) {
  // HasMark seeks this exact text, so after a rewording, indexes already written count as the
  // user's and are no longer removed.
  return "// The names on the set of pages of \"" +
         PercentEncoded(names.FileName(1), /*keep_colon=*/false) +
         "\", written by Sylvadex; a later build of the set replaces or removes this file.";
}

void AppendNameIndexEntry(std::string& entries, int page, std::string_view id, char kind,
                          std::string_view name, std::string_view host) {
  entries += entries.empty() ? "[" : ",\n[";
  entries += std::to_string(page);
  entries += ',';
  AppendScriptString(entries, id);
  entries += ",\"";
  // Goes in unescaped, so it must not be a quote, backslash or line break.
  entries += kind;
  entries += "\",";
  AppendScriptString(entries, name);
  entries += ',';
  AppendScriptString(entries, host);
  entries += ']';
}

std::string NameIndexScript(const PageNames& names, int count, std::string_view entries) {
  // The mark has a line of its own, after the first.
  std::string script = "// For the filter box of the pages beside this file.\n";
  script.append(NameIndexMark(names)).append("\nvar sylvadexNames = {\"pages\": [");
  // Page n lands at pages[n - 1], while entries carry n itself.
  for (int number = 1; number <= count; ++number) {
    if (number > 1) script += ", ";
    AppendScriptString(script, PercentEncoded(names.FileName(number), /*keep_colon=*/false));
  }
  script.append("],\n\"names\": [\n").append(entries).append("\n]};\n");
  return script;
}

}  // namespace sylvadex
