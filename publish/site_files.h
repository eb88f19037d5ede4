#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_system.h"
#include "core/status.h"

namespace sylvadex {

// What a file is to the site it belongs to.
enum class SiteFileRole {
  kFile,       // a file a page links to or shows
  kPage,       // a page of the set other than the first
  kFirstPage,  // the page the site was collected from
};

// One file of a built site.
struct SiteFile {
  // Under the page's folder, "/"-separated, the name's bytes as on disk
  // ("photos_files/a.jpg"): the path it goes to under the remote folder.
  std::string relative_path;
  // Where to read it: the page's folder and the relative path.
  std::string local_path;
  // Where it really is, every link along local_path followed, as resolved
  // when the site was collected; what is read and sent, so that a link
  // changed afterwards cannot lead the upload elsewhere. Empty for the first
  // page, and for every file when links out of the folder are followed:
  // local_path is read then.
  std::string real_path;
  SiteFileRole role = SiteFileRole::kFile;
  // Its size and modification time when the links were checked; the first
  // page, which is read rather than checked, has examined == false.
  bool examined = false;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since 1970, UTC
};

// The files a built site is made of.
struct SiteContents {
  // Each relative path once. The first page comes first; every other file
  // follows in the order it is first linked, reading the pages in the order
  // they are first linked.
  std::vector<SiteFile> files;
  // Distinct files the pages link to that are not in `files`: outside the
  // page's folder ("../x", "/x", "file:"), missing, not a regular file, or
  // with a name a server cannot take (a line break or NUL in it).
  std::size_t left_out = 0;
  // The first of those as the page links it, for a message.
  std::string left_out_example;
  // Files the pages link to inside the page's folder that are symbolic
  // links, or lie in a linked folder, leading outside it: not in `files`,
  // and not counted in left_out. In the order first linked.
  struct LinkOut {
    std::string relative_path;  // as under the page's folder
    std::string target;         // where it really is
  };
  std::vector<LinkOut> links_out;
};

// How a site is collected.
struct CollectOptions {
  // Take files whose links lead outside the page's folder as well. Without
  // it only a file that really lies inside the folder is part of the site,
  // so that a link in the tree (from an unpacked archive, say) cannot
  // publish a private file from elsewhere under its own name.
  bool follow_links_out = false;
};

// Reads the page at `first_page` and the other pages of its set, and lists
// every file they need: the pages, and every file a page links to or shows
// by a relative address that stays inside the page's folder (pictures,
// thumbnails, the background picture and sound, linked files). Web
// addresses are not files and are not counted. Fails only when a page cannot
// be read or the page's folder cannot be resolved, with the file system's
// message; `site` is then left empty.
Status CollectSite(FileSystem& fs, const std::string& first_page, SiteContents& site,
                   const CollectOptions& options = CollectOptions());

// The two readers of a page: libxml2's HTML parser, which the build uses
// where it has libxml2, and the program's own tokenizer
// (htmlparse/html_tokenizer.h), which the Windows build uses. Both must find
// the same addresses in a page.
enum class PageParser { kLibxml2, kTokenizer };
bool PageParserAvailable(PageParser parser);

// Every address in `page` that may name a file (as CollectSite reads it:
// href, src, background, poster, srcset, url(...) in styles), in the order
// read, with the page fed to `parser` in pieces of `piece` bytes. Empty
// where the build lacks that parser (PageParserAvailable).
std::vector<std::string> AddressesInPage(std::string_view page, PageParser parser,
                                         std::size_t piece = 65536);

}  // namespace sylvadex
