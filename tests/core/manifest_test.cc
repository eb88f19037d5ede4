// The list of published files kept on the server, and the digests in it.
#include "publish/manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/fake_file_system.h"

namespace sylvadex {
namespace {

using ::testing::HasSubstr;

// Each entry strains one part of the line format: spaces, percent signs, bytes that are not UTF-8,
// a missing digest or time, a negative time and the largest 64-bit size. The path "- 5 - trick"
// looks like the fields that stand before a path, so the reader must take everything after the
// third field as the path.
TEST(Manifest, AnyPathAndTimeSurviveWritingAndReading) {
  Manifest manifest;
  const std::string digest(64, 'a');
  manifest.files["index.html"] = {120, digest, 1700000000123456789};
  manifest.files["a b/100% #1?.jpg"] = {0, "", ManifestEntry::kUnknownTime};
  // The percent sign itself has to be escaped when written. Left alone, "100%25 not/an escape"
  // would be read back as "100% not/an escape" and name another file.
  manifest.files["100%25 not/an escape"] = {7, digest, -5};
  manifest.files["- 5 - trick"] = {5, digest, 0};
  // The literal is cut in two because a hex escape takes in every hex digit after it: the "b" of
  // "bytes" would otherwise join "\xfe". The next path is split for the same reason.
  manifest.files
      ["odd\xff\xfe"
       "bytes"] = {1, "", 42};
  manifest.files
      ["\xc3\x9c"
       "ber/caf\xc3\xa9.txt"] = {18446744073709551615u, digest, 1};

  // Six entries and the first line make the seven line breaks counted below.
  const std::string text = FormatManifest(manifest);
  // One line per file after the first: nothing in a path can start a line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
  Manifest read;
  const Status parsed = ParseManifest(text, read);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(read, manifest);
}

// A file claimed while being sent stays a claim after writing and reading:
// read back as confirmed, a file that never arrived whole would be kept.
TEST(Manifest, APendingClaimStaysPendingThroughWritingAndReading) {
  Manifest manifest;
  const std::string digest(64, 'b');
  manifest.files["sent.jpg"] = {9, digest, 3, false};
  manifest.files["being sent.jpg"] = {9, digest, 3, true};
  const std::string text = FormatManifest(manifest);
  // The "?" stands directly before the digest of a pending entry. Both searches begin at the line
  // break, so the second cannot match the pending line by mistake: there the "?" comes between the
  // break and the digest.
  EXPECT_NE(text.find("\n?" + digest + " 9 "), std::string::npos) << text;
  EXPECT_NE(text.find("\n" + digest + " 9 "), std::string::npos) << text;
  Manifest read;
  const Status parsed = ParseManifest(text, read);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(read, manifest);
  EXPECT_TRUE(read.files["being sent.jpg"].pending);
  EXPECT_FALSE(read.files["sent.jpg"].pending);
}

TEST(Manifest, TextThatIsNotAManifestIsRefusedSayingWhy) {
  const std::string good = "sylvadex site manifest 1\n";
  const std::string digest(64, 'b');
  struct Case {
    std::string text;
    std::string why;
  };
  // Numbers are refused by form as well as by value: "+1" has a sign that is not taken,
  // 18446744073709551616 is one more than 64 bits hold, and the 21-digit number is only 1 but too
  // long. A path may be neither missing nor empty, and "%2" and "%zz" are not whole escapes.
  const std::vector<Case> cases = {
      {"", "first line"},
      {"<html>\n", "first line"},
      {"sylvadex site manifest 2\n", "first line"},
      {good + "- 1 - a", "cut short"},
      {good + "- 1 -\n", "line 2"},
      {good + "- 1 - \n", "line 2"},
      {good + "xyz 1 - a\n", "line 2"},
      {good + std::string(64, 'G') + " 1 - a\n", "line 2"},
      {good + digest + " -1 - a\n", "line 2"},
      {good + digest + " 18446744073709551616 - a\n", "line 2"},
      {good + digest + " +1 - a\n", "line 2"},
      {good + digest + " 000000000000000000001 - a\n", "line 2"},  // 21 digits
      {good + "- 1 +5 a\n", "line 2"},
      {good + "- 1 --5 a\n", "line 2"},
      {good + "- 1 -9223372036854775808 a\n", "line 2"},  // no time is that early
      {good + "- 1 9223372036854775808 a\n", "line 2"},
      {good + "- 1 1x a\n", "line 2"},
      {good + "- 1 - ok\n- 2 - a%2\n", "line 3"},
      {good + "- 1 - a%zz\n", "line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Manifest manifest;
    // An entry from before the call shows that a refused text empties the manifest, so a caller
    // who goes on after a failure finds no old files in it.
    manifest.files["stale"] = {};
    const Status status = ParseManifest(c.text, manifest);
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.message(), HasSubstr("not a site manifest"));
    EXPECT_THAT(status.message(), HasSubstr(c.why));
    EXPECT_TRUE(manifest.files.empty());
  }
  // The first line alone is a valid manifest that lists no files, unlike an empty text.
  Manifest empty;
  EXPECT_TRUE(ParseManifest(good, empty).ok());
  // The limits themselves, and leading zeros, are taken.
  Manifest limits;
  // Twenty digits are the longest size taken. "007" is read as 7 and "-0" as 0.
  ASSERT_TRUE(
      ParseManifest(good + "- 18446744073709551615 -9223372036854775807 a\n- 007 -0 b\n", limits)
          .ok());
  EXPECT_EQ(limits.files["a"].size, 18446744073709551615u);
  EXPECT_EQ(limits.files["a"].modified, -9223372036854775807);
  EXPECT_EQ(limits.files["b"].size, 7u);
  EXPECT_EQ(limits.files["b"].modified, 0);
}

// A manifest on the server can be edited by anyone who may write in the
// remote folder. A line naming a file outside it, or a path with a line break
// that would split the server command removing it, is left out with a warning.
TEST(Manifest, PathsNoSiteCouldHoldAreIgnoredWithAWarning) {
  const std::string digest(64, 'c');
  struct Case {
    std::string written;  // the path as the line holds it
    std::string shown;    // as the warning names it
  };
  // The path is judged after its escapes are decoded, so "%0A" counts as the line break it stands
  // for. The warning escapes control characters again, in lower-case hex, but shows "%20" as a
  // plain space.
  const std::vector<Case> cases = {
      {"../victim.txt", "'../victim.txt'"},
      {"a/../../b", "'a/../../b'"},
      {"..", "'..'"},
      {".", "'.'"},
      {"./a", "'./a'"},
      {"a/./b", "'a/./b'"},
      {"/etc/passwd", "'/etc/passwd'"},
      {"\\windows\\x", "'\\windows\\x'"},
      {"a\\..\\..\\b", "'a\\..\\..\\b'"},
      {"a//b", "'a//b'"},
      {"a/", "'a/'"},
      {"x%0D%0ASITE%20CHMOD%20777%20private", "'x%0d%0aSITE CHMOD 777 private'"},
      {"x%0Ay", "'x%0ay'"},
      {"x%00y", "'x%00y'"},
      {"tab%09name", "'tab%09name'"},
      {"del%7Fname", "'del%7fname'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string text = "sylvadex site manifest 1\n" + digest + " 1 - kept.txt\n" + digest +
                             " 2 - " + c.written + "\n- 3 - sub/also kept\n";
    Manifest manifest;
    std::vector<std::string> warnings;
    const Status status = ParseManifest(text, manifest, &warnings);
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(manifest.files.size(), 2u);
    EXPECT_EQ(manifest.files.count("kept.txt"), 1u);
    EXPECT_EQ(manifest.files.count("sub/also kept"), 1u);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr("line 3 names " + c.shown));
    EXPECT_THAT(warnings[0], HasSubstr("ignored"));
  }
}

TEST(Manifest, SitePathsAreRelativeNamesWithoutControlCharacters) {
  // Dots are refused only when "." or ".." is a whole part of the path, so "..a/b.." and ".hidden"
  // pass. A backslash inside a name passes too.
  for (const std::string path : {"a", "a/b/c.jpg", "a b/100% #1?.jpg", "..a/b..", ".hidden", "a\\b",
                                 "\xc3\x9c"
                                 "ber"}) {
    EXPECT_TRUE(IsSitePath(path)) << path;
  }
  // A backslash counts as a separator at either end of a path and around "..", so "a\..\b" is
  // refused although "a\b" is allowed.
  for (const std::string path : {"", "/", "/a", "\\a", "a/", "a\\", "a//b", ".", "..", "a/.",
                                 "a/..", "../a", "a/../b", "a\\..\\b", "a\rb", "a\nb", "a\tb",
                                 "a\x7f"
                                 "b",
                                 "a\x1b"
                                 "b"}) {
    EXPECT_FALSE(IsSitePath(path)) << path;
  }
  // The length is given because a plain literal would end at the zero byte, leaving "a", which is
  // a valid path.
  EXPECT_FALSE(IsSitePath(std::string("a\0b", 3)));
}

TEST(Manifest, ManyIgnoredLinesGiveAFewWarnings) {
  std::string text = "sylvadex site manifest 1\n";
  for (int i = 0; i < 1000; ++i) text += "- 1 - ../" + std::to_string(i) + "\n";
  Manifest manifest;
  std::vector<std::string> warnings;
  ASSERT_TRUE(ParseManifest(text, manifest, &warnings).ok());
  EXPECT_TRUE(manifest.files.empty());
  // Five lines are named one by one and a sixth warning counts the rest: 1000 - 5 = 995.
  ASSERT_EQ(warnings.size(), 6u);
  EXPECT_THAT(warnings[0], HasSubstr("line 2 names '../0'"));
  EXPECT_THAT(warnings[5], HasSubstr("995 more lines"));
}

// A publish reads the manifest whole and may remove every file it lists: a
// manifest longer than any site this program publishes is refused as not ours.
TEST(Manifest, ListOfMoreFilesThanASiteMayHaveIsRefused) {
  std::string text = "sylvadex site manifest 1\n";
  // Room reserved ahead only spares copying while the text grows; longer lines would still fit.
  text.reserve(kManifestMaxFiles * 16);
  for (std::size_t i = 0; i < kManifestMaxFiles; ++i) text += "- 1 - " + std::to_string(i) + "\n";
  Manifest manifest;
  const Status at_bound = ParseManifest(text, manifest);
  ASSERT_TRUE(at_bound.ok()) << at_bound.message();
  EXPECT_EQ(manifest.files.size(), kManifestMaxFiles);

  // The manifest still holds the full list from the parse before, so the check at the end also
  // shows that going over the bound clears it.
  text += "- 1 - one more\n";
  const Status over = ParseManifest(text, manifest);
  ASSERT_FALSE(over.ok());
  EXPECT_THAT(over.message(), HasSubstr("not a site manifest"));
  EXPECT_THAT(over.message(), HasSubstr("more than " + std::to_string(kManifestMaxFiles)));
  EXPECT_TRUE(manifest.files.empty());
}

TEST(Manifest, NameSitsBesideThePage) {
  EXPECT_EQ(ManifestName("index.html"), ".index.html.sylvadex-manifest");
}

TEST(Manifest, HashIsTheSha256OfTheWholeFile) {
  testing::FakeFileSystem fs;
  fs.AddFile("/site/abc.txt", "abc");
  fs.AddFile("/site/empty.txt", "");
  fs.AddFile("/site/big.bin", std::string(3 << 20, 'x'));
  struct Case {
    std::string path;
    std::uint64_t size;
    std::string sha256;
  };
  const std::vector<Case> cases = {
      {"/site/abc.txt", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"/site/empty.txt", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const Case& c : cases) {
    std::string sha256;
    // Starts at a size no case has, so that the 0 of the empty file must come from HashFile.
    std::uint64_t size = 99;
    ASSERT_TRUE(HashFile(fs, c.path, sha256, size).ok());
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(sha256, c.sha256);
  }
  std::string sha256;
  std::uint64_t size = 0;
  ASSERT_TRUE(HashFile(fs, "/site/big.bin", sha256, size).ok());
  EXPECT_EQ(size, 3u << 20) << "read to its end, not only the first piece";
  EXPECT_FALSE(HashFile(fs, "/site/missing.txt", sha256, size).ok());
}

}  // namespace
}  // namespace sylvadex
