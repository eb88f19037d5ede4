// A page whose data cannot be flushed to the disk must not replace the old
// one. This executable defines its own fsync, which the file system code
// linked into it calls, so that the disk can be made to fail on demand.

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "pages/page_builder.h"
#include "os/posix/posix_file_system.h"
#include "tests/core/temp_folder.h"

namespace {
std::atomic<int> fsync_error{0};  // 0: the real fsync
}  // namespace

extern "C" int fsync(int fd) {
  if (const int error = fsync_error.load(); error != 0) {
    errno = error;
    return -1;
  }
  using Fsync = int (*)(int);
  static const Fsync real = [] {
    void* symbol = ::dlsym(RTLD_NEXT, "fsync");
    Fsync function = nullptr;
    std::memcpy(&function, &symbol, sizeof function);
    return function;
  }();
  return real(fd);
}

namespace sylvadex {
namespace {

using testing::ReadWholeFile;
using testing::TempFolder;

TEST(CommitFailure, AFailedFlushKeepsTheOldPageAndLeavesNoTemporary) {
  TempFolder tree;
  tree.Write("Fav/a.txt");
  const std::string page = tree.Write("page.html", "old page");
  Fields fields;
  fields.start_path = tree.path() + "/Fav";
  fields.out_filename = page;
  PosixFileSystem fs;
  WalkCounts counts;

  fsync_error = EIO;
  EXPECT_EQ(BuildPages(fields, std::tm{}, fs, counts, BuildControl{}).message(),
            "Cannot write the file '" + page + "': Input/output error.");
  fsync_error = 0;
  EXPECT_EQ(ReadWholeFile(page), "old page");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(tree.path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Fav", "page.html"}));

  // The same build with a working disk replaces it.
  ASSERT_TRUE(BuildPages(fields, std::tm{}, fs, counts, BuildControl{}).ok());
  EXPECT_NE(ReadWholeFile(page).find("a.txt"), std::string::npos);
}

}  // namespace
}  // namespace sylvadex
