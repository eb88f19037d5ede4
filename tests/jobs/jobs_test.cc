// The jobs' plain parts: the exit status of an outcome, and the fields
// resolved into a build as each front end asks for it.

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/build.h"
#include "jobs/exit_code.h"
#include "jobs/resolve.h"
#include "os/host.h"
#include "tests/core/fake_file_system.h"

namespace sylvadex {
namespace {

TEST(ExitCode, EachKindOfOutcomeHasTheCommandLinesStatus) {
  struct Case {
    Status status;
    int stop_signal;
    int exit_code;
  };
  const Case cases[] = {
      {Status::Ok(), 0, 0},
      {Status::Failure(StatusKind::kUsage, "bad option"), 0, 2},
      {Status::Failure("failed"), 0, 1},
      {Status::Failure(StatusKind::kNotFound, "missing"), 0, 1},
      {Status::Failure(StatusKind::kDenied, "denied"), 0, 1},
      {Status::Failure(StatusKind::kInTheWay, "in the way"), 0, 1},
      {Status::Failure(StatusKind::kNoSpace, "full"), 0, 1},
      {Status::Failure(StatusKind::kNetwork, "no answer"), 0, 1},
      // Cancelled: the status of the signal that stopped it, Ctrl-C's when none is known.
      {Status::Cancelled("stopped"), 0, 130},
      {Status::Cancelled("stopped"), 15, 143},
      {Status::Cancelled("stopped"), 1, 129},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StatusKindName(c.status.kind()));
    EXPECT_EQ(ExitCode(c.status, c.stop_signal), c.exit_code);
  }
}

// Dead links fail a run only when asked to and only when found, and never
// hide a failure that came first.
TEST(ExitCode, DeadLinksTurnASuccessIntoFourOnlyWhenAskedAndFound) {
  struct Case {
    int code;
    bool fail_on_dead;
    bool found_dead;
    int expected;
  } cases[] = {
      {kExitOk, true, true, kExitDeadLinks},
      {kExitOk, true, false, kExitOk},
      {kExitOk, false, true, kExitOk},
      {kExitOk, false, false, kExitOk},
      {kExitFailed, true, true, kExitFailed},
      {kExitUsage, true, true, kExitUsage},
      {kExitSignalBase + 15, true, true, kExitSignalBase + 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.code << " " << c.fail_on_dead << " " << c.found_dead);
    EXPECT_EQ(ExitCodeWithDeadLinks(c.code, c.fail_on_dead, c.found_dead), c.expected);
  }
}

// The command line's request on the defaults alone, resolved.
Status ResolveRequest(const BuildRequest& request, bool then_publish, ResolvedBuild& build) {
  testing::FakeFileSystem fs;
  BuildRequest alone = request;
  alone.no_settings = true;
  return ResolveCommandLineBuild(alone, then_publish, fs, "/prog",
                                 {"/home/ann/Favorites", "/bin/b"}, build);
}

TEST(ResolveCommandLineBuild, CombinationsThatCannotBeCarriedOutAreBadUsage) {
  struct Case {
    const char* label;
    BuildRequest request;
    bool then_publish;
    std::string message_part;  // empty: resolves
  };
  BuildRequest bookmarks_with_tables;
  bookmarks_with_tables.format = "bookmarks";
  bookmarks_with_tables.tables = true;
  BuildRequest bookmark_name_with_pages;
  bookmark_name_with_pages.output = "f.BOOKMARKS.html";
  bookmark_name_with_pages.pages_of = "5";
  BuildRequest to_standard_output;
  to_standard_output.output = "-";
  BuildRequest tables_to_standard_output = to_standard_output;
  tables_to_standard_output.tables = true;
  BuildRequest page_format_of_bookmark_name;
  page_format_of_bookmark_name.output = "f.bookmarks.html";
  page_format_of_bookmark_name.format = "page";
  page_format_of_bookmark_name.tables = true;
  const Case cases[] = {
      {"bookmarks and tables", bookmarks_with_tables, false, "--tables and --pages-of"},
      {"bookmark name and pages", bookmark_name_with_pages, false, "--tables and --pages-of"},
      {"standard output, publish", to_standard_output, true, "--publish needs a page file"},
      {"standard output, tables", tables_to_standard_output, false, "several files"},
      {"standard output", to_standard_output, false, ""},
      {"a page named like a bookmark file", page_format_of_bookmark_name, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResolvedBuild build;
    const Status status = ResolveRequest(c.request, c.then_publish, build);
    if (c.message_part.empty()) {
      EXPECT_TRUE(status.ok()) << status.message();
    } else {
      EXPECT_EQ(status.kind(), StatusKind::kUsage) << status.message();
      EXPECT_NE(status.message().find(c.message_part), std::string::npos) << status.message();
    }
  }
}

TEST(ResolveCommandLineBuild, TheRequestDecidesTheOutputAndTheLinkCheck) {
  BuildRequest request;
  request.output = "f.bookmarks.html";
  request.bookmarks = "/home/ann/places.sqlite";
  request.check_links = true;
  request.recheck = true;
  request.cache_hours = 1.5;
  request.strict = true;
  ResolvedBuild build;
  ASSERT_TRUE(ResolveRequest(request, false, build).ok());
  EXPECT_TRUE(build.bookmark_file);
  EXPECT_FALSE(build.to_standard_output);
  EXPECT_TRUE(build.bookmark_input);
  EXPECT_EQ(build.fields.start_path, "/home/ann/places.sqlite");
  EXPECT_TRUE(build.strict);
  EXPECT_TRUE(build.check_links);
  EXPECT_TRUE(build.recheck);
  EXPECT_EQ(build.cache_age_seconds, 5400);

  ResolvedBuild plain;
  ASSERT_TRUE(ResolveRequest(BuildRequest{}, false, plain).ok());
  EXPECT_FALSE(plain.bookmark_file);
  EXPECT_FALSE(plain.bookmark_input);
  EXPECT_FALSE(plain.check_links);
  EXPECT_FALSE(plain.cache_age_seconds.has_value());
}

TEST(ResolveWindowBuild, PathsAreInUseAndTheOutputNameChoosesTheBookmarkFile) {
  struct Case {
    const char* label;
    std::string out_filename;
    bool tables;
    bool check_links;
    bool bookmark_file;
    bool checks_links;
  };
  const Case cases[] = {
      {"page", "out.html", false, true, false, false},
      {"table page with a link check", "out.html", true, true, false, true},
      {"table page without", "out.html", true, false, false, false},
      {"bookmark file", "Out.Bookmarks.HTML", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Fields typed;
    typed.start_path = "  ~/Fav ";
    typed.out_filename = c.out_filename;
    typed.tables = c.tables;
    typed.check_links = c.check_links;
    const ResolvedBuild build = ResolveWindowBuild(typed);
    EXPECT_EQ(build.fields.start_path, ExpandPath("~/Fav"));
    EXPECT_NE(build.fields.start_path.front(), '~');
    EXPECT_EQ(build.bookmark_file, c.bookmark_file);
    EXPECT_EQ(build.check_links, c.checks_links);
    EXPECT_FALSE(build.to_standard_output);
  }
}

// A build of a page set another build is writing waits for it when someone
// is there to see why, and otherwise gives up at once; either way it writes
// nothing while the other holds the set.
class PageSetLock : public ::testing::Test {
 protected:
  class Cancellable final : public JobProgress {
   public:
    const std::atomic<bool>* cancel() const override { return &flag; }
    std::atomic<bool> flag{false};
  };

  void SetUp() override {
    fs_.AddFile("/t/a.txt");
    build_.fields.start_path = "/t";
    build_.fields.out_filename = "/out/page.html";
    build_.fields.background_pic.clear();
  }

  Status Run() {
    BuildServices services(fs_);
    services.wait_for_other_build = wait_;
    return Build(build_, std::tm{}, services, progress_, report_);
  }

  testing::FakeFileSystem fs_;
  ResolvedBuild build_;
  Cancellable progress_;
  BuildReport report_;
  std::function<void(const std::string&)> wait_;
};

TEST_F(PageSetLock, TheLockIsAHiddenFileBesideThePage) {
  EXPECT_EQ(PageSetLockPath("/out/page.html"), "/out/.page.html.sylvadex-lock");
  EXPECT_EQ(PageSetLockPath("page.html"), ".page.html.sylvadex-lock");
}

TEST_F(PageSetLock, UnattendedFailsAtOnceNamingThePage) {
  fs_.locked.insert("/out/.page.html.sylvadex-lock");
  const Status status = Run();
  EXPECT_EQ(status.kind(), StatusKind::kInTheWay);
  EXPECT_EQ(status.message(), "Another build of '/out/page.html' is running.");
  EXPECT_TRUE(fs_.written.empty());
}

TEST_F(PageSetLock, AWaitingBuildIsToldOnceAndGoesOnWhenTheOtherFinishes) {
  fs_.locked.insert("/out/.page.html.sylvadex-lock");
  std::vector<std::string> told;
  wait_ = [&](const std::string& page) {
    told.push_back(page);
    EXPECT_TRUE(fs_.written.empty()) << "written while another build holds the set";
    fs_.locked.clear();  // the other build ends
  };
  const Status status = Run();
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(told, std::vector<std::string>{"/out/page.html"});
  EXPECT_EQ(fs_.written.count("/out/page.html"), 1u);
  EXPECT_TRUE(fs_.locked.empty()) << "the lock is let go at the end";
}

TEST_F(PageSetLock, AWaitingBuildCanBeCancelled) {
  fs_.locked.insert("/out/.page.html.sylvadex-lock");
  int told = 0;
  wait_ = [&](const std::string&) {
    ++told;
    progress_.flag = true;
  };
  EXPECT_EQ(Run().kind(), StatusKind::kCancelled);
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(fs_.written.empty());
}

// A folder that is not there is named by the page that cannot be written
// in it, not by the lock file.
TEST_F(PageSetLock, ALockThatCannotBeTakenLeavesTheFailureToThePage) {
  fs_.Fail("/out/.page.html.sylvadex-lock", ENOENT);
  fs_.Fail("/out/page.html", ENOENT);
  const Status status = Run();
  EXPECT_EQ(status.kind(), StatusKind::kNotFound);
  EXPECT_NE(status.message().find("'/out/page.html'"), std::string::npos) << status.message();
}

TEST_F(PageSetLock, APageOnStandardOutputTakesNoLock) {
  fs_.locked.insert("/out/.-.sylvadex-lock");
  fs_.locked.insert(".-.sylvadex-lock");
  build_.to_standard_output = true;
  build_.fields.out_filename = "-";
  testing::FakeFileSystem sink_fs;
  std::unique_ptr<AtomicFile> sink;
  ASSERT_TRUE(sink_fs.CreateFileAtomically("/sink", sink).ok());
  BuildServices services(fs_);
  services.standard_output = sink.get();
  const Status status = Build(build_, std::tm{}, services, progress_, report_);
  EXPECT_TRUE(status.ok()) << status.message();
}

}  // namespace
}  // namespace sylvadex
