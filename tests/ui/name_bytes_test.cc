// Names and texts that are not valid UTF-8: the window keeps their bytes.

#include <filesystem>
#include <string>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include "ui/qt_toolkit.h"
#include "tests/ui/ui_test_support.h"
#include "ui/field_text.h"

namespace sylvadex::testing {
namespace {

constexpr char kOddFolder[] = "\xff\xfe-odd";  // not UTF-8, as a folder name may be
constexpr char kOddTitle[] = "Caf\xe9 list";   // windows-1252, as an old file may hold

// A settings file as the window writes one, naming as start folder
// kOddFolder in the test folder, which is made with one file in it.
std::string OddSettings(const WindowTest& t) {
  t.folder.Write(std::string(kOddFolder) + "/a.txt", "a");
  return "InputPath = " + t.folder.path() + "/" + kOddFolder +
         "\r\nOutputFile = page.html\r\nTitle = " + kOddTitle +
         "\r\nExclude = \r\nBackgroundPic = back\xe9.gif\r\nBackgroundSound = \r\n"
         "BrowserPath = " +
         t.places.browser_path + "\r\n";
}

TEST(NameBytesTest, UneditedFieldsAreBuiltAndSavedByteForByte) {
  WindowTest t;
  const std::string settings = OddSettings(t);
  t.folder.Write("Prog/SYLDEX.DAT", settings);
  MainWindow& window = t.Window();
  window.StartUp({});
  // Shown with U+FFFD for the bytes, since a field holds text.
  EXPECT_TRUE(t.Field("txtStartPath")->text().endsWith(QStringLiteral("/\uFFFD\uFFFD-odd")));

  EXPECT_EQ(window.ReadFields().start_path, t.folder.path() + "/" + kOddFolder);
  EXPECT_EQ(window.ReadFields().title, kOddTitle);
  ASSERT_TRUE(window.Build()) << ::testing::PrintToString(t.toolkit.messages);
  EXPECT_NE(ReadWholeFile(t.program_folder + "/page.html").find("a.txt"), std::string::npos);

  window.Exit();
  EXPECT_EQ(window.exit_status(), 0);
  EXPECT_EQ(ReadWholeFile(t.SettingsFile()), settings);
}

TEST(NameBytesTest, AnEditedFieldIsSavedFromItsNewText) {
  struct Case {
    const char* field;
    QString typed;
    const char* key;    // the settings line that changes
    const char* saved;  // its new value, as bytes
  };
  const Case cases[] = {
      {"txtTitle", QStringLiteral("Caf\u00e9 list"), "Title", "Caf\xc3\xa9 list"},
      {"txtBackgroundPic", QStringLiteral("pic.gif"), "BackgroundPic", "pic.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    WindowTest t;
    const std::string settings = OddSettings(t);
    t.folder.Write("Prog/SYLDEX.DAT", settings);
    MainWindow& window = t.Window();
    window.StartUp({});
    t.Field(c.field)->setText(c.typed);

    window.Exit();

    // The one edited line changes; the others, start folder included, keep their bytes.
    std::string expected = settings;
    const std::string line = std::string("\n") + c.key + " = ";
    const std::size_t from = expected.find(line) + line.size();
    expected.replace(from, expected.find('\r', from) - from, c.saved);
    EXPECT_EQ(ReadWholeFile(t.SettingsFile()), expected);
  }
}

// The remote name follows the output file's bytes, not its shown text.
TEST(NameBytesTest, RemoteNameTakesTheOutputFilesBytes) {
  WindowTest t;
  MainWindow& window = t.Window();
  Fields fields = window.ReadFields();
  fields.out_filename = "/web/p\xe9ge.html";
  window.WriteFields(fields);
  EXPECT_EQ(FieldBytes(t.Field("txtFTPOutputTo"), FieldKind::kFileName), "p\xe9ge.html");

  // Other bytes behind the same shown text are a change all the same.
  fields.out_filename = "/web/p\xe8ge.html";
  window.WriteFields(fields);
  EXPECT_EQ(window.ReadFields().out_filename, "/web/p\xe8ge.html");
  EXPECT_EQ(FieldBytes(t.Field("txtFTPOutputTo"), FieldKind::kFileName), "p\xe8ge.html");
}

TEST(NameBytesTest, APickedFileReachesTheFieldsAsItsBytes) {
  struct Case {
    const char* chosen;  // below the program folder's parent; "<prog>" for the program folder
    const char* entered;
  };
  const Case cases[] = {
      {"/\xff\xfe-odd/pic\xe9.gif", "<base>/\xff\xfe-odd/pic\xe9.gif"},
      {"/Prog/\xff.gif", "\xff.gif"},  // in the program folder: the bare name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    WindowTest t;
    MainWindow& window = t.Window();
    t.toolkit.chosen = t.folder.path() + c.chosen;
    window.Browse(0);
    std::string entered = c.entered;
    if (entered.rfind("<base>", 0) == 0) entered.replace(0, 6, t.folder.path());
    EXPECT_EQ(window.ReadFields().background_pic, entered);

    // The next Browse starts the dialog at the same bytes.
    window.Browse(0);
    ASSERT_EQ(t.toolkit.requests.size(), 2u);
    EXPECT_EQ(t.toolkit.requests[1].initial_name, entered);
  }
}

TEST(NativeFileNameTest, TakesTheBytesOfTheEntriesOnDisk) {
  EnsureApplication();
  TempFolder folder;
  folder.Write(std::string(kOddFolder) + "/pic\xe9.gif");
  // Two names the toolkit shows alike: which one is meant cannot be told.
  folder.Write("twins/\xe8.gif");
  folder.Write("twins/\xe9.gif");
  const std::string base = folder.path();
  const auto shown = [](const std::string& bytes) { return QFile::decodeName(bytes.c_str()); };

  struct Case {
    std::string shown_as;  // bytes, as the toolkit decodes them
    std::string expected;
  };
  const Case cases[] = {
      {base + "/" + kOddFolder + "/pic\xe9.gif", base + "/" + kOddFolder + "/pic\xe9.gif"},
      // A new file in an odd folder: the folder's bytes, the new name as typed.
      {base + "/" + kOddFolder + "/new \xc3\xa9.htm",
       base + "/" + kOddFolder + "/new \xc3\xa9.htm"},
      {base + "/plain/name.gif", base + "/plain/name.gif"},
      {base + "/twins/\xe9.gif", base + "/twins/\xef\xbf\xbd.gif"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NativeFileName(shown(c.shown_as)), c.expected)
        << ::testing::PrintToString(c.shown_as);
  }
}

// The real open-file dialog, accepted on the name it was started with: what
// it returns is the file's own bytes.
TEST(NativeFileNameTest, TheOpenFileDialogReturnsThePickedFilesBytes) {
  EnsureApplication();
  TempFolder folder;
  const std::string picked = folder.Write("pic\xe9.gif", "x");
  QTimer::singleShot(0, [] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      // Through QDialog, where accept() is public; the file dialog's own runs.
      QDialog* dialog = qobject_cast<QFileDialog*>(widget);
      if (dialog != nullptr && dialog->isVisible()) dialog->accept();
    }
  });
  QtFileDialogs dialogs;
  OpenFileRequest request;
  request.filter = "All files (*.*)|*.*";
  request.initial_name = picked;
  const std::string chosen = dialogs.OpenFile(request);
  EXPECT_EQ(chosen, picked);
}

}  // namespace
}  // namespace sylvadex::testing
