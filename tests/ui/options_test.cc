// The options file SYLDEX.OPT: start-up, Exit and Reset with the layout,
// pagination, link check and publishing fields.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "tests/ui/ui_test_support.h"

namespace sylvadex::testing {
namespace {

std::string Text(QLineEdit* field) { return field->text().toStdString(); }

constexpr char kSettings[] = "OutputFile = page.html\r\nTitle = T\r\n";
// Every option away from its default, as the window writes the file.
constexpr char kOptions[] =
    "Tables = 1\r\nPaginate = 1\r\nAsOf = 0\r\nLocal = 1\r\nCheckLinks = 1\r\n"
    "PicturesPerPage = 25\r\n"
    "ThumbnailSize = 120\r\nHost = ftps://example.net\r\nUser = ann\r\nRemotePath = www\r\n"
    "RemoteName = index.html\r\n";

TEST(OptionsFileTest, StartUpFillsTheControlsAndExitWritesThemBack) {
  WindowTest t;
  t.folder.Write("Prog/SYLDEX.DAT", kSettings);
  t.folder.Write("Prog/SYLDEX.OPT", kOptions);
  MainWindow& window = t.Window();
  window.StartUp({});

  EXPECT_TRUE(t.Check("chkTable")->isChecked());
  EXPECT_TRUE(t.Check("chkMultipage")->isChecked());
  EXPECT_FALSE(t.Check("chkAsOf")->isChecked());
  EXPECT_TRUE(t.Check("chkLocal")->isChecked());
  EXPECT_EQ(Text(t.Field("Text1")), "25");
  EXPECT_EQ(Text(t.Field("txtHost")), "ftps://example.net");
  EXPECT_EQ(Text(t.Field("txtUsername")), "ann");
  EXPECT_EQ(Text(t.Field("txtRemotePath")), "www");
  // Kept, not replaced by the name that follows txtOutFilename.
  EXPECT_EQ(Text(t.Field("txtFTPOutputTo")), "index.html");
  EXPECT_EQ(Text(t.Field("txtOutFilename")), "page.html");
  const Fields fields = window.ReadFields();
  EXPECT_TRUE(fields.tables);
  EXPECT_TRUE(fields.paginate);
  EXPECT_EQ(fields.pictures_per_page, "25");
  EXPECT_EQ(fields.thumbnail_size, 120);
  EXPECT_TRUE(fields.check_links);
  EXPECT_TRUE(t.toolkit.messages.empty());

  // The controls drive the fields, and Exit keeps them; the password is
  // never written anywhere.
  t.Check("chkTable")->setChecked(false);
  t.Field("Text1")->setText(QStringLiteral("abc"));
  t.Field("txtPassword")->setText(QStringLiteral("secret"));
  EXPECT_FALSE(window.ReadFields().tables);
  EXPECT_EQ(window.ReadFields().pictures_per_page, "abc");
  t.Button("cmdExit")->click();
  EXPECT_EQ(window.exit_status(), 0);
  std::string expected = kOptions;
  expected.replace(expected.find("Tables = 1"), 10, "Tables = 0");
  expected.replace(expected.find("PicturesPerPage = 25"), 20, "PicturesPerPage = abc");
  EXPECT_EQ(ReadWholeFile(t.program_folder + "/SYLDEX.OPT"), expected);
  const std::string settings = ReadWholeFile(t.SettingsFile());
  EXPECT_EQ(settings.rfind("InputPath = \r\nOutputFile = page.html\r\nTitle = T\r\n", 0), 0u);
  EXPECT_EQ(std::count(settings.begin(), settings.end(), '\n'), 7);
  for (const auto& entry : std::filesystem::directory_iterator(t.program_folder)) {
    EXPECT_EQ(ReadWholeFile(entry.path()).find("secret"), std::string::npos) << entry.path();
  }
}

TEST(OptionsFileTest, ResetPutsBackTheOptionsButLeavesThePublishingFields) {
  WindowTest t;
  t.folder.Write("Prog/SYLDEX.DAT", kSettings);
  t.folder.Write("Prog/SYLDEX.OPT", kOptions);
  MainWindow& window = t.Window();
  window.StartUp({});

  t.Button("cmdReset")->click();

  EXPECT_FALSE(t.Check("chkTable")->isChecked());
  EXPECT_FALSE(t.Check("chkMultipage")->isChecked());
  EXPECT_TRUE(t.Check("chkAsOf")->isChecked());
  EXPECT_FALSE(t.Check("chkLocal")->isChecked());
  EXPECT_EQ(Text(t.Field("Text1")), "10");
  EXPECT_EQ(window.ReadFields().thumbnail_size, 240);
  EXPECT_FALSE(window.ReadFields().check_links);
  EXPECT_EQ(Text(t.Field("txtHost")), "ftps://example.net");
  EXPECT_EQ(Text(t.Field("txtUsername")), "ann");
  EXPECT_EQ(Text(t.Field("txtRemotePath")), "www");
  // The remote name follows the output name, which Reset puts back.
  EXPECT_EQ(Text(t.Field("txtFTPOutputTo")), "favorites.html");
}

// Either file cannot be written (a folder stands in its place, which no one
// can replace): the failure is reported, the other file is still written,
// and the exit status is 1.
TEST(OptionsFileTest, AFileThatCannotBeSavedIsReportedAndExitFails) {
  for (const char* blocked_name : {"SYLDEX.DAT", "SYLDEX.OPT"}) {
    const std::string blocked = blocked_name;
    SCOPED_TRACE(blocked);
    const std::string other = blocked == "SYLDEX.DAT" ? "SYLDEX.OPT" : "SYLDEX.DAT";
    for (const bool unattended : {false, true}) {
      SCOPED_TRACE(unattended ? "-AUTOEXIT" : "Exit");
      WindowTest t;
      t.folder.MakeFolder("Prog/" + blocked + "/x");
      MainWindow& window = t.Window();
      if (unattended) {
        window.StartUp({"-AUTOEXIT"});
      } else {
        window.StartUp({});
        t.Button("cmdExit")->click();
      }
      EXPECT_EQ(window.exit_status(), 1);
      const std::string reported =
          unattended ? t.unattended_output.str()
                     : (t.toolkit.messages.empty() ? "" : t.toolkit.messages.back());
      EXPECT_NE(reported.find("'" + t.program_folder + "/" + blocked + "'"), std::string::npos)
          << reported;
      EXPECT_TRUE(std::filesystem::is_regular_file(t.program_folder + "/" + other));
    }
  }
}

}  // namespace
}  // namespace sylvadex::testing
