// Start-up, the switches, Build, Exit and the close box.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "pagegen/page_builder.h"
#include "tests/ui/ui_test_support.h"
#include "ui/switches.h"
#include "ui/window_geometry.h"

namespace sylvadex::testing {
namespace {

std::string Text(QLineEdit* field) { return field->text().toStdString(); }

TEST(StartUpTest, FillsTheFieldsFromSettingsAndDefaults) {
  struct Case {
    const char* name;
    std::optional<std::string> settings;  // no file when empty
    const char* title;
    const char* out_filename;
    const char* start_path;  // "<defaults>" for the default start folder
    const char* exclude;
    const char* remote_name;
  };
  const Case cases[] = {
      {"no settings file", std::nullopt, "My Favorites", "favorites.html", "<defaults>", "",
       "favorites.html"},
      {"title, output and start empty", "InputPath = \r\nOutputFile = \r\nTitle = \r\nExclude = Old\r\n",
       "My Favorites", "favorites.html", "<defaults>", "", "favorites.html"},
      {"only the title set", "Title = Mine\r\n", "Mine", "", "", "", ""},
      {"missing start folder",
       "InputPath = /no/such/folder\r\nOutputFile = /web/index.htm\r\nTitle = T\r\n"
       "Exclude = Old\r\n",
       "T", "/web/index.htm", "/no/such/folder", "Old", "index.htm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowTest t;
    if (c.settings) t.folder.Write("Prog/SYLDEX.DAT", *c.settings);
    MainWindow& window = t.Window();
    window.StartUp({});

    EXPECT_EQ(Text(t.Field("txtTitle")), c.title);
    EXPECT_EQ(Text(t.Field("txtOutFilename")), c.out_filename);
    const std::string start =
        std::string(c.start_path) == "<defaults>" ? t.places.start_path : c.start_path;
    EXPECT_EQ(Text(t.Field("txtStartPath")), start);
    EXPECT_EQ(Text(t.Field("txtExclude")), c.exclude);
    EXPECT_EQ(Text(t.Field("txtFTPOutputTo")), c.remote_name);
    EXPECT_EQ(Text(t.Field("txtBrowserPath")), t.places.browser_path);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.exit_status().has_value());
    EXPECT_TRUE(t.toolkit.messages.empty());
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(t.program_folder));
  }
}

TEST(SwitchesTest, FoundAnywhereInAnyCaseOnce) {
  struct Case {
    std::vector<std::string> arguments;
    Switches expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{"-autogo", "-autoexit"}, {true, false, true}},
      {{"x-AUTOGOx"}, {true, false, false}},
      {{"-AutoPut", "-AUTOPUT"}, {false, true, false}},
      {{"page.html", "-auto", "go", "autoexit"}, {}},
      {{"-autogo-autoput-autoexit"}, {true, true, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindSwitches(c.arguments), c.expected) << ::testing::PrintToString(c.arguments);
  }
}

// Counts the times a widget is shown.
class ShowCounter final : public QObject {
 public:
  int shows = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) ++shows;
    return QObject::eventFilter(watched, event);
  }
};

TEST(StartUpTest, AutoGoAutoExitBuildsSavesAndEnds) {
  WindowTest t;
  t.folder.Write("Tree/notes.txt", "x");
  t.folder.Write("Tree/Sub/link.url", "[InternetShortcut]\r\nURL=http://example.org/\r\n");
  const std::string tree = t.folder.path() + "/Tree";
  t.folder.Write("Prog/SYLDEX.DAT", "InputPath = " + tree +
                                        "\r\nOutputFile = page.html\r\nTitle = My Links\r\n");
  MainWindow& window = t.Window();
  ShowCounter counter;
  window.installEventFilter(&counter);

  bool main_visible_at_message = true;
  bool status_visible_at_message = true;
  t.toolkit.on_message = [&] {
    main_visible_at_message = window.isVisible();
    status_visible_at_message = window.status_window().isVisible();
  };
  window.StartUp({"x-AUTOGOx", "-autoexit", "-autogo"});

  EXPECT_EQ(window.exit_status(), 0);
  ASSERT_EQ(t.toolkit.messages, std::vector<std::string>{"Web Page built successfully."});
  EXPECT_EQ(t.toolkit.beeps, 1);
  EXPECT_FALSE(main_visible_at_message);
  EXPECT_FALSE(status_visible_at_message);
  EXPECT_EQ(counter.shows, 1);  // shown at the end of Build, then closed by Exit
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.status_window().isVisible());

  // The page is the one the builder makes from the window's fields and the
  // clock, written in the program folder.
  Fields fields = window.ReadFields();
  EXPECT_EQ(fields.start_path, tree);
  std::string expected_page;
  WalkCounts counts;
  ASSERT_TRUE(BuildPageText(fields, t.now, t.file_system, expected_page, counts).ok());
  EXPECT_NE(expected_page.find("As of: Thursday, March 20, 1997 at 10:35 AM"), std::string::npos);
  EXPECT_NE(expected_page.find("http://example.org/"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(t.program_folder + "/page.html"), expected_page);

  EXPECT_EQ(ReadWholeFile(t.SettingsFile()),
            "InputPath = " + tree +
                "\r\nOutputFile = page.html\r\nTitle = My Links\r\nExclude = \r\n"
                "BackgroundPic = \r\nBackgroundSound = \r\nBrowserPath = " +
                t.places.browser_path + "\r\n");
}

TEST(StartUpTest, ExitStatusReportsFailedSwitchCommands) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool start_exists;
    bool settings_writable;
    int status;
    const char* message_names;  // a text every message must hold, or null for no message
  };
  const Case cases[] = {
      {"build fails", {"-AUTOGO", "-AUTOEXIT"}, false, true, 1, "/Missing"},
      {"settings cannot be written", {"-autoexit"}, true, false, 1, "SYLDEX.DAT"},
      {"exit alone", {"-autoexit"}, true, true, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowTest t;
    const std::string start = t.folder.path() + (c.start_exists ? "/Tree" : "/Missing");
    if (c.start_exists) t.folder.Write("Tree/a.txt", "a");
    // Folder in place of the settings file: no one, root included, can replace it.
    if (!c.settings_writable) t.folder.MakeFolder("Prog/SYLDEX.DAT/x");
    MainWindow& window = t.Window();
    t.Field("txtStartPath")->setText(QString::fromStdString(start));
    t.Field("txtTitle")->setText(QStringLiteral("T"));
    t.Field("txtOutFilename")->setText(QStringLiteral("page.html"));

    window.StartUp(c.arguments);

    EXPECT_EQ(window.exit_status(), c.status);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.status_window().isVisible());
    EXPECT_FALSE(std::filesystem::exists(t.program_folder + "/page.html"));
    if (c.message_names == nullptr) {
      EXPECT_TRUE(t.toolkit.messages.empty());
    } else {
      ASSERT_EQ(t.toolkit.messages.size(), 1u);
      EXPECT_NE(t.toolkit.messages[0].find(c.message_names), std::string::npos)
          << t.toolkit.messages[0];
    }
    if (c.settings_writable) {
      EXPECT_NE(ReadWholeFile(t.SettingsFile()).find("InputPath = " + start + "\r\n"),
                std::string::npos);
    }
  }
}

TEST(BuildTest, FailureBringsTheWindowBackAndWritesNothing) {
  WindowTest t;
  MainWindow& window = t.Window();
  window.StartUp({});
  t.folder.Write("Prog/page.html", "old page");
  t.Field("txtStartPath")->setText(QString::fromStdString(t.folder.path() + "/Missing"));
  t.Field("txtOutFilename")->setText(QStringLiteral("page.html"));
  bool status_visible_during_walk = false;
  t.toolkit.on_message = [&] { status_visible_during_walk = window.status_window().isVisible(); };

  EXPECT_FALSE(window.Build());

  ASSERT_EQ(t.toolkit.messages.size(), 1u);
  EXPECT_NE(t.toolkit.messages[0].find(t.folder.path() + "/Missing"), std::string::npos);
  EXPECT_FALSE(status_visible_during_walk);
  EXPECT_EQ(t.toolkit.beeps, 0);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.status_window().isVisible());
  EXPECT_EQ(ReadWholeFile(t.program_folder + "/page.html"), "old page");
}

TEST(ExitTest, ExitSavesAndTheCloseBoxDoesNot) {
  for (const bool by_close_box : {false, true}) {
    SCOPED_TRACE(by_close_box ? "close box" : "Exit");
    WindowTest t;
    MainWindow& window = t.Window();
    window.StartUp({});
    t.Field("txtTitle")->setText(QStringLiteral("Changed"));

    if (by_close_box) {
      window.close();
    } else {
      t.Button("cmdExit")->click();
    }

    EXPECT_EQ(window.exit_status(), 0);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(std::filesystem::exists(t.SettingsFile()), !by_close_box);
    if (!by_close_box) {
      EXPECT_NE(ReadWholeFile(t.SettingsFile()).find("Title = Changed\r\n"), std::string::npos);
    }
  }
}

TEST(CenterFormTest, CentresAcrossAndAboveTheMiddleWithoutClamping) {
  struct Case {
    QRect screen;
    QSize window;
    QPoint expected;
  };
  const Case cases[] = {
      {QRect(0, 0, 1280, 1024), QSize(470, 318), QPoint(405, 276)},
      // Taller than 0.85 of the screen: the top goes above the screen.
      {QRect(0, 0, 800, 600), QSize(400, 600), QPoint(200, -45)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CenterFormPosition(c.screen, c.window), c.expected);
  }
}

// The program itself, first run, "-AutoExit": the defaults are applied and
// saved in the program folder (the writable folder of the executable), and
// the exit status is 0 without any window event loop.
TEST(ProgramTest, FirstRunWithAutoExitSavesTheDefaults) {
  EnsureApplication();
  TempFolder folder;
  const std::string program = folder.MakeFolder("Prog") + "/sylvadex";
  std::filesystem::copy_file(SYLVADEX_BIN_DIR "/sylvadex", program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  const std::string home = folder.MakeFolder("Home");
  // In the sanitizer build the program checks for leaks as it ends; the few
  // blocks fontconfig keeps are its own.
  const std::string suppressions = folder.Write("lsan.supp", "leak:libfontconfig.so\n");

  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), QString::fromStdString(home));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("LSAN_OPTIONS"),
                     QString::fromStdString("suppressions=" + suppressions));
  process.setProcessEnvironment(environment);
  process.start(QString::fromStdString(program), {QStringLiteral("-AutoExit")});
  ASSERT_TRUE(process.waitForFinished(60000)) << process.errorString().toStdString();
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  EXPECT_EQ(ReadWholeFile(folder.path() + "/Prog/SYLDEX.DAT"),
            "InputPath = " + home + "/Favorites\r\nOutputFile = favorites.html\r\n"
            "Title = My Favorites\r\nExclude = \r\nBackgroundPic = aged-paper.jpg\r\n"
            "BackgroundSound = Cursum3.mid\r\nBrowserPath = /usr/bin/xdg-open\r\n");
}

}  // namespace
}  // namespace sylvadex::testing
