#include "settings/settings.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/core/fake_file_system.h"

namespace sylvadex {
namespace {

using testing::FakeFileSystem;

Fields Read(const std::string& text, Fields fields = {}) {
  std::istringstream in(text);
  ReadSettings(in, fields);
  return fields;
}

TEST(Settings, WritesSevenKeyedLinesInOrder) {
  Fields fields;
  fields.start_path = "/home/ann/Favorites";
  fields.out_filename = "favorites.html";
  fields.title = "My = Links";
  fields.background_pic = "aged-paper.jpg";
  fields.browser_path = "/usr/bin/xdg-open";
  std::ostringstream out;
  WriteSettings(out, fields);
  EXPECT_EQ(out.str(),
            "InputPath = /home/ann/Favorites\r\n"
            "OutputFile = favorites.html\r\n"
            "Title = My = Links\r\n"
            "Exclude = \r\n"
            "BackgroundPic = aged-paper.jpg\r\n"
            "BackgroundSound = \r\n"
            "BrowserPath = /usr/bin/xdg-open\r\n");
  EXPECT_EQ(Read(out.str()), fields);
}

TEST(Settings, RoundTripLosesOnlyOuterSpaces) {
  Fields fields;
  fields.title = "  padded title \t ";
  fields.exclude = "\tTabbed";
  fields.as_of = false;  // not kept: a fresh read leaves the flag as it was
  std::ostringstream out;
  WriteSettings(out, fields);
  const Fields back = Read(out.str());
  EXPECT_EQ(back.title, "padded title \t");
  EXPECT_EQ(back.exclude, "\tTabbed");
  EXPECT_TRUE(back.as_of);
}

TEST(Settings, ReadsLooselyWrittenLines) {
  struct Case {
    const char* name;
    std::string text;
    std::string Fields::*field;
    const char* value;
  } cases[] = {
      {"lower-case key, no blanks", "inputpath=/x\r\n", &Fields::start_path, "/x"},
      {"value holds =", "Title = a = b\r\n", &Fields::title, "a = b"},
      {"unknown key skipped", "Colour = red\r\nTitle = t\r\n", &Fields::title, "t"},
      {"last line wins", "Title = 1\r\nTITLE = 2\r\n", &Fields::title, "2"},
      {"LF line ends", "Title = lf\nExclude = e\n", &Fields::exclude, "e"},
      {"CR line ends", "Title = cr\rExclude = e\r", &Fields::exclude, "e"},
      {"no final line end", "Exclude = last", &Fields::exclude, "last"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.text).*c.field, c.value);
  }
}

TEST(Settings, StopsAtTheFirstLineWithoutEquals) {
  const Fields fields = Read("InputPath = /in\r\nOutputFile = out.html\r\n\r\nTitle = late\r\n");
  EXPECT_EQ(fields.start_path, "/in");
  EXPECT_EQ(fields.out_filename, "out.html");
  EXPECT_EQ(fields.title, "");
}

TEST(Settings, LoadAndSaveGoThroughTheFileSystem) {
  FakeFileSystem fs;
  Fields fields;
  fields.title = "kept";
  EXPECT_TRUE(LoadSettings(fs, "/prog/SYLDEX.DAT", fields).ok());  // missing file: silent
  EXPECT_EQ(fields.title, "kept");

  ASSERT_TRUE(SaveSettings(fs, "/prog/SYLDEX.DAT", fields).ok());
  fs.AddFile("/prog/SYLDEX.DAT", fs.written.at("/prog/SYLDEX.DAT"));
  Fields loaded;
  LoadSettings(fs, "/prog/SYLDEX.DAT", loaded);
  EXPECT_EQ(loaded.title, "kept");

  fs.Fail("/ro/SYLDEX.DAT", EROFS);
  EXPECT_EQ(SaveSettings(fs, "/ro/SYLDEX.DAT", fields).message(),
            "Cannot write the file '/ro/SYLDEX.DAT': Read-only file system.");
}

TEST(Settings, AFileLargerThanAnySettingsFileIsRefusedUnread) {
  const std::string line = "Title = from the file\r\n";
  std::string at_limit;
  while (at_limit.size() + line.size() <= kMaxSettingsSize) at_limit += line;
  at_limit.resize(kMaxSettingsSize, ' ');  // pads the last value; it is trimmed
  FakeFileSystem fs;
  fs.AddFile("/prog/SYLDEX.DAT", at_limit).AddFile("/prog/big.dat", at_limit + "\n");
  Fields fields;
  EXPECT_TRUE(LoadSettings(fs, "/prog/SYLDEX.DAT", fields).ok());
  EXPECT_EQ(fields.title, "from the file");

  Fields untouched;
  untouched.title = "kept";
  EXPECT_EQ(LoadSettings(fs, "/prog/big.dat", untouched).message(),
            "The settings file '/prog/big.dat' is larger than 1 MiB, which no settings file is; "
            "it was not read.");
  EXPECT_EQ(untouched.title, "kept");
}

TEST(Settings, DefaultsAndWhenTheyApply) {
  Fields fields;
  fields.local = true;
  EXPECT_TRUE(NeedsDefaults(fields));
  ApplyDefaults(fields, {"/home/ann/Favorites", "/usr/bin/xdg-open"});
  EXPECT_EQ(fields.title, "My Favorites");
  EXPECT_EQ(fields.background_pic, "aged-paper.jpg");
  EXPECT_EQ(fields.background_sound, "Cursum3.mid");
  EXPECT_EQ(fields.start_path, "/home/ann/Favorites");
  EXPECT_EQ(fields.exclude, "");
  EXPECT_EQ(fields.out_filename, "favorites.html");
  EXPECT_EQ(fields.browser_path, "/usr/bin/xdg-open");
  EXPECT_TRUE(fields.as_of);
  EXPECT_TRUE(fields.local);  // not one of the defaults

  for (std::string Fields::*field : {&Fields::title, &Fields::out_filename, &Fields::start_path}) {
    Fields one;
    one.*field = "x";
    EXPECT_FALSE(NeedsDefaults(one));
  }
  Fields others;
  others.exclude = others.browser_path = "x";
  EXPECT_TRUE(NeedsDefaults(others));
}

TEST(Settings, PathIsTheProgramFolderAndTheName) {
  EXPECT_EQ(SettingsPath("/opt/sylvadex"), "/opt/sylvadex/SYLDEX.DAT");
}

}  // namespace
}  // namespace sylvadex
