#pragma once

#include <string>
#include <vector>

#include "walk/walk_events.h"

namespace sylvadex {

// Where a page stands in its set.
struct PageInfo {
  int number = 1;  // from 1
  int count = 1;   // pages in the set; 1 means no navigation at all
  // Each page's address relative to the folder the pages sit in (their
  // file names, percent-encoded), by number - 1.
  std::vector<std::string> hrefs;
};

// One way of writing pages. The build asks for each page's head, feeds the
// page's share of the walk's events to Body(), which appends the sections'
// text to the buffer the layout was made with, and asks for the tail. A set
// of several pages has a navigation bar in the head and in the tail: the
// previous page, every page's number, the next page.
class Layout {
 public:
  virtual ~Layout() = default;

  // Everything before the first section.
  virtual std::string Head(const PageInfo& page) = 0;
  // The sections' writer.
  virtual WalkSink& Body() = 0;
  // Everything after the last section, to the end of the file.
  virtual std::string Tail(const PageInfo& page) = 0;
};

}  // namespace sylvadex
