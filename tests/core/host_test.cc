// Reading the small files the user names or keeps for logins: the password
// file (any readable file but a folder, pipes included, capped) and files
// that must be regular and are never waited for (~/.netrc).
#include "os/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/temp_folder.h"

namespace sylvadex {
namespace {

using testing::TempFolder;

TEST(PasswordFile, FirstLineOfAnyReadableFileUpToTheLimit) {
  TempFolder dir;
  const std::string limit_text = std::to_string(kPasswordFileLimit / 1024) + " KiB";
  struct Case {
    std::string path;
    bool ok;
    std::string expected;  // the password, or the whole message
  };
  const std::string full =
      dir.Write("full", "pw" + std::string("\n") + std::string(kPasswordFileLimit - 3, 'x'));
  const std::string over = dir.Write("over", "pw\n" + std::string(kPasswordFileLimit, 'x'));
  const std::vector<Case> cases = {
      {dir.Write("crlf", "pass word\r\nsecond line\n"), true, "pass word"},
      {dir.Write("bare", "pw"), true, "pw"},
      {dir.Write("empty", ""), true, ""},
      {full, true, "pw"},
      {"/dev/null", true, ""},
      {over, false,
       "The password file '" + over + "' is larger than " + limit_text +
           "; it should hold the password on its first line."},
      {"/dev/zero", false,
       "The password file '/dev/zero' is larger than " + limit_text +
           "; it should hold the password on its first line."},
      {dir.path(), false, "Cannot read the file '" + dir.path() + "': Is a directory."},
      {dir.path() + "/gone", false,
       "Cannot read the file '" + dir.path() + "/gone': No such file or directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string password = "stale";
    const Status status = ReadPasswordFile(c.path, &password);
    ASSERT_EQ(status.ok(), c.ok) << status.message();
    EXPECT_EQ(c.ok ? password : status.message(), c.expected);
    if (!c.ok) {
      EXPECT_EQ(password, "");
    }
  }
}

TEST(PasswordFile, PipesAreReadToTheirEnd) {
  TempFolder dir;
  // A FIFO whose writer comes later, in bits.
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&fifo] {
    // Without blocking, so that the test ends should the reader never come.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 500; ++tries) {
      fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    for (const char* part : {"fifo ", "pass", "\nsecond\n"}) {
      (void)!::write(fd, part, std::char_traits<char>::length(part));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
  });
  std::string password;
  Status status = ReadPasswordFile(fifo, &password);
  writer.join();
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(password, "fifo pass");

  // A pipe as the shell's <(command) names it.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "piped\r\n", 7), 7);
  ::close(fds[1]);
  status = ReadPasswordFile("/dev/fd/" + std::to_string(fds[0]), &password);
  ::close(fds[0]);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(password, "piped");
}

TEST(SmallRegularFile, OnlyARegularFileWithinTheLimitIsRead) {
  TempFolder dir;
  EXPECT_EQ(ReadSmallRegularFile(dir.Write("small", "machine h"), 9), "machine h");
  EXPECT_EQ(ReadSmallRegularFile(dir.Write("large", "machine h"), 8), std::nullopt);
  EXPECT_EQ(ReadSmallRegularFile(dir.path(), 100), std::nullopt);
  EXPECT_EQ(ReadSmallRegularFile(dir.path() + "/gone", 100), std::nullopt);
  EXPECT_EQ(ReadSmallRegularFile("/dev/zero", 100), std::nullopt);

  // A FIFO nobody writes to is left alone at once. Should the read wait
  // after all, a writer that opens and closes it sets it free, so the test
  // fails instead of hanging.
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&fifo] { return ReadSmallRegularFile(fifo, 100); });
  const bool waited = read.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
  if (waited) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
  }
  EXPECT_FALSE(waited) << "the read waited for a writer";
  EXPECT_EQ(read.get(), std::nullopt);
}

}  // namespace
}  // namespace sylvadex
