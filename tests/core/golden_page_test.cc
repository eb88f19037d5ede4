// Whole pages compared with expected files in tests/core/golden. After an
// intended change to the page, run with SYLVADEX_UPDATE_GOLDEN=1 to rewrite
// the expected files, and review the difference.

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "pages/page_builder.h"
#include "os/posix/posix_file_system.h"
#include "tests/core/temp_folder.h"

namespace sylvadex {
namespace {

using testing::ReadWholeFile;
using testing::TempFolder;

// Points into the source tree, so an update run rewrites the expected files themselves. Names are
// appended directly, hence the final "/".
const std::string kGoldenFolder = std::string(SYLVADEX_SOURCE_DIR) + "/tests/core/golden/";

void ExpectMatchesGolden(const std::string& page, const std::string& golden_name) {
  const std::string golden_path = kGoldenFolder + golden_name;
  if (const char* update = std::getenv("SYLVADEX_UPDATE_GOLDEN"); update && *update == '1') {
    // A continuous-integration run that rewrote the expected files would
    // pass whatever the page became.
    const char* ci = std::getenv("CI");
    // An empty CI variable counts as unset. The failure is not fatal, so the comparison below
    // still runs and shows the difference.
    if (ci != nullptr && *ci != '\0') {
      ADD_FAILURE()
          << "SYLVADEX_UPDATE_GOLDEN is set in a CI run; expected files are not rewritten";
    } else {
      // The unnamed stream closes at the end of this statement, so the text is on disk before the
      // comparison reads it back. Binary mode keeps line ends as the page has them.
      std::ofstream(golden_path, std::ios::binary) << page;
    }
  }
  EXPECT_EQ(page, ReadWholeFile(golden_path)) << "differs from " << golden_path;
}

// A fixed time keeps the pages the same on every run. tm counts months from 0, so 2 is March, and
// the weekday is set by hand because nothing here calls mktime to work it out.
std::tm ExampleTime() {
  std::tm when{};
  when.tm_year = 97, when.tm_mon = 2, when.tm_mday = 20, when.tm_hour = 10, when.tm_min = 35;
  when.tm_wday = 4;
  return when;
}

Fields DefaultLikeFields(const std::string& start, const std::string& output) {
  Fields fields;
  fields.title = "My Favorites";
  fields.background_pic = "aged-paper.jpg";
  fields.background_sound = "Cursum3.mid";
  fields.start_path = start;
  fields.out_filename = output;
  return fields;
}

TEST(GoldenPage, ExampleFavorites) {
  TempFolder out;
  PosixFileSystem fs;
  const Fields fields = DefaultLikeFields(std::string(SYLVADEX_SOURCE_DIR) + "/examples/Favorites",
                                          out.path() + "/favorites.html");
  WalkCounts counts;
  // A failed build ends the test here, before an update run could store a broken page as the
  // expected one.
  ASSERT_TRUE(BuildPages(fields, ExampleTime(), fs, counts, BuildControl{}).ok());
  ExpectMatchesGolden(ReadWholeFile(fields.out_filename), "example-favorites.html");
}

// Names a disk may hold that must neither break the page nor its links.
TEST(GoldenPage, HostileNamesAndShortcuts) {
  TempFolder tree;
  tree.Write("Links/a\"><img src=x onerror=alert(1)>.txt");
  tree.Write("Links/x#y 100%.txt");
  tree.Write("Links/q?a=1&b=2.txt");
  tree.Write("Links/caf\xC3\xA9 \xE2\x82\xAC.jpg");
  tree.Write("Links/latin1 caf\xE9.gif");
  tree.Write("Links/a:b.txt");
  tree.Write("Links/Tom & Jerry.url", "\xEF\xBB\xBF[InternetShortcut]\nURL=http://a/?x=1&y=2\n");
  tree.Write("Links/Mac.URL", "[InternetShortcut]\rURL=https://example.org/\"onmouseover=\"x\r");
  tree.Write("Links/empty.url", "");
  tree.Write("Links/<i>Sub/tab\there.bmp");
  tree.Write("Links/.hidden/secret.txt");

  PosixFileSystem fs;
  // The page goes beside Links, not into it, so the output cannot turn up among the files being
  // listed.
  Fields fields = DefaultLikeFields(tree.path() + "/Links/", tree.path() + "/page.html");
  fields.title = "Caf\xC3\xA9 <I>links</I>";
  fields.as_of = false;
  WalkCounts counts;
  ASSERT_TRUE(BuildPages(fields, ExampleTime(), fs, counts, BuildControl{}).ok());
  const std::string page = ReadWholeFile(fields.out_filename);
  // The loop variable is unsigned on purpose: as a signed char, a byte from 0x80 up would be
  // negative and pass. Stopping here also keeps such a page from being stored by an update run.
  for (unsigned char c : page) ASSERT_LT(c, 0x80) << "the page must be plain ASCII";
  ExpectMatchesGolden(page, "hostile-names.html");
}

}  // namespace
}  // namespace sylvadex
