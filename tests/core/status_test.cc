#include "core/status.h"

#include <cerrno>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sylvadex {
namespace {

TEST(ForTerminalTest, ShowsControlCharactersAndStrayBytesEscaped) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain 'name.txt': No such file.", "plain 'name.txt': No such file."},
      {"a\x1b]0;owned\x07z", "a\\x1B]0;owned\\x07z"},       // OSC retitle
      {"line\r\nnext\tcol", "line\\x0D\\x0Anext\\x09col"},  // no line of its own
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7F"},
      {"c1 \xc2\x9b"
       "31m",
       "c1 \\u009B31m"},  // CSI as UTF-8
      {"bare \x9b"
       "31m",
       "bare \\x9B31m"},                  // CSI as a lone byte
      {"last \xc2\x9f", "last \\u009F"},  // the last C1 character
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xb2", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8c\xb2"},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},  // U+00A0 is printable
      {"over\xc0\xaflong", "over\\xC0\\xAFlong"},
      {"cut \xe2\x82", "cut \\xE2\\x82"},
      {"surrogate \xed\xa0\x80", "surrogate \\xED\\xA0\\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(ForTerminal(c.text), c.shown) << c.shown;
}

// Prefetch threads build failures at the same time. Each thread asks for its
// own error number over and over, and must always get the text strerror gives
// for it alone; numbers the C library does not know are among them, as those
// are the ones a shared buffer is written for.
TEST(SystemReasonTest, GivesStrerrorTextFromManyThreadsAtOnce) {
  const std::vector<int> numbers = {ENOENT, EACCES, ENOSPC, 4097, 5003, 70001};
  std::vector<std::string> expected;
  for (const int number : numbers) expected.emplace_back(std::strerror(number));
  std::vector<int> wrong(numbers.size(), 0);
  std::vector<std::string> last(numbers.size());
  {
    std::latch start(static_cast<std::ptrdiff_t>(numbers.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < numbers.size(); ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int round = 0; round < 200000; ++round) {
          const std::string reason = SystemReason(numbers[t]);
          if (reason != expected[t]) {
            ++wrong[t];
            last[t] = reason;
          }
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (std::size_t t = 0; t < numbers.size(); ++t) {
    EXPECT_EQ(wrong[t], 0) << "error " << numbers[t] << " gave '" << last[t] << "', not '"
                           << expected[t] << "'";
  }
  EXPECT_EQ(SystemFailure("Cannot read", "/tree/a.txt", ENOENT).message(),
            "Cannot read '/tree/a.txt': " + expected[0] + ".");
}

}  // namespace
}  // namespace sylvadex

namespace sylvadex {
namespace {

// A system failure carries the kind its errno means, so that a caller can
// decide (exit code, asking again) without reading the words.
TEST(SystemFailureTest, CarriesTheKindOfTheSystemError) {
  struct Case {
    int error_number;
    StatusKind kind;
  };
  const Case cases[] = {
      {ENOENT, StatusKind::kNotFound}, {ENOTDIR, StatusKind::kNotFound},
      {EACCES, StatusKind::kDenied},   {EPERM, StatusKind::kDenied},
      {EEXIST, StatusKind::kInTheWay}, {EISDIR, StatusKind::kInTheWay},
      {ENOSPC, StatusKind::kNoSpace},  {EIO, StatusKind::kFailed},
  };
  for (const Case& c : cases) {
    const Status status = SystemFailure("Cannot open", "/x/y", c.error_number);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.kind(), c.kind) << SystemReason(c.error_number);
    EXPECT_EQ(status.message(), "Cannot open '/x/y': " + SystemReason(c.error_number) + ".");
  }
}

TEST(StatusTest, AFailureIsNeverOkWhateverKindItIsGiven) {
  EXPECT_TRUE(Status::Ok().ok());
  EXPECT_EQ(Status::Ok().kind(), StatusKind::kOk);
  EXPECT_EQ(Status::Failure("x").kind(), StatusKind::kFailed);
  EXPECT_FALSE(Status::Failure(StatusKind::kOk, "x").ok());
  EXPECT_TRUE(Status::Cancelled("stopped").cancelled());
  EXPECT_STREQ(StatusKindName(Status::Failure(StatusKind::kInTheWay, "x").kind()), "in the way");
}

}  // namespace
}  // namespace sylvadex
