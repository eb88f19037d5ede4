// The three Browse buttons and the filter conversion of the open-file dialog.

#include <string>
#include <vector>

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "ui/qt_toolkit.h"
#include "tests/ui/ui_test_support.h"

namespace sylvadex::testing {
namespace {

TEST(PickerTest, AsksTheDialogWithEachButtonsSettings) {
  struct Case {
    int index;
    const char* field;
    const char* title;
    const char* extension;
    const char* filter;
  };
  const Case cases[] = {
      {0, "txtBackgroundPic", "Select which PICTURE to display in the background of the web page.",
       ".gif", "GIFs (*.gif)|*.gif|JPEGs (*.jpg;*.jpeg)|*.jpg;*.jpeg|All files (*.*)|*.*"},
      {1, "txtBackgroundSound", "Select which MIDI to play in the background.", ".mid",
       "MIDI Songs (*.mid)|*.mid|WAVs  (*.wav)|*.wav|All files (*.*)|*.*"},
      {2, "txtOutFilename", "Select where you would like the web page saved to.", ".htm",
       "Web pages (*.htm or *.html)|*.htm;*.html|Text file (*.txt)|*.txt|All files (*.*)|*.*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    WindowTest t;
    t.Field(c.field)->setText(QStringLiteral("old name"));
    t.toolkit.chosen = "/elsewhere/new name";
    t.BrowseButton(c.index)->click();

    ASSERT_EQ(t.toolkit.requests.size(), 1u);
    const OpenFileRequest& request = t.toolkit.requests[0];
    EXPECT_EQ(request.title, c.title);
    EXPECT_EQ(request.default_extension, c.extension);
    EXPECT_EQ(request.filter, c.filter);
    EXPECT_EQ(request.filter_index, 1);
    EXPECT_EQ(request.initial_name, "old name");
    EXPECT_EQ(t.Field(c.field)->text(), QStringLiteral("/elsewhere/new name"));
  }
}

TEST(PickerTest, FileInTheProgramFolderIsEnteredByItsBareName) {
  struct Case {
    const char* program_folder;
    const char* initial;
    const char* chosen;  // null: the user cancels
    const char* entered;
  };
  const Case cases[] = {
      {"/opt/Prog", "", "/opt/Prog/aged-paper.jpg", "aged-paper.jpg"},
      {"/opt/Prog", "", "/pics/a.gif", "/pics/a.gif"},
      {"/opt/Prog", "", "/opt/Prog/sub/a.gif", "/opt/Prog/sub/a.gif"},
      {"/opt/Prog", "", "/opt/prog/x.gif", "/opt/prog/x.gif"},  // exact, with case
      {"/", "", "/a.gif", "/a.gif"},                            // "/" + "/" never matches
      {"/opt/Prog", "/opt/Prog/back.gif", nullptr, "back.gif"},
      {"/opt/Prog", "/pics/back.gif", nullptr, "/pics/back.gif"},
      {"/opt/Prog", "back.gif", nullptr, "back.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program_folder) + " " + (c.chosen ? c.chosen : c.initial));
    WindowTest t;
    t.program_folder = c.program_folder;
    t.Field("txtBackgroundPic")->setText(QString::fromLatin1(c.initial));
    t.toolkit.cancel = c.chosen == nullptr;
    t.toolkit.chosen = c.chosen ? c.chosen : "";
    t.Window().Browse(0);
    EXPECT_EQ(t.Field("txtBackgroundPic")->text().toStdString(), c.entered);
  }
}

TEST(PickerTest, ChoosingTheOutputFileRenamesTheRemoteFile) {
  WindowTest t;
  t.Field("txtOutFilename")->setText(QStringLiteral("favorites.html"));
  t.toolkit.chosen = t.program_folder + "/links.htm";
  t.Window().Browse(2);
  EXPECT_EQ(t.Field("txtOutFilename")->text(), QStringLiteral("links.htm"));
  EXPECT_EQ(t.Field("txtFTPOutputTo")->text(), QStringLiteral("links.htm"));

  t.Window().Browse(3);  // no such button
  EXPECT_EQ(t.toolkit.requests.size(), 1u);
}

TEST(QtNameFiltersTest, ConvertsPairsToQtSyntax) {
  struct Case {
    const char* filter;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"GIFs (*.gif)|*.gif|JPEGs (*.jpg;*.jpeg)|*.jpg;*.jpeg|All files (*.*)|*.*",
       {"GIFs (*.gif)", "JPEGs (*.jpg *.jpeg)", "All files (*)"}},
      {"MIDI Songs (*.mid)|*.mid|WAVs  (*.wav)|*.wav|All files (*.*)|*.*",
       {"MIDI Songs (*.mid)", "WAVs  (*.wav)", "All files (*)"}},
      {"Web pages (*.htm or *.html)|*.htm;*.html|Text file (*.txt)|*.txt|All files (*.*)|*.*",
       {"Web pages (*.htm *.html)", "Text file (*.txt)", "All files (*)"}},
      {"Plain|*.txt|Dangling", {"Plain (*.txt)"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QtNameFilters(c.filter), c.expected) << c.filter;
  }
}

}  // namespace
}  // namespace sylvadex::testing
