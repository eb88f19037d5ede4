// The window against its table: places, captions, look and keyboard order.

#include <string>
#include <vector>

#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

#include "tests/ui/ui_test_support.h"

namespace sylvadex::testing {
namespace {

// Lengths in twips, 1440 to the inch, so the same table fits screens of different resolution.
struct Twips {
  int left, top, width, height;
};

// Twips to pixels with the window's screen, as the table is meant.
QRect ToPixels(const QWidget& window, const Twips& t) {
  // Pixels per twip. At 96 dots per inch this is 1/15, so a left edge of 2340 becomes 156 and a
  // width of 3800 becomes 253.
  const double x = window.screen()->logicalDotsPerInchX() / 1440.0;
  const double y = window.screen()->logicalDotsPerInchY() / 1440.0;
  // The four values are rounded one by one, and the window must do the same to match exactly. At
  // 96 dpi txtPassword gets left 298 and width 109, ending at 407, while rounding its right edge
  // of 6096 twips would give 406.
  return QRect(qRound(t.left * x), qRound(t.top * y), qRound(t.width * x), qRound(t.height * y));
}

// The browse buttons share one object name and differ by index, so they cannot be found by name
// alone. The last character gives the index, which therefore has to be a single digit:
// "cmdBrowse2" asks for button 2. Other names give null when the window has no such child.
QWidget* Control(WindowTest& t, const std::string& name) {
  if (name.rfind("cmdBrowse", 0) == 0) return t.BrowseButton(name.back() - '0');
  return t.Window().findChild<QWidget*>(QString::fromStdString(name));
}

TEST(LayoutTest, ControlsSitAtTheirPlacesWithTheirCaptions) {
  struct Row {
    const char* name;     // "cmdBrowse0" for cmdBrowse index 0
    const char* caption;  // button or check box caption, label text, or initial text
    Twips place;
  };
  const Row rows[] = {
      {"txtTitle", "Web Page Title:", {2340, 36, 3800, 300}},
      {"txtBackgroundPic", "Background Picture:", {2340, 345, 3800, 300}},
      {"cmdBrowse0", "Browse", {6192, 345, 800, 300}},
      {"txtBackgroundSound", "Background Sound:", {2340, 645, 3800, 300}},
      {"cmdBrowse1", "Browse", {6192, 645, 800, 300}},
      {"txtStartPath", "Directory tree to convert:", {2340, 1005, 3800, 300}},
      {"txtExclude", "Exclude Directory:", {2340, 1305, 3800, 300}},
      {"txtOutFilename", "Output to:", {2340, 1605, 3800, 300}},
      {"cmdBrowse2", "Browse", {6192, 1608, 800, 300}},
      {"chkTable", "Use Tables", {2148, 1980, 2200, 225}},
      {"cmdGo", "&Build", {6192, 1980, 800, 435}},
      {"chkAsOf", "Include \"As of\" line", {75, 2010, 2200, 225}},
      {"chkMultipage", "Break into pages of", {2148, 2196, 2100, 225}},
      {"Text1", "images.", {4155, 2160, 408, 288}},
      {"chkLocal", "Local file references", {75, 2205, 2200, 225}},
      {"cmdViewPage", "&View", {6192, 2556, 800, 435}},
      {"txtBrowserPath", "Browser Path:", {1224, 2628, 4884, 300}},
      {"txtHost", "FTP Host:", {1740, 3096, 4350, 300}},
      {"cmdPut", "&Put", {6192, 3096, 800, 435}},
      {"txtUsername", "User name:", {1740, 3396, 1725, 300}},
      {"txtPassword", "Password:", {4464, 3396, 1632, 300}},
      {"txtRemotePath", "Remote path:", {1740, 3696, 4350, 300}},
      {"txtFTPOutputTo", "Remote filename:", {1740, 3984, 4350, 300}},
      {"cmdReset", "&Reset", {5292, 4320, 800, 435}},
      {"cmdExit", "E&xit", {6156, 4320, 840, 432}},
  };
  WindowTest t;
  MainWindow& window = t.Window();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QWidget* control = Control(t, row.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), ToPixels(window, row.place));
    EXPECT_TRUE(control->isEnabled());
    const QString caption = QString::fromLatin1(row.caption);
    // Matches push buttons and check boxes alike, which carry their own caption, mnemonic "&"
    // included. Line edits give null here and are checked through their label instead.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      EXPECT_EQ(button->text(), caption);
    } else {
      // Found by naming rule: the field's object name followed by "Label". Renaming a field
      // without its label breaks this lookup.
      auto* label = window.findChild<QLabel*>(control->objectName() + "Label");
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->text(), caption);
      const QRect field = control->geometry();
      EXPECT_EQ(label->geometry().center().y(), field.center().y());
      if (std::string(row.name) == "Text1") {  // "images." follows on the right
        // QRect's right() is the last pixel column inside the field, so a label starting in the
        // very next column still passes.
        EXPECT_GT(label->x(), field.right());
        EXPECT_TRUE(label->alignment() & Qt::AlignLeft);
      } else {
        EXPECT_LT(label->geometry().right(), field.left());
        EXPECT_TRUE(label->alignment() & Qt::AlignRight);
      }
    }
  }
}

TEST(LayoutTest, WindowLookAndInitialValues) {
  WindowTest t;
  MainWindow& window = t.Window();

  EXPECT_EQ(window.windowTitle(), QStringLiteral("Quorvane's Sylvadex Junior"));
  // Only the size is used, 470 by 318 pixels at 96 dpi. It is compared with size(), which leaves
  // out the window frame.
  const QRect client = ToPixels(window, {0, 0, 7050, 4770});
  EXPECT_EQ(window.size(), client.size());
  // Equal limits are what keep the user from resizing the window.
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(window.palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(window.font().family(), QStringLiteral("MS Sans Serif"));
  EXPECT_TRUE(window.font().bold());
  EXPECT_DOUBLE_EQ(window.font().pointSizeF(), 8.25);

  // The two grey rules, painted across the window: at 2445 to 2460 twips
  // (left to right) and at 3024. Between the check boxes and the browser
  // row the background shows.
  const QImage image = window.grab().toImage();
  const double dpi_y = window.screen()->logicalDotsPerInchY() / 1440.0;
  const QColor rule(0x80, 0x80, 0x80);
  // At 96 dpi the first rule is sampled in row 163 near the left edge and row 164 near the right,
  // so it drops by one pixel on its way. The colours are compared exactly, and the rows index the
  // grabbed image directly, which presumes one image pixel per window pixel.
  EXPECT_EQ(image.pixelColor(2, qRound(2445 * dpi_y)), rule);
  EXPECT_EQ(image.pixelColor(image.width() - 3, qRound(2460 * dpi_y)), rule);
  EXPECT_EQ(image.pixelColor(image.width() / 2, qRound(3024 * dpi_y)), rule);
  EXPECT_EQ(image.pixelColor(2, qRound(2520 * dpi_y)), QColor(0xC0, 0xC0, 0xC0));

  // Initial values before start-up loads anything.
  for (const char* name : {"txtTitle", "txtBackgroundPic", "txtBackgroundSound", "txtStartPath",
                           "txtExclude", "txtOutFilename", "txtHost", "txtUsername", "txtPassword",
                           "txtRemotePath", "txtFTPOutputTo"}) {
    EXPECT_TRUE(t.Field(name)->text().isEmpty()) << name;
  }
  // This field and the browser path are missing from the loop above because they start out filled.
  EXPECT_EQ(t.Field("Text1")->text(), QStringLiteral("10"));
  EXPECT_EQ(t.Field("txtBrowserPath")->text().toStdString(), t.places.browser_path);
  EXPECT_TRUE(t.Check("chkAsOf")->isChecked());
  for (const char* name : {"chkLocal", "chkTable", "chkMultipage"}) {
    EXPECT_FALSE(t.Check(name)->isChecked()) << name;
  }
  // In a QDialog, Enter typed in a field would press a default or autoDefault button, so none may
  // be either.
  for (QPushButton* button : window.findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->isDefault() || button->autoDefault())
        << button->objectName().toStdString();
  }

  QLineEdit* password = t.Field("txtPassword");
  password->setText(QStringLiteral("secret"));
  // Six letters give six asterisks: the mask is this character, not whatever the current style
  // would choose.
  EXPECT_EQ(password->displayText(), QStringLiteral("******"));
}

TEST(LayoutTest, ProgressWindowHasNoCaptionAndSitsAtItsPlace) {
  WindowTest t;
  StatusWindow& status = t.Window().status_window();
  EXPECT_EQ(status.objectName(), QStringLiteral("frmStatus"));
  EXPECT_TRUE(status.windowFlags() & Qt::FramelessWindowHint);
  // Without a frame, the outer and inner rectangles agree, so the table's place can be compared
  // with frameGeometry() directly.
  EXPECT_EQ(status.frameGeometry(), ToPixels(status, {4095, 3720, 3915, 1035}));
  EXPECT_FALSE(status.isVisible());

  const auto* label = status.findChild<QLabel*>(QStringLiteral("lblStatus"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("Building Web Page..."));
  EXPECT_EQ(label->font().family(), QStringLiteral("Times New Roman"));
  EXPECT_TRUE(label->font().bold());
  EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 20.25);

  // The count and Cancel share the row under the message, inside the window.
  const auto* count = status.findChild<QLabel*>(QStringLiteral("lblCount"));
  const auto* cancel = status.findChild<QPushButton*>(QStringLiteral("cmdCancel"));
  ASSERT_NE(count, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
  const QRect inside = status.rect();
  // The casts give the list one element type; the three pointers differ in class, and the loop
  // could not deduce a type from them.
  for (const QWidget* part :
       {static_cast<const QWidget*>(label), static_cast<const QWidget*>(count),
        static_cast<const QWidget*>(cancel)}) {
    EXPECT_TRUE(inside.contains(part->geometry())) << part->objectName().toStdString();
  }
  // bottom() is the label's last pixel row, so the count may begin on that row or below it.
  // Sideways it has to end before Cancel's first column.
  EXPECT_GE(count->y(), label->geometry().bottom());
  EXPECT_LT(count->geometry().right(), cancel->x());
}

TEST(LayoutTest, KeyboardOrderFollowsTheTable) {
  const std::vector<std::string> expected = {
      "txtTitle",     "txtBackgroundPic", "txtBackgroundSound",
      "txtStartPath", "txtExclude",       "txtOutFilename",
      "cmdGo",        "txtHost",          "txtUsername",
      "txtPassword",  "txtRemotePath",    "chkLocal",
      "cmdPut",       "cmdExit",          "cmdReset",
      "cmdViewPage",  "chkAsOf",          "chkTable",
      "chkMultipage", "txtFTPOutputTo",   "Text1",
      "cmdBrowse1",   "txtBrowserPath",   "cmdBrowse0",
      "cmdBrowse2"};
  WindowTest t;
  MainWindow& window = t.Window();
  window.StartUp({});
  // The walk below starts from this widget and stops at txtTitle, so start-up must have put the
  // focus there.
  ASSERT_EQ(window.focusWidget(), t.Field("txtTitle"));

  // Walk the chain Tab follows, from the first field round to it again.
  std::vector<std::string> order;
  QWidget* widget = window.focusWidget();
  // The test comes after the step because the walk starts on the widget that also ends it. The
  // size limit stops a chain that never returns to txtTitle: a 26th name ends the loop and makes
  // the comparison fail.
  do {
    // The focus chain also runs through widgets that Tab skips, such as labels, so those are
    // passed over without being recorded.
    if (widget->focusPolicy() & Qt::TabFocus) {
      std::string name = widget->objectName().toStdString();
      // Adds the index to the shared name, so that the three browse buttons can be told apart in
      // the expected order.
      if (name == "cmdBrowse") name += std::to_string(widget->property("index").toInt());
      order.push_back(name);
    }
    widget = widget->nextInFocusChain();
  } while (widget != t.Field("txtTitle") && order.size() <= expected.size());
  EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace sylvadex::testing
