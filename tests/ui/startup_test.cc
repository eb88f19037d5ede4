// Start-up, the switches, Build, Exit and the close box.

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "pages/page_builder.h"
#include "tests/core/fake_file_system.h"
#include "window/terminal_messages.h"
#include "tests/ui/ui_test_support.h"
#include "window/switches.h"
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
      {"title, output and start empty",
       "InputPath = \r\nOutputFile = \r\nTitle = \r\nExclude = Old\r\n", "My Favorites",
       "favorites.html", "<defaults>", "", "favorites.html"},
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
  t.folder.Write("Prog/SYLDEX.DAT",
                 "InputPath = " + tree + "\r\nOutputFile = page.html\r\nTitle = My Links\r\n");
  MainWindow& window = t.Window();
  ShowCounter counter;
  window.installEventFilter(&counter);

  window.StartUp({"x-AUTOGOx", "-autoexit", "-autogo"});

  EXPECT_EQ(window.exit_status(), 0);
  // Unattended: no box waits for OK; the message is a line on the stream.
  EXPECT_EQ(t.toolkit.messages, std::vector<std::string>{});
  // The page is not in the tree it lists, so the link to notes.txt by its
  // bare name leads nowhere: the result says so.
  EXPECT_EQ(t.unattended_output.str(),
            "sylvadex: Web Page built successfully. Written to " + t.program_folder +
                "/page.html One warning: The page is not in the folder it lists ('" + tree +
                "'), and files are linked by name only, so their links lead nowhere; use the "
                "table layout or Local file references.\n");
  EXPECT_EQ(t.toolkit.beeps, 1);
  EXPECT_EQ(counter.shows, 1);  // shown at the end of Build, then closed by Exit
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.status_window().isVisible());

  // The page is the one the builder makes from the window's fields and the
  // clock, written in the program folder.
  Fields fields = window.ReadFields();
  EXPECT_EQ(fields.start_path, tree);
  testing::StringFile built;
  WalkCounts counts;
  ASSERT_TRUE(WritePage(fields, t.now, t.file_system, built, counts, BuildControl{}).ok());
  const std::string& expected_page = built.text;
  EXPECT_NE(expected_page.find("As of: Thursday, March 20, 1997 at 10:35 AM"), std::string::npos);
  EXPECT_NE(expected_page.find("http://example.org/"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(t.program_folder + "/page.html"), expected_page);

  EXPECT_EQ(ReadWholeFile(t.SettingsFile()),
            "InputPath = " + tree +
                "\r\nOutputFile = page.html\r\nTitle = My Links\r\nExclude = \r\n"
                "BackgroundPic = \r\nBackgroundSound = \r\nBrowserPath = " +
                t.places.browser_path + "\r\n");
}

// Shortcuts that lead nowhere are left out of the page, and the result
// names the first few of them and counts the rest.
// An installed copy's folders apart: the settings are read from one folder
// (here where an earlier version kept them) and saved in another, made
// private when missing; the page given by a bare name is written in the work
// folder, made when missing, and View and Browse take bare names from there.
TEST(StartUpTest, SettingsAndWorkFoldersApartAreMadeAndUsed) {
  WindowTest t;
  const std::string tree = t.folder.path() + "/Tree";
  t.folder.Write("Tree/notes.txt", "x");
  const std::string earlier_settings =
      "InputPath = " + tree + "\r\nOutputFile = page.html\r\nTitle = Kept\r\n";
  t.folder.Write("Earlier/SYLDEX.DAT", earlier_settings);
  t.folder.Write("bin/browser", "#!/bin/sh\n");
  const std::string work = t.folder.path() + "/Docs/Sylvadex";
  const std::string settings = t.folder.path() + "/Config/sylvadex";
  t.folders = ProgramFolders{settings, t.folder.path() + "/Earlier", work};
  MainWindow& window = t.Window();

  window.StartUp({"-autogo"});

  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(work));
  ASSERT_EQ(t.toolkit.messages.size(), 1u);
  EXPECT_EQ(t.toolkit.messages[0].rfind(
                "Web Page built successfully.\rWritten to " + work + "/page.html\r", 0),
            0u)
      << t.toolkit.messages[0];
  EXPECT_NE(ReadWholeFile(work + "/page.html").find("Kept"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(t.program_folder + "/page.html"));

  t.Button("cmdViewPage")->click();
  const std::vector<FakeToolkit::LaunchCall> viewed = {
      {t.folder.path() + "/bin/browser", work + "/page.html"}};
  EXPECT_EQ(t.toolkit.launches, viewed);
  t.toolkit.chosen = work + "/chosen.jpg";
  t.BrowseButton(0)->click();
  EXPECT_EQ(Text(t.Field("txtBackgroundPic")), "chosen.jpg");

  t.Button("cmdExit")->click();
  EXPECT_EQ(window.exit_status(), 0);
  EXPECT_NE(ReadWholeFile(settings + "/SYLDEX.DAT").find("Title = Kept\r\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_regular_file(settings + "/SYLDEX.OPT"));
  EXPECT_EQ(std::filesystem::status(settings).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // The earlier folder is only read.
  EXPECT_EQ(ReadWholeFile(t.folder.path() + "/Earlier/SYLDEX.DAT"), earlier_settings);
  EXPECT_FALSE(std::filesystem::exists(t.folder.path() + "/Earlier/SYLDEX.OPT"));
}

// A folder that cannot be made is named with the reason: the work folder at
// start-up, the settings folder when Exit saves (and the exit status is 1).
TEST(StartUpTest, FoldersThatCannotBeMadeAreNamed) {
  struct Case {
    const char* what;
    const char* work;
    const char* settings;
    const char* message;
    int status;
  };
  const Case cases[] = {
      {"work folder", "File/Sylvadex", "Config",
       "Cannot make the folder '<tmp>/File/Sylvadex': "
       "Not a directory.",
       0},
      {"settings folder", "Work", "File/sylvadex",
       "Cannot make the folder '<tmp>/File/sylvadex': Not a directory.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WindowTest t;
    t.folder.Write("File", "a file");
    const std::string tmp = t.folder.path() + "/";
    t.folders = ProgramFolders{tmp + c.settings, tmp + c.settings, tmp + c.work};
    MainWindow& window = t.Window();

    window.StartUp({"-autoexit"});

    std::string message = c.message;
    message.replace(message.find("<tmp>/"), 6, tmp);
    EXPECT_EQ(t.unattended_output.str(), "sylvadex: " + message + "\n");
    EXPECT_EQ(window.exit_status(), c.status);
  }
}

TEST(StartUpTest, BuildReportsWhatItLeftOut) {
  WindowTest t;
  t.folder.Write("Tree/a.txt", "a");
  for (char c = 'a'; c <= 'g'; ++c) {
    const std::string link = t.folder.path() + "/Tree/" + c + ".url";
    ASSERT_EQ(::symlink("nowhere", link.c_str()), 0);
  }
  t.folder.Write("Prog/SYLDEX.DAT", "InputPath = " + t.folder.path() +
                                        "/Tree\r\nOutputFile = page.html\r\nTitle = T\r\n");
  MainWindow& window = t.Window();
  window.StartUp({});
  ASSERT_TRUE(window.Build());

  std::string expected = "Web Page built successfully.\rWritten to " + t.program_folder +
                         "/page.html\r\r7 folders or shortcuts could not be read and were left "
                         "out:";
  for (char c = 'a'; c <= 'e'; ++c) {
    expected += "\rCannot read the file '" + t.folder.path() + "/Tree/" + c +
                ".url': No such file or directory.";
  }
  expected += "\rand 2 more.\r\rOne warning:\rThe page is not in the folder it lists ('" +
              t.folder.path() +
              "/Tree'), and files are linked by name only, so their links lead nowhere; use "
              "the table layout or Local file references.";
  EXPECT_EQ(t.toolkit.messages, std::vector<std::string>{expected});
  EXPECT_NE(ReadWholeFile(t.folder.path() + "/Prog/page.html").find("a.txt"), std::string::npos);
}

// A page written away from the program's background picture gets a copy of
// it beside it, unless a file of that name is there already.
TEST(StartUpTest, BuildPutsTheShippedBackgroundBesideThePage) {
  const std::string shipped = ReadWholeFile(SYLVADEX_BIN_DIR "/aged-paper.jpg");
  ASSERT_FALSE(shipped.empty());
  struct Case {
    const char* background;
    const char* already_there;  // nullptr: nothing beside the page
    const char* expected;       // nullptr: still nothing there afterwards
  };
  const Case cases[] = {
      {"aged-paper.jpg", nullptr, "<shipped>"},
      {"aged-paper.jpg", "my own paper", "my own paper"},
      {"not-shipped.jpg", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.background) + (c.already_there ? " over a file" : ""));
    WindowTest t;
    t.folder.Write("Tree/a.txt", "a");
    const std::string beside = t.folder.path() + "/Site/" + c.background;
    if (c.already_there) t.folder.Write(std::string("Site/") + c.background, c.already_there);
    t.folder.MakeFolder("Site");
    t.folder.Write("Prog/SYLDEX.DAT", "InputPath = " + t.folder.path() + "/Tree\r\nOutputFile = " +
                                          t.folder.path() + "/Site/page.html\r\nTitle = T\r\n" +
                                          "BackgroundPic = " + c.background + "\r\n");
    MainWindow& window = t.Window();
    window.StartUp({});
    ASSERT_TRUE(window.Build());
    if (c.expected == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(beside));
    } else {
      EXPECT_EQ(ReadWholeFile(beside),
                std::string(c.expected) == "<shipped>" ? shipped : std::string(c.expected));
    }
  }
}

// A settings file too large to be one is not read, and start-up says so.
TEST(StartUpTest, AnOversizedSettingsFileIsReported) {
  WindowTest t;
  t.folder.Write("Prog/SYLDEX.DAT", "Title = x\r\n" + std::string(kMaxSettingsSize, ' '));
  MainWindow& window = t.Window();
  window.StartUp({});
  EXPECT_EQ(t.toolkit.messages,
            std::vector<std::string>{"The settings file '" + t.folder.path() +
                                     "/Prog/SYLDEX.DAT' is larger than 1 MiB, which no settings "
                                     "file is; it was not read."});
  EXPECT_EQ(Text(t.Field("txtTitle")), "My Favorites");
}

// Without "-AUTOEXIT" someone is at the window: the outcome of "-AUTOGO" is a
// box, shown while the main and progress windows are hidden, and the window
// stays open afterwards.
TEST(StartUpTest, AutoGoAloneShowsItsMessageInABox) {
  WindowTest t;
  t.folder.Write("Tree/a.url", "URL=https://example.org/\r\n");
  t.folder.Write("Prog/SYLDEX.DAT", "InputPath = " + t.folder.path() +
                                        "/Tree\r\nOutputFile = page.html\r\nTitle = T\r\n");
  MainWindow& window = t.Window();
  bool main_visible_at_message = true;
  bool status_visible_at_message = true;
  t.toolkit.on_message = [&] {
    main_visible_at_message = window.isVisible();
    status_visible_at_message = window.status_window().isVisible();
  };

  window.StartUp({"-AutoGo"});

  const std::vector<std::string> built = {"Web Page built successfully.\rWritten to " +
                                          t.program_folder + "/page.html"};
  EXPECT_EQ(t.toolkit.messages, built);
  EXPECT_EQ(t.unattended_output.str(), "");
  EXPECT_FALSE(main_visible_at_message);
  EXPECT_FALSE(status_visible_at_message);
  EXPECT_FALSE(window.exit_status().has_value());
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(std::filesystem::exists(t.program_folder + "/page.html"));
}

TEST(StartUpTest, ExitStatusReportsFailedSwitchCommands) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* start;  // below the test folder; only "/Tree" exists
    bool settings_writable;
    int status;
    // A text the one message line must hold, or null for no message.
    const char* message_names;
  };
  const Case cases[] = {
      {"build fails", {"-AUTOGO", "-AUTOEXIT"}, "/Missing", true, 1, "/Missing'"},
      // The line breaks of the name are escaped: the message stays one line.
      {"build fails on a name with control characters",
       {"-autogo -autoexit"},
       "/Mis\nsing\x1b[2J",
       true,
       1,
       "/Mis\\x0Asing\\x1B[2J'"},
      {"settings cannot be written", {"-autoexit"}, "/Tree", false, 1, "SYLDEX.DAT"},
      {"exit alone", {"-autoexit"}, "/Tree", true, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowTest t;
    const std::string start = t.folder.path() + c.start;
    t.folder.Write("Tree/a.txt", "a");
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
    // "-AUTOEXIT": never a box, one line on the stream per message.
    EXPECT_TRUE(t.toolkit.messages.empty());
    const std::string output = t.unattended_output.str();
    if (c.message_names == nullptr) {
      EXPECT_EQ(output, "");
    } else {
      EXPECT_EQ(output.rfind("sylvadex: ", 0), 0u) << output;
      EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
      EXPECT_NE(output.find(c.message_names), std::string::npos) << output;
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

// A start path that names a file is a bookmark file to convert; a file of
// no known kind is reported and nothing is written.
TEST(BuildTest, AFileAsTheTreeToConvertIsReadAsABookmarkFile) {
  WindowTest t;
  MainWindow& window = t.Window();
  window.StartUp({});
  const std::string bookmarks = t.folder.Write(
      "bookmarks.html",
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n<DT><H3>Reading</H3>\n<DL><p>\n"
      "<DT><A HREF=\"https://b.example/\">B first</A>\n<DT><A HREF=\"https://a.example/\">A "
      "second</A>\n</DL><p>\n</DL><p>\n");
  const std::string notes = t.folder.Write("notes.txt", "Just notes.\n");
  t.Field("txtOutFilename")->setText(QStringLiteral("page.html"));

  t.Field("txtStartPath")->setText(QString::fromStdString(notes));
  EXPECT_FALSE(window.Build());
  ASSERT_EQ(t.toolkit.messages.size(), 1u);
  EXPECT_NE(t.toolkit.messages[0].find("'" + notes + "' is not a bookmark file"), std::string::npos)
      << t.toolkit.messages[0];
  EXPECT_FALSE(std::filesystem::exists(t.program_folder + "/page.html"));

  t.Field("txtStartPath")->setText(QString::fromStdString(bookmarks));
  ASSERT_TRUE(window.Build()) << t.toolkit.messages.back();
  const std::string page = ReadWholeFile(t.program_folder + "/page.html");
  const std::size_t heading = page.find("<H3>Reading</H3>");
  const std::size_t first = page.find("<A HREF = \"https://b.example/\">B first</a>");
  const std::size_t second = page.find("<A HREF = \"https://a.example/\">A second</a>");
  ASSERT_NE(second, std::string::npos) << page;
  EXPECT_LT(heading, first);
  EXPECT_LT(first, second);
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

TEST(MessageLineTest, OneLinePerMessageWithBreaksJoinedAndControlsEscaped) {
  struct Case {
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {"Web Page built successfully.", "Web Page built successfully."},
      {"The browser 'b' does not exist.\r\rPlease locate it.",
       "The browser 'b' does not exist. Please locate it."},
      {"one\r\ntwo\r\n\rthree", "one two three"},
      // A line feed without a carriage return is part of a name, not a break.
      {"'a\nb\x1b]0;x\x07' \xff", "'a\\x0Ab\\x1B]0;x\\x07' \\xFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageLine(c.text), c.line) << c.line;

  std::ostringstream out;
  TerminalMessages messages(out);
  messages.Show("a\rb");
  messages.Show("c");
  EXPECT_EQ(out.str(), "sylvadex: a b\nsylvadex: c\n");
}

// The program itself, copied into a folder of its own (its program folder),
// with HOME in a temporary folder and no display.
class ProgramTest : public ::testing::Test {
 protected:
  struct Outcome {
    bool ended = false;  // by itself, before the time limit
    int status = -1;
    std::string output;  // standard output
    std::string errors;  // standard error
  };

  void SetUp() override {
    EnsureApplication();
    program_ = folder_.MakeFolder("Prog") + "/sylvadex";
    std::filesystem::copy_file(SYLVADEX_BIN_DIR "/sylvadex", program_);
    std::filesystem::permissions(program_, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    home_ = folder_.MakeFolder("Home");
  }

  // Runs the program with `arguments`; one that has not ended after the time
  // limit is waiting for someone, and is killed.
  Outcome Run(const QStringList& arguments, bool display = true) {
    // In the sanitizer build the program checks for leaks as it ends; the
    // few blocks fontconfig keeps are its own.
    const std::string suppressions = folder_.Write("lsan.supp", "leak:libfontconfig.so\n");
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home_));
    if (display) {
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
      for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        environment.remove(QString::fromLatin1(name));
      }
    }
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
                       QString::fromStdString("suppressions=" + suppressions));
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(program_), arguments);
    Outcome outcome;
    outcome.ended = process.waitForFinished(kTimeLimitMs);
    if (!outcome.ended) {
      process.kill();
      process.waitForFinished();
    }
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.output = process.readAllStandardOutput().toStdString();
    outcome.errors = process.readAllStandardError().toStdString();
    return outcome;
  }

  static constexpr int kTimeLimitMs = 30000;
  TempFolder folder_;
  std::string program_;
  std::string home_;
};

// First run, "-AutoExit": the defaults are applied and saved in the program
// folder (the writable folder of the executable), and the exit status is 0
// without any window event loop.
TEST_F(ProgramTest, FirstRunWithAutoExitSavesTheDefaults) {
  const Outcome outcome = Run({QStringLiteral("-AutoExit")});
  ASSERT_TRUE(outcome.ended) << "still running after the time limit";
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(ReadWholeFile(folder_.path() + "/Prog/SYLDEX.DAT"),
            "InputPath = " + home_ +
                "/Favorites\r\nOutputFile = favorites.html\r\n"
                "Title = My Favorites\r\nExclude = \r\nBackgroundPic = aged-paper.jpg\r\n"
                "BackgroundSound = Cursum3.mid\r\nBrowserPath = /usr/bin/xdg-open\r\n");
}

// Help, the version and a missing display are answered on the terminal,
// without a window.
TEST_F(ProgramTest, HelpVersionAndNoDisplayNeedNoWindow) {
  Outcome outcome = Run({QStringLiteral("--help")}, /*display=*/false);
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.output.rfind("Usage: sylvadex [-AUTOGO] [-AUTOPUT] [-AUTOEXIT]\n", 0), 0u);
  EXPECT_NE(outcome.output.find("sylvadex-cli"), std::string::npos);

  outcome = Run({QStringLiteral("--version")}, /*display=*/false);
  EXPECT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(outcome.output.rfind("sylvadex ", 0), 0u);
  EXPECT_EQ(outcome.output.back(), '\n');

  outcome = Run({QStringLiteral("-AUTOGO")}, /*display=*/false);
  ASSERT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.errors,
            "sylvadex: there is no display to open the window on (DISPLAY and WAYLAND_DISPLAY "
            "are not set); build pages with sylvadex-cli, or run sylvadex under xvfb-run.\n");
  EXPECT_FALSE(std::filesystem::exists(folder_.path() + "/Prog/SYLDEX.DAT"));
}

// Unattended runs end by themselves: every message the switches bring is a
// line on standard error, and the status says whether all went well.
TEST_F(ProgramTest, UnattendedRunsEndByThemselvesWithTheirMessagesOnStandardError) {
  struct Case {
    const char* name;
    QStringList arguments;
    int status;
    const char* line;
    bool page_written;
  };
  const Case cases[] = {
      // The publishing fields start empty: there is no host to publish to.
      {"publish without a host",
       {"-autoput", "-autoexit"},
       1,
       "sylvadex: No host given: type the name of the server to publish to.\n",
       false},
      {"build",
       {"-AUTOGO", "-AUTOEXIT"},
       0,
       "sylvadex: Web Page built successfully. Written to <prog>/page.html",
       true},
  };
  folder_.Write("Tree/a.txt", "a");
  folder_.Write("Prog/SYLDEX.DAT", "InputPath = " + folder_.path() +
                                       "/Tree\r\nOutputFile = page.html\r\nTitle = T\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Run(c.arguments);
    ASSERT_TRUE(outcome.ended) << "still running after the time limit";
    EXPECT_EQ(outcome.status, c.status) << outcome.errors;
    std::string line = c.line;
    if (const auto at = line.find("<prog>"); at != std::string::npos) {
      line.replace(at, 6, folder_.path() + "/Prog");
    }
    EXPECT_NE(outcome.errors.find(line), std::string::npos) << outcome.errors;
    const std::string page = folder_.path() + "/Prog/page.html";
    EXPECT_EQ(std::filesystem::exists(page), c.page_written);
    if (c.page_written) {
      EXPECT_NE(ReadWholeFile(page).find("a.txt"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace sylvadex::testing
