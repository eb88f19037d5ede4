#pragma once

#include <string>

namespace sylvadex {

// The main window's values that the page builder reads and the settings file
// keeps. The window and the command-line front end both fill one of these.
struct Fields {
  std::string title;                     // txtTitle
  std::string background_pic;            // txtBackgroundPic
  std::string background_sound;          // txtBackgroundSound; empty means none
  std::string start_path;                // txtStartPath
  std::string exclude;                   // txtExclude; empty excludes nothing
  std::string out_filename;              // txtOutFilename
  std::string browser_path;              // txtBrowserPath
  bool as_of = true;                     // chkAsOf
  bool local = false;                    // chkLocal
  bool tables = false;                   // chkTable: the table layout with thumbnails
  bool paginate = false;                 // chkMultipage: pages of at most N pictures
  std::string pictures_per_page = "10";  // Text1: N, as typed; checked by the build
  int thumbnail_size = 240;              // longest side of a thumbnail, in pixels
  // Check the shortcuts' links before a table-layout build and show how each
  // fared. The window keeps it in the options file; the command line checks
  // only when asked to.
  bool check_links = false;

  bool operator==(const Fields&) const = default;
};

}  // namespace sylvadex
