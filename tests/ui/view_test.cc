// View and ViewInBrowser, the remote file name, Reset, and the real launcher.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/text.h"
#include "ui/qt_toolkit.h"
#include "tests/ui/ui_test_support.h"

namespace sylvadex::testing {
namespace {

using LaunchCall = FakeToolkit::LaunchCall;

TEST(ViewTest, OpensThePageOrSaysWhatIsMissing) {
  struct Case {
    const char* name;
    std::string out_filename;
    bool browser_exists;
    bool launch_fails;
    std::vector<std::string> launch;  // browser, argument ("<prog>" and "<tmp>" expanded)
    std::string message;
  };
  const std::string kNoBrowser =
      "The browser '<tmp>/bin/browser' does not exist.\r\rPlease locate the correct one and try "
      "again.";
  const Case cases[] = {
      {"bare name in the program folder",
       "favorites.html",
       true,
       false,
       {"<tmp>/bin/browser", "<prog>/favorites.html"},
       ""},
      {"bare name with blanks",
       "  favorites.html ",
       true,
       false,
       {"<tmp>/bin/browser", "<prog>/favorites.html"},
       ""},
      {"full path with spaces, one argument",
       "<tmp>/My Pages/x y.htm",
       true,
       false,
       {"<tmp>/bin/browser", "<tmp>/My Pages/x y.htm"},
       ""},
      {"web address needs no file",
       "HTTP://host/page.html",
       true,
       false,
       {"<tmp>/bin/browser", "HTTP://host/page.html"},
       ""},
      {"secure web address too",
       "https://host/page.html",
       true,
       false,
       {"<tmp>/bin/browser", "https://host/page.html"},
       ""},
      {"empty", "", false, false, {}, ""},
      {"blanks only", "   ", false, false, {}, ""},
      {"missing page", "gone.html", true, false, {}, "The file 'gone.html' does not exist."},
      {"browser tested first", "gone.html", false, false, {}, kNoBrowser},
      {"launch fails",
       "favorites.html",
       true,
       true,
       {"<tmp>/bin/browser", "<prog>/favorites.html"},
       "Could not start it: no reason."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowTest t;
    const auto expand = [&t](std::string text) {
      for (const auto& [key, value] :
           {std::pair{std::string("<prog>"), t.program_folder}, {"<tmp>", t.folder.path()}}) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
          text.replace(at, key.size(), value);
        }
      }
      return text;
    };
    t.folder.Write("Prog/favorites.html", "page");
    t.folder.Write("My Pages/x y.htm", "page");
    if (c.browser_exists) t.folder.Write("bin/browser", "#!/bin/sh\n");
    if (c.launch_fails) t.toolkit.launch_result = Status::Failure("Could not start it: no reason.");
    t.Field("txtOutFilename")->setText(QString::fromStdString(expand(c.out_filename)));

    t.Button("cmdViewPage")->click();

    std::vector<LaunchCall> expected_launches;
    if (!c.launch.empty()) expected_launches.push_back({expand(c.launch[0]), expand(c.launch[1])});
    EXPECT_EQ(t.toolkit.launches, expected_launches);
    std::vector<std::string> expected_messages;
    if (!c.message.empty()) expected_messages.push_back(expand(c.message));
    EXPECT_EQ(t.toolkit.messages, expected_messages);
  }
}

// The browser field is read as a path, without the blanks around it and with
// "~" for the home folder, or as a program name looked up in PATH.
TEST(ViewTest, BrowserIsAPathOrAProgramOnThePath) {
  struct Case {
    const char* typed;     // "<tmp>" expanded
    const char* launched;  // null: no launch, the browser is reported missing
  };
  const Case cases[] = {
      {"<tmp>/bin/browser ", "<tmp>/bin/browser"},
      {"~/bin/browser", "<tmp>/bin/browser"},
      {" pagebrowser", "<tmp>/onpath/pagebrowser"},
      {"nowhere", nullptr},
      {"plain", nullptr},  // on the path, but not executable
      {"<tmp>/bin/missing", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    WindowTest t;
    const auto expand = [&t](std::string text) {
      if (const auto at = text.find("<tmp>"); at != std::string::npos) {
        text.replace(at, 5, t.folder.path());
      }
      return text;
    };
    const std::string page = t.folder.Write("Prog/favorites.html", "page");
    t.folder.Write("bin/browser", "#!/bin/sh\n");
    const std::string on_path = t.folder.Write("onpath/pagebrowser", "#!/bin/sh\n");
    ::chmod(on_path.c_str(), 0755);
    t.folder.Write("onpath/plain", "#!/bin/sh\n");
    ScopedEnvironment home("HOME", t.folder.path());
    ScopedEnvironment path("PATH", t.folder.path() + "/onpath");
    t.Field("txtOutFilename")->setText(QStringLiteral("favorites.html"));
    t.Field("txtBrowserPath")->setText(QString::fromStdString(expand(c.typed)));

    t.Window().View();

    if (c.launched != nullptr) {
      const std::vector<LaunchCall> expected = {{expand(c.launched), page}};
      EXPECT_EQ(t.toolkit.launches, expected);
      EXPECT_EQ(t.toolkit.messages, std::vector<std::string>{});
    } else {
      EXPECT_TRUE(t.toolkit.launches.empty());
      ASSERT_EQ(t.toolkit.messages.size(), 1u);
      const std::string missing =
          "The browser '" + std::string(TrimSpaces(expand(c.typed))) + "' does not exist.";
      EXPECT_EQ(t.toolkit.messages[0].rfind(missing, 0), 0u) << t.toolkit.messages[0];
    }
  }
}

TEST(RemoteNameTest, FollowsTheOutputField) {
  WindowTest t;
  QLineEdit* output = t.Field("txtOutFilename");
  QLineEdit* remote = t.Field("txtFTPOutputTo");

  output->setText(QStringLiteral("/web/index.htm"));
  EXPECT_EQ(remote->text(), QStringLiteral("index.htm"));
  output->setText(QStringLiteral("/web/"));
  EXPECT_EQ(remote->text(), QStringLiteral(""));

  // A typed remote name lasts until the output field changes again.
  output->setText(QStringLiteral("other.html"));
  remote->setText(QStringLiteral("typed.html"));
  t.Window().WriteFields(t.Window().ReadFields());
  EXPECT_EQ(remote->text(), QStringLiteral("typed.html"));
  t.Button("cmdReset")->click();
  EXPECT_EQ(output->text(), QStringLiteral("favorites.html"));
  EXPECT_EQ(remote->text(), QStringLiteral("favorites.html"));
  EXPECT_EQ(t.Field("txtTitle")->text(), QStringLiteral("My Favorites"));
  EXPECT_EQ(t.Field("txtStartPath")->text().toStdString(), t.places.start_path);
}

// Waits up to five seconds for a file to appear with some content.
std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 100; ++i) {
    std::error_code error;
    if (std::filesystem::file_size(path, error) > 0 && !error) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return ReadWholeFile(path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

TEST(QtLauncherTest, StartsTheProgramWithTheTargetAsOneArgument) {
  EnsureApplication();
  TempFolder folder;
  const std::string record = folder.path() + "/arguments.txt";
  const std::string script =
      folder.Write("record-arguments", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record +
                                           ".part'\nmv '" + record + ".part' '" + record + "'\n");
  ::chmod(script.c_str(), 0755);
  const std::string page = folder.Write("My Pages/a & b.html", "page");

  QtLauncher launcher;
  const Status launched = launcher.Launch(script, page);
  ASSERT_TRUE(launched.ok()) << launched.message();
  EXPECT_EQ(WaitForFile(record), "1\n" + page + "\n");

  // A file that cannot be run: the message names it and the reason.
  const std::string not_a_program = folder.Write("not a program", "text");
  const Status refused = launcher.Launch(not_a_program, page);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find(not_a_program), std::string::npos) << refused.message();
  EXPECT_NE(refused.message().find("ermission denied"), std::string::npos) << refused.message();
}

}  // namespace
}  // namespace sylvadex::testing
