// Ways of filling the path fields besides typing (drag and drop, the folder
// chooser), and how the paths are read when used: "~", blanks, PATH.

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <gtest/gtest.h>

#include "os/host.h"
#include "tests/ui/ui_test_support.h"
#include "ui/field_text.h"

namespace sylvadex::testing {
namespace {

// Drags `url` (encoded, as a file manager sends it) onto `target` and drops
// it there; returns whether the drag was accepted.
bool DragAndDrop(QWidget* target, const char* url) {
  // The data lives on the stack because sendEvent delivers synchronously: both events hold only a
  // pointer to it and are finished with it before this function returns.
  QMimeData data;
  // Parsed from the encoded form so that escapes such as %E9, which is no valid UTF-8, reach the
  // window as a file manager would send them.
  data.setUrls({QUrl::fromEncoded(QByteArray(url))});
  const QPoint where(5, 5);
  QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  // A widget that refuses the drag never gets the drop, as in a real drag, so false here also
  // means that no drop handler ran.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

TEST(DropTest, LocalFileFillsThePathFieldItIsDroppedOn) {
  struct Case {
    const char* field;
    const char* url;
    const char* filled;  // null: refused, the field keeps "before"
  };
  // The escapes are decoded to bytes: "%20" becomes a blank and "%E9" the single byte E9. An empty
  // host and "localhost" both count as this machine; another host or scheme is refused.
  const Case cases[] = {
      {"txtBackgroundPic", "file:///pics/a%20b.gif", "/pics/a b.gif"},
      {"txtBackgroundSound", "file://localhost/songs/s.mid", "/songs/s.mid"},
      {"txtStartPath", "file:///trees/Links", "/trees/Links"},
      {"txtOutFilename", "file:///pages/caf%E9.html", "/pages/caf\xe9.html"},  // not UTF-8
      {"txtBrowserPath", "file:///usr/bin/browser", "/usr/bin/browser"},
      {"txtOutFilename", "http://host/page.html", nullptr},
      {"txtOutFilename", "file://otherhost/page.html", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.url);
    WindowTest t;
    QLineEdit* field = t.Field(c.field);
    field->setText(QStringLiteral("before"));
    EXPECT_EQ(DragAndDrop(field, c.url), c.filled != nullptr);
    // Compared as bytes, since the field can show the lone byte E9 only as a replacement character
    // and text() would not tell it from another bad byte.
    EXPECT_EQ(FieldBytes(field, FieldKind::kFileName), c.filled ? c.filled : "before");
  }
}

TEST(DropTest, FolderDroppedOnTheWindowIsTheTreeToConvert) {
  WindowTest t;
  const std::string tree = t.folder.MakeFolder("My Tree");
  const std::string file = t.folder.Write("notes.txt", "x");
  QLineEdit* start = t.Field("txtStartPath");
  start->setText(QStringLiteral("before"));

  // The window takes folders only: this file is local and exists, yet it is refused, where a path
  // field would accept it.
  EXPECT_FALSE(DragAndDrop(&t.Window(), ("file://" + file).c_str()));
  EXPECT_FALSE(DragAndDrop(&t.Window(), "http://host/folder/"));
  EXPECT_EQ(start->text(), QStringLiteral("before"));

  // The blank in "My Tree" has to travel as "My%20Tree". The array is a named variable because
  // constData() points into it during the call below.
  const QByteArray tree_url = QUrl::fromLocalFile(QString::fromStdString(tree)).toEncoded();
  EXPECT_TRUE(DragAndDrop(&t.Window(), tree_url.constData()));
  EXPECT_EQ(start->text().toStdString(), tree);
}

TEST(FolderChooserTest, DoubleClickAndMenuFillTheStartFolder) {
  TempFolder home;
  ScopedEnvironment home_variable("HOME", home.path());
  struct Case {
    const char* how;
    bool cancel;
    const char* after;  // "<chosen>": the folder chosen
  };
  const Case cases[] = {
      {"double-click", false, "/chosen/tree"},
      {"double-click", true, "~/Tree"},
      {"menu", false, "/chosen/tree"},
      {"menu", true, "~/Tree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + (c.cancel ? " cancelled" : ""));
    WindowTest t;
    QLineEdit* start = t.Field("txtStartPath");
    start->setText(QStringLiteral("~/Tree"));
    t.toolkit.chosen_folder = "/chosen/tree";
    t.toolkit.cancel = c.cancel;

    if (std::string(c.how) == "double-click") {
      const QPointF where(5, 5);
      // The event goes straight to the field, so the test depends on neither the real pointer nor
      // the window being shown.
      QMouseEvent click(QEvent::MouseButtonDblClick, where, start->mapToGlobal(where),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(start, &click);
    } else {
      // The caller owns the menu, and it must outlive the trigger() below, since the actions found
      // in it may be deleted with it.
      const std::unique_ptr<QMenu> menu = t.Window().StartPathMenu();
      QAction* choose = nullptr;
      for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Choose Folder...")) choose = action;
      }
      ASSERT_NE(choose, nullptr);
      EXPECT_GT(menu->actions().size(), 1);  // the field's own entries stay
      choose->trigger();
    }

    ASSERT_EQ(t.toolkit.folder_requests.size(), 1u);
    EXPECT_EQ(t.toolkit.folder_requests[0].title, "Select the directory tree to convert.");
    // The chooser opens at the expanded folder even though the field holds "~/Tree"; after a
    // cancel the field must still have the unexpanded text.
    EXPECT_EQ(t.toolkit.folder_requests[0].start, home.path() + "/Tree");
    EXPECT_EQ(start->text().toStdString(), c.after);
  }
}

TEST(ExpandPathTest, TildeAndBlanks) {
  struct Case {
    const char* home;
    const char* typed;
    const char* used;
  };
  // Outer blanks go first, so "  ~/Tree " still starts with the tilde. A home ending in a slash
  // adds no second one: "/home/ann/" gives "/home/ann/Tree" and "/" gives "/Tree". A tilde counts
  // only when it is the whole path or is followed by a slash, so "~bob" and "a/~/b" stay.
  const Case cases[] = {
      {"/home/ann", "~", "/home/ann"},
      {"/home/ann", "~/Tree", "/home/ann/Tree"},
      {"/home/ann/", "  ~/Tree ", "/home/ann/Tree"},
      {"/", "~/Tree", "/Tree"},
      {"/home/ann", "~bob/Tree", "~bob/Tree"},
      {"/home/ann", "a/~/b", "a/~/b"},
      {"/home/ann", " name.html  ", "name.html"},
      {"/home/ann", "   ", ""},
  };
  for (const Case& c : cases) {
    ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(ExpandPath(c.typed), c.used) << c.home << " " << c.typed;
  }
}

TEST(FindProgramTest, LooksInEachPathFolderForAnExecutableFile) {
  TempFolder folder;
  const std::string first = folder.MakeFolder("first");
  const std::string second = folder.MakeFolder("second");
  // Comes first in PATH under the wanted name but without execute permission, so the search has to
  // pass over it and go on to the second folder.
  folder.Write("first/viewer", "not executable");
  const std::string viewer = folder.Write("second/viewer", "#!/bin/sh\n");
  ::chmod(viewer.c_str(), 0755);
  // Folders normally carry execute permission too, so a test of the permission alone would wrongly
  // find this one.
  folder.MakeFolder("first/folder");
  ScopedEnvironment path("PATH", first + ":" + second);

  EXPECT_EQ(FindProgram("viewer"), viewer);
  EXPECT_EQ(FindProgram("folder"), "");
  EXPECT_EQ(FindProgram("missing"), "");
  // A name with a slash is not joined to the PATH folders, and it names nothing here relative to
  // the working folder either.
  EXPECT_EQ(FindProgram("second/viewer"), "");
  // Joined to a PATH folder, an empty name would give the folder itself.
  EXPECT_EQ(FindProgram(""), "");
}

// The build takes "~" and blanks away from the paths it uses; the window and
// the settings file keep them as typed.
TEST(PathsInUseTest, BuildExpandsTheTypedPathsAndSavesThemAsTyped) {
  WindowTest t;
  const std::string home = t.folder.MakeFolder("Home");
  t.folder.Write("Home/Tree/a.txt", "a");
  ScopedEnvironment home_variable("HOME", home);
  t.folder.Write("Prog/SYLDEX.DAT",
                 "InputPath = ~/Tree\r\nOutputFile = page.html\r\nTitle = T\r\n");
  MainWindow& window = t.Window();
  window.StartUp({});
  // Replaces the "page.html" loaded at start-up; being relative, the trimmed name lands in the
  // program folder.
  t.Field("txtOutFilename")->setText(QStringLiteral("  name.html  "));

  ASSERT_TRUE(window.Build()) << ::testing::PrintToString(t.toolkit.messages);
  // The page goes to the program folder while the tree is Home/Tree, and the layout in use links
  // by bare name, hence the warning. It quotes the expanded tree path, which shows that the build
  // worked with that and not with "~/Tree".
  const std::vector<std::string> built = {
      "Web Page built successfully.\rWritten to " + t.program_folder +
      "/name.html\r\rOne warning:\rThe page is not in the folder it lists ('" + home +
      "/Tree'), and files are linked by name only, so their links lead nowhere; use the table "
      "layout or Local file references."};
  EXPECT_EQ(t.toolkit.messages, built);
  EXPECT_NE(ReadWholeFile(t.program_folder + "/name.html").find("a.txt"), std::string::npos);
  EXPECT_EQ(t.Field("txtStartPath")->text(), QStringLiteral("~/Tree"));

  // Saving comes after the build on purpose: had the build put its expanded path into the fields,
  // the file would show it here.
  window.Exit();
  EXPECT_NE(ReadWholeFile(t.SettingsFile()).find("InputPath = ~/Tree\r\n"), std::string::npos);
}

TEST(PathsInUseTest, BrowseStartsAtTheExpandedNameAndCancelKeepsTheTypedOne) {
  WindowTest t;
  ScopedEnvironment home("HOME", "/home/ann");
  // Both the leading blank and the tilde have to be resolved for the dialog, and both must survive
  // the cancel.
  t.Field("txtBackgroundPic")->setText(QStringLiteral(" ~/pics/a.gif"));
  t.toolkit.cancel = true;
  t.Window().Browse(0);
  ASSERT_EQ(t.toolkit.requests.size(), 1u);
  EXPECT_EQ(t.toolkit.requests[0].initial_name, "/home/ann/pics/a.gif");
  EXPECT_EQ(t.Field("txtBackgroundPic")->text(), QStringLiteral(" ~/pics/a.gif"));
}

}  // namespace
}  // namespace sylvadex::testing
