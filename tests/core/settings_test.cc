/*
 * Checks the reading and writing of two files of "Key = value" lines: the settings file, whose
 * reader stops at a line without an equals sign, and the options file, whose reader passes over
 * such lines. Most tests write to or read from string streams and compare single values or whole
 * structs. The load and save tests go through FakeFileSystem instead, where a saved text is taken
 * from `written` and added as a file before it is loaded. Both files share one size limit, and a
 * load that fails or finds no file leaves the caller's fields alone.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/core/fake_file_system.h"

namespace sylvadex {
namespace {

using testing::FakeFileSystem;

// `fields` is where reading starts as well as what comes back: a value the text has no line for
// stays as it was passed in, which is the default when nothing is passed.
Fields Read(const std::string& text, Fields fields = {}) {
  std::istringstream in(text);
  ReadSettings(in, fields);
  return fields;
}

// A value may hold the separator, as only the first equals sign of a line splits it: "Title = My =
// Links" reads back as "My = Links". Empty values still get their line, so the seven keys are
// there whatever is set.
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
  // Whole structs can be compared here because the options, which this file does not hold, are
  // still at their defaults on both sides.
  EXPECT_EQ(Read(out.str()), fields);

  // What the options file keeps never reaches SYLDEX.DAT, which other
  // copies of the program read.
  fields.tables = fields.paginate = fields.local = fields.check_links = true;
  // This flag is on by default, so off is the value that would show if it were written.
  fields.as_of = false;
  fields.pictures_per_page = "25";
  fields.thumbnail_size = 100;
  std::ostringstream with_options;
  WriteSettings(with_options, fields);
  EXPECT_EQ(with_options.str(), out.str());
}

// Only spaces are trimmed, and only at the ends. The last space of the title goes, but the tab
// before it stops the trimming and stays, as does the tab that starts the exclude value.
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

// The line-end cases look at the second line on purpose: if a lone CR did not end a line, "Exclude
// = e" would be swallowed by the title and the field checked would stay empty.
TEST(Settings, ReadsLooselyWrittenLines) {
  struct Case {
    const char* name;
    std::string text;
    // A pointer to member lets each case name the field it checks, so that one loop serves them
    // all.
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

// The blank line holds no equals sign and so ends the reading; the title stays empty although its
// own line is well formed.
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
  // The saved text is put back as a file, so that the load below reads exactly what the save
  // wrote.
  fs.AddFile("/prog/SYLDEX.DAT", fs.written.at("/prog/SYLDEX.DAT"));
  // A fresh struct, so that "kept" can come from nowhere but the file.
  Fields loaded;
  LoadSettings(fs, "/prog/SYLDEX.DAT", loaded);
  EXPECT_EQ(loaded.title, "kept");

  // The error number set for this path supplies the end of the message: EROFS reads "Read-only
  // file system".
  fs.Fail("/ro/SYLDEX.DAT", EROFS);
  EXPECT_EQ(SaveSettings(fs, "/ro/SYLDEX.DAT", fields).message(),
            "Cannot write the file '/ro/SYLDEX.DAT': Read-only file system.");
}

TEST(Settings, AFileLargerThanAnySettingsFileIsRefusedUnread) {
  const std::string line = "Title = from the file\r\n";
  // Filled with whole lines of 23 bytes, then padded to the limit exactly. With the 1 MiB that the
  // message names, 45,590 lines make 1,048,570 bytes, and six spaces after the last line end fill
  // the rest.
  std::string at_limit;
  while (at_limit.size() + line.size() <= kMaxSettingsSize) at_limit += line;
  at_limit.resize(kMaxSettingsSize, ' ');  // pads the last value; it is trimmed
  FakeFileSystem fs;
  // The two files differ by one byte: a file of just the limit is read, the next size up is
  // refused.
  fs.AddFile("/prog/SYLDEX.DAT", at_limit).AddFile("/prog/big.dat", at_limit + "\n");
  Fields fields;
  EXPECT_TRUE(LoadSettings(fs, "/prog/SYLDEX.DAT", fields).ok());
  EXPECT_EQ(fields.title, "from the file");

  Fields untouched;
  untouched.title = "kept";
  EXPECT_EQ(LoadSettings(fs, "/prog/big.dat", untouched).message(),
            "The settings file '/prog/big.dat' is larger than 1 MiB, which no settings file is; "
            "it was not read.");
  // A refusal must not leave the fields half changed; none of the titles in the big file may have
  // reached them.
  EXPECT_EQ(untouched.title, "kept");
}

TEST(Settings, DefaultsAndWhenTheyApply) {
  Fields fields;
  // An option that is set does not count as a filled-in form, so the defaults are still wanted.
  fields.local = true;
  EXPECT_TRUE(NeedsDefaults(fields));
  // The two values handed in become the start path and the browser path; the other defaults are
  // fixed.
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

  // Any one of these three being filled in is enough to hold the defaults back, so that a user's
  // own entry is not overwritten.
  for (std::string Fields::*field : {&Fields::title, &Fields::out_filename, &Fields::start_path}) {
    Fields one;
    one.*field = "x";
    EXPECT_FALSE(NeedsDefaults(one));
  }
  // The exclude list and the browser path do not count, even both together.
  Fields others;
  others.exclude = others.browser_path = "x";
  EXPECT_TRUE(NeedsDefaults(others));
}

// The separator put between folder and name is that of the platform the test is built for.
TEST(Settings, PathIsTheProgramFolderAndTheName) {
#ifdef _WIN32
  EXPECT_EQ(SettingsPath("C:\\Sylvadex"), "C:\\Sylvadex\\SYLDEX.DAT");
#else
  EXPECT_EQ(SettingsPath("/opt/sylvadex"), "/opt/sylvadex/SYLDEX.DAT");
#endif
}

TEST(Options, WritesEveryKeptValueAndReadsItBack) {
  Fields fields;
  fields.tables = true;
  fields.paginate = true;
  fields.pictures_per_page = "twelve";  // as typed; the build judges it
  fields.thumbnail_size = 100;
  fields.as_of = false;
  fields.local = true;
  fields.check_links = true;
  // The values are host, user, remote path, remote name and certificate list. The last is empty,
  // which is why the text below has no line for it.
  const PublishFields publish{"sftp://example.net", "ann", "www/pages", "index.html", ""};
  std::ostringstream out;
  WriteOptions(out, fields, publish);
  EXPECT_EQ(out.str(),
            "Tables = 1\r\n"
            "Paginate = 1\r\n"
            "AsOf = 0\r\n"
            "Local = 1\r\n"
            "CheckLinks = 1\r\n"
            "PicturesPerPage = twelve\r\n"
            "ThumbnailSize = 100\r\n"
            "Host = sftp://example.net\r\n"
            "User = ann\r\n"
            "RemotePath = www/pages\r\n"
            "RemoteName = index.html\r\n");

  Fields read;
  PublishFields read_publish;
  std::istringstream in(out.str());
  ReadOptions(in, read, read_publish);
  // Fields outside the options, such as the title, were never set, so both structs hold the same
  // defaults there and can be compared whole.
  EXPECT_EQ(read, fields);
  EXPECT_EQ(read_publish, publish);
}

// The certificate list for FTPS is written only when one is set, so that
// the file of everyone else stays as it was; it reads back either way.
TEST(Options, TheCertificateListIsKeptOnlyWhenSet) {
  for (const std::string ca_file : {"", "/home/ann/my ca.pem"}) {
    SCOPED_TRACE(ca_file);
    PublishFields publish{"ftps://example.net", "ann", "", "index.html", ""};
    publish.ca_file = ca_file;
    std::ostringstream out;
    WriteOptions(out, Fields{}, publish);
    // With no list set the key must not turn up at all, so the search has to give npos.
    EXPECT_EQ(out.str().find("CaFile"),
              ca_file.empty() ? std::string::npos : out.str().find("CaFile = " + ca_file + "\r\n"));
    EXPECT_NE(out.str().find("RemoteName = index.html\r\n"), std::string::npos);
    Fields read;
    PublishFields read_publish;
    // The line added by hand repeats the key in lower case with extra blanks. As the last of
    // repeated keys it wins, and it must still yield the same path.
    std::istringstream in(out.str() + (ca_file.empty() ? "" : "cafile =  " + ca_file + "  \r\n"));
    ReadOptions(in, read, read_publish);
    EXPECT_EQ(read_publish, publish);
  }
}

TEST(Options, ReadsLooselyAndKeepsTheValueOfAnyBadLine) {
  // Each case starts from fields with every option away from its default.
  Fields start;
  // Away from the defaults, a kept value can be told from one that was reset: "Local = yes" must
  // leave 1, while falling back to the default would give 0.
  start.tables = start.paginate = start.local = start.check_links = true;
  start.as_of = false;
  start.pictures_per_page = "7";
  start.thumbnail_size = 300;
  const PublishFields start_publish{"h", "u", "p", "n", ""};
  struct Case {
    const char* name;
    std::string text;
    const char* field;  // which value to look at
    std::string expected;
  };
  // The size cases fence in the range 16 to 2048 and also the spelling: "0016" is taken as 16, but
  // the ten digits of "0000000100" leave 300 in place although 100 lies within the range. Signs
  // and trailing letters are turned down too.
  const Case cases[] = {
      {"switch off", "Tables = 0\r\n", "tables", "0"},
      {"switch on, key in any case, no blanks", "asof=1\r\n", "as_of", "1"},
      {"switch neither 0 nor 1", "Local = yes\r\n", "local", "1"},
      {"empty switch", "Paginate =\r\n", "paginate", "1"},
      {"link check off", "CheckLinks = 0\r\n", "check_links", "0"},
      {"link check neither 0 nor 1", "checklinks = on\r\n", "check_links", "1"},
      {"count as typed, outer blanks lost", "PicturesPerPage =  a b \r\n", "pictures", "a b"},
      {"smallest size", "ThumbnailSize = 16\r\n", "size", "16"},
      {"largest size", "ThumbnailSize = 2048\n", "size", "2048"},
      {"size too small", "ThumbnailSize = 15\r\n", "size", "300"},
      {"size too large", "ThumbnailSize = 2049\r\n", "size", "300"},
      {"size with a sign", "ThumbnailSize = +50\r\n", "size", "300"},
      {"size with a minus", "ThumbnailSize = -50\r\n", "size", "300"},
      {"size of four digits with leading zeros", "ThumbnailSize = 0016\r\n", "size", "16"},
      {"size not a number", "ThumbnailSize = 12px\r\n", "size", "300"},
      {"size of many digits", "ThumbnailSize = 0000000100\r\n", "size", "300"},
      {"value holds =", "RemotePath = a=b\r\n", "remote_path", "a=b"},
      {"empty publishing value", "Host = \r\n", "host", ""},
      {"blank and unknown lines skipped, reading goes on",
       "\r\nnot a setting\r\nColour = red\rUser = ann\r\n", "user", "ann"},
      {"last of repeated keys wins", "REMOTENAME = a\r\nRemoteName = b", "remote_name", "b"},
      {"a SYLDEX.DAT key means nothing here", "Title = x\r\nPicturesPerPage = 3\r\n", "pictures",
       "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fields fields = start;
    PublishFields publish = start_publish;
    std::istringstream in(c.text);
    ReadOptions(in, fields, publish);
    // The options have different types, so they are brought to text here and looked up by the
    // case's field name; `at` throws on a name that is not in the table.
    const std::map<std::string, std::string> values = {
        {"tables", fields.tables ? "1" : "0"},
        {"paginate", fields.paginate ? "1" : "0"},
        {"as_of", fields.as_of ? "1" : "0"},
        {"local", fields.local ? "1" : "0"},
        {"check_links", fields.check_links ? "1" : "0"},
        {"pictures", fields.pictures_per_page},
        {"size", std::to_string(fields.thumbnail_size)},
        {"host", publish.host},
        {"user", publish.user},
        {"remote_path", publish.remote_path},
        {"remote_name", publish.remote_name},
    };
    EXPECT_EQ(values.at(c.field), c.expected);
    // The title belongs to the other file, so even the case with a "Title = x" line must leave it
    // empty.
    EXPECT_EQ(fields.title, "");
  }
}

TEST(Options, ALineBreakInAValueCannotPassForAnotherKey) {
  Fields fields;
  // Each line-break character is written as a blank: CR LF gives two, a lone LF one. If they were
  // written as they are, "Tables = 1" would stand on a line of its own and switch the option on.
  const PublishFields publish{"example.net\r\nTables = 1", "ann\nLocal = 1", "", "", ""};
  std::ostringstream out;
  WriteOptions(out, fields, publish);
  Fields read;
  PublishFields read_publish;
  std::istringstream in(out.str());
  ReadOptions(in, read, read_publish);
  EXPECT_FALSE(read.tables);
  EXPECT_FALSE(read.local);
  EXPECT_EQ(read_publish.host, "example.net  Tables = 1");
  EXPECT_EQ(read_publish.user, "ann Local = 1");
}

TEST(Options, LoadAndSaveGoThroughTheFileSystemWithTheSizeLimit) {
  FakeFileSystem fs;
  Fields fields;
  fields.tables = true;
  PublishFields publish{"kept", "", "", "", ""};
  EXPECT_TRUE(LoadOptions(fs, "/prog/SYLDEX.OPT", fields, publish).ok());  // missing: silent
  EXPECT_TRUE(fields.tables);
  EXPECT_EQ(publish.host, "kept");

  ASSERT_TRUE(SaveOptions(fs, "/prog/SYLDEX.OPT", fields, publish).ok());
  fs.AddFile("/prog/SYLDEX.OPT", fs.written.at("/prog/SYLDEX.OPT"));
  Fields loaded;
  PublishFields loaded_publish;
  EXPECT_TRUE(LoadOptions(fs, "/prog/SYLDEX.OPT", loaded, loaded_publish).ok());
  EXPECT_TRUE(loaded.tables);
  EXPECT_EQ(loaded_publish.host, "kept");

  // The first line would switch the tables off if it were read, so the flag staying on below shows
  // that nothing was taken from the file.
  fs.AddFile("/prog/big.opt", "Tables = 0\r\n" + std::string(kMaxSettingsSize, ' '));
  EXPECT_EQ(LoadOptions(fs, "/prog/big.opt", loaded, loaded_publish).message(),
            "The settings file '/prog/big.opt' is larger than 1 MiB, which no settings file "
            "is; it was not read.");
  EXPECT_TRUE(loaded.tables);

  fs.Fail("/ro/SYLDEX.OPT", EROFS);
  EXPECT_EQ(SaveOptions(fs, "/ro/SYLDEX.OPT", fields, publish).message(),
            "Cannot write the file '/ro/SYLDEX.OPT': Read-only file system.");
}

// Only the fields are handed over, so the publishing values cannot be touched by the reset. The
// title shows that what is not an option survives it.
TEST(Options, ResetPutsBackEveryOptionButThePublishingFields) {
  Fields fields;
  fields.tables = fields.paginate = fields.local = fields.check_links = true;
  fields.as_of = false;
  fields.pictures_per_page = "x";
  fields.thumbnail_size = 64;
  fields.title = "not an option";
  ApplyOptionDefaults(fields);
  Fields expected;
  expected.title = "not an option";
  EXPECT_EQ(fields, expected);
}

// The second function swaps the last part of a path for the options file's name. A bare name gives
// a bare name, and a file in the root keeps its slash: without it "/mine.dat" would lead to a file
// in the current folder.
TEST(Options, PathIsBesideTheSettingsFile) {
#ifdef _WIN32
  EXPECT_EQ(OptionsPath("C:\\Sylvadex"), "C:\\Sylvadex\\SYLDEX.OPT");
  EXPECT_EQ(OptionsPathBeside("C:\\Users\\ann\\mine.dat"), "C:\\Users\\ann\\SYLDEX.OPT");
  EXPECT_EQ(OptionsPathBeside("mine.dat"), "SYLDEX.OPT");
  EXPECT_EQ(OptionsPathBeside("C:\\mine.dat"), "C:\\SYLDEX.OPT");
#else
  EXPECT_EQ(OptionsPath("/opt/sylvadex"), "/opt/sylvadex/SYLDEX.OPT");
  EXPECT_EQ(OptionsPathBeside("/home/ann/mine.dat"), "/home/ann/SYLDEX.OPT");
  EXPECT_EQ(OptionsPathBeside("mine.dat"), "SYLDEX.OPT");
  EXPECT_EQ(OptionsPathBeside("/mine.dat"), "/SYLDEX.OPT");
#endif
}

}  // namespace
}  // namespace sylvadex
