// window/: the table of controls, the twips, the file types of the open-file
// dialog, the progress windows' text, and the commands' flow driven through
// a view with no toolkit behind it. Runs on every host, under Wine too.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text.h"
#include "os/host.h"
#include "os/native_file_system.h"
#include "settings/settings.h"
#include "tests/core/temp_folder.h"
#include "window/commands.h"
#include "window/controls.h"
#include "window/file_filter.h"
#include "window/geometry.h"
#include "window/progress_text.h"
#include "window/terminal_messages.h"

namespace sylvadex {
namespace {

using testing::ReadWholeFile;
using testing::TempFolder;

bool IsLabel(ControlKind kind) {
  return kind == ControlKind::kLabel || kind == ControlKind::kLeftLabel;
}

TEST(ControlTableTest, IdsAreUniqueAndTabVisitsEveryInputControlOnce) {
  std::set<int> ids;
  std::set<Control> inputs;
  for (const ControlEntry& control : MainControls()) {
    EXPECT_TRUE(ids.insert(static_cast<int>(control.id)).second) << control.name;
    if (!IsLabel(control.kind)) inputs.insert(control.id);
    // Inside the client area.
    EXPECT_GE(control.place.left, 0) << control.name;
    EXPECT_LE(control.place.left + control.place.width, kMainClientWidth) << control.name;
    EXPECT_LE(control.place.top + control.place.height, kMainClientHeight) << control.name;
    EXPECT_GT(control.place.width, 0) << control.name;
  }
  std::vector<Control> order(MainTabOrder().begin(), MainTabOrder().end());
  std::set<Control> visited(order.begin(), order.end());
  EXPECT_EQ(visited.size(), order.size()) << "a control is visited twice";
  EXPECT_EQ(visited, inputs);
  EXPECT_EQ(order.front(), Control::kTitle);
}

TEST(ControlTableTest, BrowseButtonsFillTheirFieldsAndAccessKeysDoNotClash) {
  EXPECT_EQ(BrowseField(0), Control::kBackgroundPic);
  EXPECT_EQ(BrowseField(1), Control::kBackgroundSound);
  EXPECT_EQ(BrowseField(2), Control::kOutFilename);
  EXPECT_EQ(BrowseField(3), Control::kNone);
  for (int index = 0; index < 3; ++index) {
    const ControlEntry* button = FindControl(BrowseButton(index));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->browse_index, index);
    EXPECT_STREQ(button->name, "cmdBrowse");
  }

  struct Case {
    const char* caption;
    char key;
  };
  const Case cases[] = {
      {"&Build", 'B'}, {"E&xit", 'X'}, {"Browse", 0}, {"Fish && &Chips", 'C'}, {"Trailing&", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AccessKey(c.caption), c.key) << c.caption;

  std::map<char, std::string> keys;
  for (const ControlEntry& control : MainControls()) {
    const char key = AccessKey(control.caption);
    if (key == 0) continue;
    EXPECT_TRUE(keys.emplace(key, control.name).second)
        << control.name << " and " << keys[key] << " share Alt+" << key;
  }
  EXPECT_EQ(keys.size(), 5u);  // Build, View, Put, Reset, Exit
}

TEST(TwipsTest, PixelsFollowTheResolution) {
  struct Case {
    double dpi;
    TwipsRect twips;
    PixelRect pixels;
  };
  const Case cases[] = {
      {96, {0, 0, kMainClientWidth, kMainClientHeight}, {0, 0, 470, 318}},
      {144, {0, 0, kMainClientWidth, kMainClientHeight}, {0, 0, 705, 477}},
      {96, {6192, 1980, 800, 435}, {413, 132, 53, 29}},
      {144, {6192, 1980, 800, 435}, {619, 198, 80, 44}},
      {120, {75, 2010, 2200, 225}, {6, 168, 183, 19}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TwipsToPixels(c.dpi, c.dpi).Rect(c.twips), c.pixels) << c.dpi;
  }
}

TEST(FileFilterTest, PairsOfDescriptionAndPatterns) {
  struct Case {
    const char* filter;
    std::vector<FileType> types;
  };
  const Case cases[] = {
      {"GIFs (*.gif)|*.gif|JPEGs (*.jpg;*.jpeg)|*.jpg;*.jpeg|All files (*.*)|*.*",
       {{"GIFs (*.gif)", "*.gif"},
        {"JPEGs (*.jpg;*.jpeg)", "*.jpg;*.jpeg"},
        {"All files (*.*)", "*.*"}}},
      // Blanks around patterns go; empty patterns and unpaired text too.
      {"Pages| *.htm ; ;*.html |Dangling", {{"Pages", "*.htm;*.html"}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFileFilter(c.filter), c.types) << c.filter;
}

TEST(ProgressTextTest, BuildCountsLinkCheckAndCancel) {
  BuildProgressState state;
  state.Start(false);
  EXPECT_EQ(state.Text(), "0 folders");
  WalkCounts counts;
  counts.folders = 1;
  state.Walked(counts);
  EXPECT_EQ(state.Text(), "1 folder");
  counts.folders = 0;  // a slower thread's older count does not take it back
  state.Walked(counts);
  EXPECT_EQ(state.Text(), "1 folder");

  state.Start(true, true);
  EXPECT_EQ(state.Text(), "Checking links...");
  state.CheckingLinks(12, 40);
  EXPECT_EQ(state.Text(), "Checking links: 12 of 40");
  state.LinksChecked();
  counts.folders = 3;
  counts.thumbnails = 1;
  state.Walked(counts);
  EXPECT_EQ(state.Text(), "3 folders, 1 thumbnail");
  state.Cancel();
  EXPECT_TRUE(state.cancelled());
  EXPECT_EQ(state.Text(), "Cancelling...");
  state.Start(false);  // a new build starts uncancelled, from nothing
  EXPECT_FALSE(state.cancelled());
  EXPECT_EQ(state.Text(), "0 folders");
}

TEST(ProgressTextTest, PutCountsAndCancel) {
  PutProgressState state;
  EXPECT_EQ(state.Text(), "Connecting...");
  state.Sent(TransferCounts{1, 3, 1024, 1234567});
  EXPECT_EQ(state.Text(), "Sent 1 of 3 files (1,024 of 1,234,567 bytes)");
  state.Cancel();
  EXPECT_EQ(state.Text(), "Cancelling...");
  EXPECT_EQ(PublishingToText("ftp.example.org"), "Publishing to ftp.example.org...");
  EXPECT_EQ(GroupDigits(999), "999");
  EXPECT_EQ(GroupDigits(1000), "1,000");
}

// A window with no toolkit: the fields are strings, and what the commands
// do to the window is written down.
class FakeView final : public WindowView {
 public:
  FakeView() {
    for (const ControlEntry& control : MainControls()) {
      if (control.kind == ControlKind::kCheckBox) checks[control.id] = control.checked;
      if (control.kind == ControlKind::kTextField || control.kind == ControlKind::kPasswordField) {
        fields[control.id] = control.initial_text;
      }
    }
  }
  std::string FieldValue(Control field) const override { return fields.at(field); }
  void SetFieldValue(Control field, std::string_view bytes) override {
    fields.at(field) = std::string(bytes);
    if (field == Control::kOutFilename && commands != nullptr) commands->UpdateRemoteName();
  }
  bool Checked(Control box) const override { return checks.at(box); }
  void SetChecked(Control box, bool checked) override { checks.at(box) = checked; }
  void ShowMain() override { shown = true; }
  void HideMain() override { shown = false; }
  void CenterMain() override {}
  void Settle() override {}
  void SetBusy(bool) override {}
  BuildProgressState& OpenBuildProgress(bool thumbnails, bool check_links) override {
    state.Start(thumbnails, check_links);
    shown = false;
    ++builds;
    return state;
  }
  void CloseBuildProgress() override {}
  Status RunOffWindowThread(const std::function<Status()>& work, const std::string&) override {
    return work();
  }
  Status RunWithPutProgress(const std::string&, PutProgressState&,
                            const std::function<Status()>& work, const std::string&) override {
    return work();
  }
  void Ended(int status) override {
    ended = status;
    shown = false;
  }

  WindowCommands* commands = nullptr;
  std::map<Control, std::string> fields;
  std::map<Control, bool> checks;
  BuildProgressState state;
  bool shown = false;
  int builds = 0;
  std::optional<int> ended;
};

// Message boxes, file dialogs, beep and launcher that answer at once.
class FakeServices final : public MessageBoxes, public FileDialogs, public Beeper, public Launcher {
 public:
  void Show(const std::string& text) override { shown.push_back(text); }
  std::string OpenFile(const OpenFileRequest& request) override { return request.initial_name; }
  std::string ChooseFolder(const std::string&, const std::string& start) override { return start; }
  void Beep() override {}
  Status Launch(const std::string& program, const std::string& argument) override {
    launched.push_back(program + " " + argument);
    return Status::Ok();
  }
  bool OpensWithSystemProgram() const override { return system_program; }
  Status OpenWithSystemProgram(const std::string& target) override {
    launched.push_back("system " + target);
    return Status::Ok();
  }

  std::vector<std::string> shown;
  std::vector<std::string> launched;
  bool system_program = false;
};

class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() : program(folder.MakeFolder("Prog")) {}

  WindowCommands& Commands() {
    if (!commands_) {
      commands_ = std::make_unique<WindowCommands>(
          WindowServices{
              .folders = ProgramFolders{program, program, program},
              .default_places = DefaultPlaces{folder.path() + kPathSeparator + "Favorites", ""},
              .file_system = file_system,
              .messages = person,
              .unattended_messages = unattended,
              .file_dialogs = person,
              .beeper = person,
              .launcher = person,
              .now = [] { return std::tm{}; },
              .make_thumbnailer = nullptr,
          },
          view);
      view.commands = commands_.get();
      commands_->FillInitialFields();
    }
    return *commands_;
  }

  // SYLDEX.DAT with `start` as the tree and "page.html" as the output, and
  // the options file with no "As of" line.
  void SaveFields(const std::string& start) {
    Fields fields;
    fields.title = "Kept";
    fields.start_path = start;
    fields.out_filename = "page.html";
    fields.as_of = false;
    ASSERT_TRUE(SaveSettings(file_system, SettingsPath(program), fields).ok());
    ASSERT_TRUE(SaveOptions(file_system, OptionsPath(program), fields, PublishFields{}).ok());
  }

  TempFolder folder;
  std::string program;
  NativeFileSystem file_system;
  FakeView view;
  FakeServices person;
  std::ostringstream unattended_output;
  TerminalMessages unattended{unattended_output};

 private:
  std::unique_ptr<WindowCommands> commands_;
};

TEST_F(CommandsTest, UnattendedSwitchesInAnyCaseBuildSaveAndEndWithoutABox) {
  folder.Write("Tree/notes.txt", "text");
  SaveFields(folder.path() + kPathSeparator + "Tree");
  Commands().StartUp({"-autogo", "-AutoExit"});

  EXPECT_EQ(Commands().exit_status(), 0);
  EXPECT_EQ(view.ended, 0);
  EXPECT_FALSE(view.shown);
  EXPECT_EQ(view.builds, 1);
  EXPECT_TRUE(person.shown.empty()) << person.shown.front();
  EXPECT_EQ(unattended_output.str().rfind("sylvadex: Web Page built successfully. Written to ", 0),
            0u)
      << unattended_output.str();
  const std::string page = ReadWholeFile(program + kPathSeparator + "page.html");
  EXPECT_NE(page.find("notes.txt"), std::string::npos);
  // The fields were saved as they were read, in both files.
  Fields saved;
  ASSERT_TRUE(LoadSettings(file_system, SettingsPath(program), saved).ok());
  EXPECT_EQ(saved.title, "Kept");
  EXPECT_TRUE(FileExists(OptionsPath(program)));
}

TEST_F(CommandsTest, AMissingStartFolderEndsTheUnattendedRunWithStatusOne) {
  const std::string missing = folder.path() + kPathSeparator + "Nowhere";
  SaveFields(missing);
  Commands().StartUp({"-AUTOGO", "-AUTOEXIT"});

  EXPECT_EQ(Commands().exit_status(), 1);
  EXPECT_TRUE(person.shown.empty());
  EXPECT_NE(unattended_output.str().find("Nowhere"), std::string::npos) << unattended_output.str();
  EXPECT_FALSE(FileExists(program + kPathSeparator + "page.html"));
}

TEST_F(CommandsTest, WithoutSwitchesTheWindowOpensOnTheSavedFields) {
  SaveFields(folder.path());
  Commands().StartUp({});
  EXPECT_FALSE(Commands().exit_status());
  EXPECT_TRUE(view.shown);
  EXPECT_EQ(view.fields[Control::kTitle], "Kept");
  // The remote name follows the output name's file name.
  view.SetFieldValue(Control::kOutFilename, "pages" + std::string(1, kPathSeparator) + "new.html");
  EXPECT_EQ(view.fields[Control::kFtpOutputTo], "new.html");
  EXPECT_FALSE(view.checks[Control::kAsOf]);

  // The close box ends the program and saves nothing; Exit saves.
  view.fields[Control::kTitle] = "Changed";
  view.fields[Control::kOutFilename] = "page.html";
  Commands().Close();
  EXPECT_EQ(Commands().exit_status(), 0);
  Fields saved;
  ASSERT_TRUE(LoadSettings(file_system, SettingsPath(program), saved).ok());
  EXPECT_EQ(saved.title, "Kept");
  Commands().Exit();
  ASSERT_TRUE(LoadSettings(file_system, SettingsPath(program), saved).ok());
  EXPECT_EQ(saved.title, "Changed");
}

// With the browser field empty, a system that opens pages with its own
// program (Windows) is asked to; elsewhere the empty name is no browser.
TEST_F(CommandsTest, ViewWithNoBrowserNamed) {
  struct Case {
    bool system_program;
    std::string page;  // written in the work folder when not empty
    std::vector<std::string> launched;
    std::string message_part;
  };
  const std::string page_path = program + kPathSeparator + "shown.html";
  const Case cases[] = {
      {true, "shown.html", {"system " + page_path}, ""},
      {true, "", {}, "The file 'shown.html' does not exist."},
      {false, "shown.html", {}, "The browser '' does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page + (c.system_program ? " with" : " without"));
    person.system_program = c.system_program;
    person.launched.clear();
    person.shown.clear();
    std::remove(page_path.c_str());
    if (!c.page.empty()) folder.Write("Prog/" + c.page, "<p>");
    view.fields[Control::kOutFilename] = "shown.html";
    view.fields[Control::kBrowserPath] = "";
    Commands().View();
    EXPECT_EQ(person.launched, c.launched);
    if (c.message_part.empty()) {
      EXPECT_TRUE(person.shown.empty());
    } else {
      ASSERT_EQ(person.shown.size(), 1u);
      EXPECT_NE(person.shown[0].find(c.message_part), std::string::npos) << person.shown[0];
    }
  }
}

#if !SYLVADEX_HAS_PUBLISH
// A build without the publishing job says so plainly rather than failing in
// some other way.
TEST_F(CommandsTest, PutSaysThisBuildCannotPublish) {
  folder.Write("Tree/Example.url", "[InternetShortcut]\r\nURL=http://example.org/\r\n");
  SaveFields(folder.path() + kPathSeparator + "Tree");
  Commands().StartUp({});
  view.fields[Control::kHost] = "ftp.example.org";
  view.fields[Control::kUsername] = "pat";
  EXPECT_FALSE(Commands().Put());
  ASSERT_EQ(person.shown.size(), 1u);
  EXPECT_NE(person.shown[0].find("This build of Sylvadex cannot publish pages"), std::string::npos)
      << person.shown[0];
  EXPECT_TRUE(view.shown);  // the window is back after the message
}
#endif

}  // namespace
}  // namespace sylvadex
