// "sylvadex -AUTOGO -AUTOEXIT" with the link check on, as a scheduled job
// runs it: the real program under the offscreen platform, its fields in the
// settings files of its program folder, the shortcuts' addresses on the
// test web server. Dead links end it with the status sylvadex-cli
// --fail-on-dead gives, and each one is named on standard error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "jobs/exit_code.h"
#include "tests/core/temp_folder.h"
#include "tests/links/web_server.h"

namespace sylvadex::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kTimeLimitMs = 60000;

TEST(WindowLinksTest, AnUnattendedBuildEndsWithTheCliStatusForDeadLinks) {
  WebServer server(2);
  ASSERT_TRUE(server.started()) << "web_server.py did not start";
  struct Case {
    const char* name;
    const char* path;  // on the server
    bool check_links;
    int status;
  };
  const Case cases[] = {
      {"a dead link", "/gone", true, kExitDeadLinks},
      {"every link ok", "/ok", true, kExitOk},
      {"a dead link, no link check", "/gone", false, kExitOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const std::string program_folder = dir.MakeFolder("Prog");
    const std::string program = program_folder + "/sylvadex";
    std::filesystem::copy_file(SYLVADEX_BIN_DIR "/sylvadex", program);
    ::chmod(program.c_str(), 0755);
    const std::string home = dir.MakeFolder("Home");
    const std::string address = server.Address("http", 2, c.path);
    dir.Write("Tree/Sub/Link.url", "[InternetShortcut]\r\nURL=" + address + "\r\n");
    dir.Write("Prog/SYLDEX.DAT", "InputPath = " + dir.path() +
                                     "/Tree\r\nOutputFile = " + dir.path() + "/page.html\r\n");
    dir.Write("Prog/SYLDEX.OPT",
              std::string("Tables = 1\r\nCheckLinks = ") + (c.check_links ? "1" : "0") + "\r\n");

    ScopedEnvironment home_variable("HOME", home);
    ScopedEnvironment cache("XDG_CACHE_HOME", home + "/cache");
    ScopedEnvironment platform("QT_QPA_PLATFORM", std::string("offscreen"));
    // In the sanitizer build the program checks for leaks as it ends; the
    // few blocks fontconfig keeps are its own.
    const std::string suppressions = dir.path() + "/lsan.supp";
    dir.Write("lsan.supp", "leak:libfontconfig.so\n");
    ScopedEnvironment lsan("LSAN_OPTIONS", "suppressions=" + suppressions);
    const std::string errors_file = dir.path() + "/errors.txt";
    ChildProcess window({program, "-AUTOGO", "-AUTOEXIT"}, false, "/dev/null", errors_file);
    const int status = window.Wait(kTimeLimitMs);
    const std::string errors = ReadWholeFile(errors_file);

    ASSERT_NE(status, ChildProcess::kStillRunning) << "it must end by itself";
    EXPECT_EQ(status, c.status) << errors;
    EXPECT_THAT(errors, HasSubstr("sylvadex: Web Page built successfully."));
    const std::string dead_line = "sylvadex: dead link on '" + dir.path() +
                                  "/page.html': 'Sub/Link.url' at " + address +
                                  " (HTTP status 410)\n";
    if (c.status == kExitDeadLinks) {
      EXPECT_THAT(errors, HasSubstr(dead_line));
    } else {
      EXPECT_THAT(errors, Not(HasSubstr("dead link on")));
    }
  }
}

}  // namespace
}  // namespace sylvadex::testing
