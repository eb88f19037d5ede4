#pragma once

#include <string>
#include <string_view>

#include "core/names.h"

namespace sylvadex {

// The names of a set of table-layout pages, shared by the pages so that the
// filter box on any page finds what the others hold. It is a script beside
// the pages ("photos.names.js" for "photos.html") that sets the global
// sylvadexNames, loaded by each page with <script src>: a browser loads it
// from a file:// page, where the page may not fetch other files, as it does
// from a server. Its text is all ASCII, each name a JSON string (see
// AppendScriptString), so no name can break out of it. It is one table held
// in memory while the set is built, each entry a name, its host and some 20
// bytes more; a browser reads it once, as the page loads.
//
//   var sylvadexNames = {"pages": [<each page's address>, ...],
//                        "names": [[<page number>, "<anchor id>", "<kind>",
//                                   "<name>", "<host>"], ...]};
//
// The kind is "d" for a folder (where its first section is), "f" for a file,
// "p" for a picture, "s" for a shortcut's address, whose host is given.

// The index's file name beside the pages.
std::string NameIndexFileName(const PageNames& names);

// The line that tells the build's own index from a file of the same name
// that the user put there (as PageSetMark does for pages).
std::string NameIndexMark(const PageNames& names);

// Appends one entry to `entries`, comma-separated from those before it.
void AppendNameIndexEntry(std::string& entries, int page, std::string_view id, char kind,
                          std::string_view name, std::string_view host);

// The whole script for a set of `count` pages and its entries.
std::string NameIndexScript(const PageNames& names, int count, std::string_view entries);

}  // namespace sylvadex
