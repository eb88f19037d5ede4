// What a killed build leaves beside its pages, and the next build's sweep.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages/page_builder.h"
#include "os/posix/posix_file_system.h"
#include "tests/core/temp_folder.h"

namespace sylvadex {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

constexpr std::chrono::seconds kHour = std::chrono::hours(1);

// Moves the modification time of `path` (not of a link's target) back by `age`.
void Age(const std::string& path, std::chrono::seconds age) {
  struct timespec times[2];
  ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &times[0]), 0);
  times[0].tv_sec -= age.count();
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The hidden entries of `folder` whose names begin with `prefix`.
std::vector<std::string> EntriesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The temporaries the writer really makes are the ones the sweep knows, and
// only old ones of the files asked about are removed.
TEST(StaleTemporaries, TheWritersOwnTemporariesAreRemovedOnceOld) {
  TempFolder dir;
  PosixFileSystem posix;
  const auto is_page = [](std::string_view name) {
    return name == "page.html" || name == "page-2.html";
  };
  // Three writes cut short, as by a kill: their temporaries stay while the
  // files are open.
  std::unique_ptr<AtomicFile> old_page, young_page, other;
  ASSERT_TRUE(posix.CreateFileAtomically(dir.path() + "/page.html", old_page).ok());
  ASSERT_TRUE(posix.CreateFileAtomically(dir.path() + "/page-2.html", young_page).ok());
  ASSERT_TRUE(posix.CreateFileAtomically(dir.path() + "/other.html", other).ok());
  ASSERT_TRUE(old_page->Append("<HTML>half").ok());
  const std::vector<std::string> old_temps = EntriesStartingWith(dir.path(), ".page.html.");
  const std::vector<std::string> young_temps = EntriesStartingWith(dir.path(), ".page-2.html.");
  const std::vector<std::string> other_temps = EntriesStartingWith(dir.path(), ".other.html.");
  ASSERT_EQ(old_temps.size(), 1u);
  ASSERT_EQ(young_temps.size(), 1u);
  ASSERT_EQ(other_temps.size(), 1u);
  Age(dir.path() + "/" + old_temps[0], 2 * kHour);
  Age(dir.path() + "/" + young_temps[0], kHour - std::chrono::minutes(1));
  Age(dir.path() + "/" + other_temps[0], 2 * kHour);
  // Named like temporaries, but a folder and a link are not the writer's.
  ASSERT_EQ(::mkdir((dir.path() + "/.page.html.Folder").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("page.html", (dir.path() + "/.page.html.Link12").c_str()), 0);
  const std::string user_file = dir.Write(".page.html.notes");  // five letters after the dot
  const std::string undotted = dir.Write("xpage.html.Abc123");  // no dot in front
  for (const char* name :
       {"/.page.html.Folder", "/.page.html.Link12", "/.page.html.notes", "/xpage.html.Abc123"}) {
    Age(dir.path() + name, 2 * kHour);
  }
  // Another user's file of the same form, where this user may make one.
  std::string strangers;
  if (::geteuid() == 0) {
    strangers = dir.Write(".page.html.Other1");
    ASSERT_EQ(::chown(strangers.c_str(), 65534, 65534), 0);
    Age(strangers, 2 * kHour);
  }

  ASSERT_TRUE(posix.RemoveStaleTemporaries(dir.path(), is_page, kHour).ok());
  EXPECT_FALSE(Exists(dir.path() + "/" + old_temps[0]));
  EXPECT_TRUE(Exists(dir.path() + "/" + young_temps[0]));  // perhaps a build still running
  EXPECT_TRUE(Exists(dir.path() + "/" + other_temps[0]));  // not one of the files asked about
  EXPECT_TRUE(Exists(dir.path() + "/.page.html.Folder"));
  EXPECT_TRUE(Exists(dir.path() + "/.page.html.Link12"));
  EXPECT_TRUE(Exists(user_file));
  EXPECT_TRUE(Exists(undotted));
  if (!strangers.empty()) {
    EXPECT_TRUE(Exists(strangers));
  }

  // The write whose temporary went fails with the path and the reason; the
  // others still work.
  EXPECT_FALSE(old_page->Commit().ok());
  EXPECT_TRUE(young_page->Commit().ok());
  EXPECT_TRUE(other->Commit().ok());

  const Status missing = posix.RemoveStaleTemporaries(dir.path() + "/gone", is_page, kHour);
  EXPECT_EQ(missing.message(),
            "Cannot read the folder '" + dir.path() + "/gone': No such file or directory.");
}

// A build sweeps beside its pages, whichever way the page was named.
TEST(StaleTemporaries, ABuildRemovesThoseOfItsPagesBeforeWriting) {
  TempFolder dir;
  dir.Write("tree/a.gif");
  dir.Write("tree/b.gif");
  const std::string old_first = dir.Write("out/.pics.html.Ab12Cd", "<HTML>half");
  const std::string old_fifth = dir.Write("out/.pics-5.html.zzzzzz", "<HTML>half");
  const std::string young = dir.Write("out/.pics.html.Young1", "<HTML>half");
  const std::string other = dir.Write("out/.notes.html.Ab12Cd", "<HTML>half");
  for (const std::string& path : {old_first, old_fifth, other}) Age(path, 3 * kHour);

  Fields fields;
  fields.start_path = dir.path() + "/tree";
  fields.out_filename = dir.path() + "/out/pics.html";
  // Links by file address, which work from out/: nothing else to warn of.
  fields.local = true;
  for (const bool paginate : {false, true}) {
    SCOPED_TRACE(paginate);
    fields.paginate = paginate;
    fields.pictures_per_page = "1";
    PosixFileSystem posix;
    WalkCounts counts;
    ASSERT_TRUE(BuildPages(fields, std::tm{}, posix, counts, {}).ok());
    EXPECT_TRUE(counts.warnings.empty());
    EXPECT_FALSE(Exists(old_first));
    EXPECT_FALSE(Exists(old_fifth));
    EXPECT_TRUE(Exists(young));
    EXPECT_TRUE(Exists(other));
    EXPECT_EQ(EntriesStartingWith(dir.path() + "/out", ".pics").size(), 1u);
    dir.Write("out/.pics.html.Ab12Cd", "<HTML>half");
    Age(old_first, 3 * kHour);
  }
}

}  // namespace
}  // namespace sylvadex
