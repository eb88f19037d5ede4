/*
 * Checks the string helpers behind the pages: building tags, cutting paths, changing text, reading
 * numbers and picking out fields. Functions with many edge cases run over a table, and each row is
 * traced or printed so that a failure names its input. The path helpers are given the separator as
 * an argument, so the rules of both kinds of host are checked on whichever one runs the tests.
 */
#include "core/text.h"
#include "pages/markup.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace sylvadex {
namespace {

// The odd spacing and mixed case, such as "<A HREF =" closed by "</a>", are part of the expected
// output. An image without a caption loses its <BR> too.
TEST(MarkupBuilders, ShapeEveryTagExactly) {
  EXPECT_EQ(WrapTag("LI", "x"), "<LI>x</LI>");
  EXPECT_EQ(WrapTag("TITLE", ""), "<TITLE></TITLE>");
  EXPECT_EQ(MakeLink("Home", "a.htm"), "<A HREF = \"a.htm\">Home</a>");
  EXPECT_EQ(MakeImage("Pic.GIF", "Pic.GIF"), "<IMG SRC=\"Pic.GIF\"><BR>Pic.GIF");
  EXPECT_EQ(MakeImage("", "Pic.GIF"), "<IMG SRC=\"Pic.GIF\">");
}

struct PathCase {
  const char* path;
  char separator;
  const char* file_name;
  const char* directory;
  const char* extension;
};

TEST(PathHelpers, CutPathsWithEitherSeparator) {
  // The directory keeps its last separator, so directory and file name joined give back the path
  // in each row. Only a dot in the file name starts an extension: "C:\dir.v2\README" has none. The
  // last dot counts, which makes ".profile" all extension after its dot.
  const PathCase cases[] = {
      {"C:\\", '\\', "", "C:\\", ""},
      {"C:\\Fav", '\\', "Fav", "C:\\", ""},
      {"Fav", '\\', "Fav", "", ""},
      {"file.gif", '\\', "file.gif", "", "gif"},
      {"\\file.gif", '\\', "file.gif", "\\", "gif"},
      {"C:\\dir\\file.gif", '\\', "file.gif", "C:\\dir\\", "gif"},
      {"C:\\dir.v2\\Pic.GIF", '\\', "Pic.GIF", "C:\\dir.v2\\", "GIF"},
      {"C:\\dir.v2\\README", '\\', "README", "C:\\dir.v2\\", ""},
      {"/", '/', "", "/", ""},
      {"/home/ann/Fav", '/', "Fav", "/home/ann/", ""},
      {"/home/ann/archive.tar.gz", '/', "archive.tar.gz", "/home/ann/", "gz"},
      {"/home/ann/notes.", '/', "notes.", "/home/ann/", ""},
      {"/home/ann/.profile", '/', ".profile", "/home/ann/", "profile"},
      {"/home/a.b/dir/", '/', "", "/home/a.b/dir/", ""},
      // On a host whose separator is "/", a backslash is an ordinary character.
      {"/x/a\\b.txt", '/', "a\\b.txt", "/x/", "txt"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileNamePart(c.path, c.separator), c.file_name);
    EXPECT_EQ(DirectoryPart(c.path, c.separator), c.directory);
    EXPECT_EQ(FileExtension(c.path, c.separator), c.extension);
  }
}

TEST(PathHelpers, FileAddressPathsOfEitherHost) {
  // A drive path gains a leading slash, while a share loses both its leading backslashes, so that
  // the server name comes first, where a file address has its host.
  const struct {
    const char* path;
    char separator;
    const char* address_path;
  } cases[] = {
      {"/home/ann/a b.txt", '/', "/home/ann/a b.txt"},
      {"/x/a\\b.txt", '/', "/x/a\\b.txt"},
      {"C:\\Users\\ann\\Favorites\\a.txt", '\\', "/C:/Users/ann/Favorites/a.txt"},
      {"z:\\", '\\', "/z:/"},
      {"\\\\srv\\share\\docs\\a.txt", '\\', "srv/share/docs/a.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileAddressPath(c.path, c.separator), c.address_path) << c.path;
  }
}

TEST(TextHelpers, CapitalizeTouchesAsciiLettersOnly) {
  EXPECT_EQ(Capitalize("favorites"), "Favorites");
  EXPECT_EQ(Capitalize("FAVORITES"), "Favorites");
  EXPECT_EQ(Capitalize("JAZZ"), "Jazz");  // Z, the last letter, lower-cased too
  EXPECT_EQ(Capitalize("my links"), "My links");
  EXPECT_EQ(Capitalize("x"), "X");
  EXPECT_EQ(Capitalize(""), "");
  EXPECT_EQ(Capitalize("\xC3\xA9T\xC3\x89"), "\xC3\xA9t\xC3\x89");  // "éTÉ": bytes of é kept
}

TEST(TextHelpers, ReplaceAllIsOnePassFromTheLeft) {
  EXPECT_EQ(ReplaceAll("C:\\a\\b.txt", "\\", "/"), "C:/a/b.txt");
  EXPECT_EQ(ReplaceAll("", "\\", "/"), "");
  // An empty search text would match everywhere, so the text comes back unchanged.
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  // A replacement that contains the search text must not be searched again.
  EXPECT_EQ(ReplaceAll("a.a", "a", "aa"), "aa.aa");
  // The match at the start uses up two letters and the search goes on after them, leaving one "a":
  // "ba", not "ab".
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
}

TEST(TextHelpers, ParseDigitsTakesDigitsAloneThatFit) {
  const struct {
    const char* text;
    bool as_int;  // fits an int, and the text is digits alone
    bool as_u64;
    std::uint64_t value;
  } cases[] = {
      {"0", true, true, 0},
      {"42", true, true, 42},
      {"007", true, true, 7},
      {"2147483647", true, true, 2147483647},
      {"2147483648", false, true, 2147483648},
      {"18446744073709551615", false, true, 18446744073709551615u},
      {"18446744073709551616", false, false, 0},
      {"", false, false, 0},
      {"-1", false, false, 0},
      {"+1", false, false, 0},
      {" 1", false, false, 0},
      {"1 ", false, false, 0},
      {"1a", false, false, 0},
      {"0x10", false, false, 0},
      {"\xd9\xa3", false, false, 0},  // an Arabic-Indic digit is not a digit here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Digits alone can never give -1, so a success that leaves the result unset is caught. The 1
    // below serves likewise, since no row that succeeds has that value.
    int as_int = -1;
    EXPECT_EQ(ParseDigits(c.text, as_int), c.as_int);
    if (c.as_int) {
      EXPECT_EQ(static_cast<std::uint64_t>(as_int), c.value);
    }
    std::uint64_t as_u64 = 1;
    EXPECT_EQ(ParseDigits(c.text, as_u64), c.as_u64);
    if (c.as_u64) {
      EXPECT_EQ(as_u64, c.value);
    }
  }
}

struct FieldCase {
  const char* text;
  char separator;
  int count;
  // When the text starts with the separator, field 1 is the whole text, not an empty one: ",a,b"
  // gives ",a,b", "a" and "b". An empty text has a count of 0, though asking for field 1 still
  // gives "".
  std::vector<const char*> fields;  // fields 1, 2, ...
};

TEST(FieldHelpers, CountAndGetFields) {
  const FieldCase cases[] = {
      {"a", '.', 1, {"a"}},
      {"", '.', 0, {""}},
      {"a.b.c", '.', 3, {"a", "b", "c"}},
      {"abc.", '.', 2, {"abc", ""}},
      {".abc", '.', 2, {".abc", "abc"}},
      {"a..b", '.', 3, {"a", "", "b"}},
      {",abc", ',', 2, {",abc", "abc"}},
      {",a,b", ',', 3, {",a,b", "a", "b"}},
      {"a,b", ',', 2, {"a", "b"}},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FieldCount(c.text, c.separator), c.count);
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_EQ(GetField(c.text, static_cast<int>(i + 1), c.separator), c.fields[i]) << i + 1;
    }
    // Fields are numbered from 1; zero and negative numbers give an empty string.
    EXPECT_EQ(GetField(c.text, 0, c.separator), "");
    EXPECT_EQ(GetField(c.text, -1, c.separator), "");
  }
}

}  // namespace
}  // namespace sylvadex
