// The list of published files kept on the server, and the digests in it.
#include "site/manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/fake_file_system.h"

namespace sylvadex {
namespace {

using ::testing::HasSubstr;

TEST(Manifest, AnyPathAndTimeSurviveWritingAndReading) {
  Manifest manifest;
  const std::string digest(64, 'a');
  manifest.files["index.html"] = {120, digest, 1700000000123456789};
  manifest.files["a b/100% #1?.jpg"] = {0, "", ManifestEntry::kUnknownTime};
  manifest.files["line\nbreak\r\ttab/x"] = {7, digest, -5};
  manifest.files["- 5 - trick"] = {5, digest, 0};
  manifest.files[std::string("odd\xff\x7f" "bytes", 10)] = {1, "", 42};
  manifest.files["\xc3\x9c" "ber/caf\xc3\xa9.txt"] = {18446744073709551615u, digest, 1};

  const std::string text = FormatManifest(manifest);
  // One line per file after the first: nothing in a path can start a line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
  Manifest read;
  const Status parsed = ParseManifest(text, read);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(read, manifest);
}

TEST(Manifest, TextThatIsNotAManifestIsRefusedSayingWhy) {
  const std::string good = "sylvadex site manifest 1\n";
  const std::string digest(64, 'b');
  struct Case {
    std::string text;
    std::string why;
  };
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
      {good + "- 1 1x a\n", "line 2"},
      {good + "- 1 - ok\n- 2 - a%2\n", "line 3"},
      {good + "- 1 - a%zz\n", "line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Manifest manifest;
    manifest.files["stale"] = {};
    const Status status = ParseManifest(c.text, manifest);
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.message(), HasSubstr("not a site manifest"));
    EXPECT_THAT(status.message(), HasSubstr(c.why));
    EXPECT_TRUE(manifest.files.empty());
  }
  Manifest empty;
  EXPECT_TRUE(ParseManifest(good, empty).ok());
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
