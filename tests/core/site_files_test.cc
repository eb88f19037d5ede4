// Which files make up a built site, read back from the written pages.

#include "publish/site_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/text.h"
#include "pages/page_builder.h"
#include "os/posix/posix_file_system.h"
#include "tests/core/fake_file_system.h"
#include "tests/core/temp_folder.h"

namespace sylvadex {
namespace {

using testing::FakeFileSystem;
using testing::TempFolder;
using namespace std::string_literals;

// The listed files as "path", "path [page]" or "path [first page]", in the
// order CollectSite gives them.
std::vector<std::string> Listed(const SiteContents& site) {
  std::vector<std::string> listed;
  for (const SiteFile& file : site.files) {
    std::string entry = file.relative_path;
    if (file.role == SiteFileRole::kPage) entry += " [page]";
    if (file.role == SiteFileRole::kFirstPage) entry += " [first page]";
    listed.push_back(entry);
  }
  return listed;
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Writes a small file per picture into the thumbnail folder, named after
// the picture, as the real thumbnail maker puts its files there.
class FileThumbnailer final : public Thumbnailer {
 public:
  explicit FileThumbnailer(std::string folder) : folder_(std::move(folder)) {}
  bool Reads(std::string_view name) const override {
    return name.ends_with(".jpg") || name.ends_with(".gif") || name.ends_with(".png");
  }
  Status Make(const PictureSource& source, Thumbnail& thumbnail) override {
    ::mkdir(folder_.c_str(), 0755);
    thumbnail = Thumbnail{FileNamePart(source.path) + ".thumb.jpg", 24, 16, {}};
    std::ofstream(folder_ + "/" + thumbnail.file_name) << "thumbnail";
    return Status::Ok();
  }
  Status RemoveUnused() override { return Status::Ok(); }
  void DropUnfinished() override {}

 private:
  std::string folder_;
};

TEST(SiteFiles, ATableLayoutSetIsEveryPageThumbnailAndLinkedFileAndNothingElse) {
  TempFolder root;
  const std::string site = root.MakeFolder("site");
  root.Write("site/tree/a.jpg", "a");
  root.Write("site/tree/Sub dir/b #1.gif", "b");
  root.Write("site/tree/Sub dir/c 100%.png", "c");
  root.Write("site/tree/notes & more.txt", "notes");
  root.Write("site/tree/Link.url", "URL=https://example.org/a.jpg\r\n");
  root.Write("site/bg.jpg", "background");
  root.Write("site/song.mp3", "sound");
  // Beside the pages but not part of the set: not linked from any page.
  root.Write("site/unrelated.txt");
  root.Write("site/index-7.html", "<a href=\"unrelated.txt\">x</a>");
  root.Write("site/index_files/old.jpg");

  Fields fields;
  fields.title = "Trips";
  fields.start_path = site + "/tree";
  fields.out_filename = site + "/index.html";
  fields.background_pic = "bg.jpg";
  fields.background_sound = "song.mp3";
  fields.as_of = false;
  fields.tables = true;
  fields.paginate = true;
  fields.pictures_per_page = "1";
  PosixFileSystem fs;
  FileThumbnailer thumbnailer(ThumbnailFolder(fields.out_filename));
  BuildControl control;
  control.thumbnailer = &thumbnailer;
  WalkCounts counts;
  ASSERT_TRUE(BuildPages(fields, std::tm{}, fs, counts, control).ok());
  ASSERT_EQ(counts.pages, 3u);

  SiteContents contents;
  ASSERT_TRUE(CollectSite(fs, fields.out_filename, contents).ok());
  EXPECT_EQ(Sorted(Listed(contents)),
            (std::vector<std::string>{
                "bg.jpg", "index-2.html [page]", "index-3.html [page]", "index.html [first page]",
                "index.names.js", "index_files/a.jpg.thumb.jpg", "index_files/b #1.gif.thumb.jpg",
                "index_files/c 100%.png.thumb.jpg", "song.mp3", "tree/Sub dir/b #1.gif",
                "tree/Sub dir/c 100%.png", "tree/a.jpg", "tree/notes & more.txt"}));
  EXPECT_EQ(contents.left_out, 0u) << contents.left_out_example;
  ASSERT_FALSE(contents.files.empty());
  EXPECT_EQ(contents.files[0].role, SiteFileRole::kFirstPage);
  for (const SiteFile& file : contents.files) {
    EXPECT_EQ(file.local_path, site + "/" + file.relative_path);
  }
}

TEST(SiteFiles, AClassicPageFindsBareNamesOnlyBesideItself) {
  struct Case {
    const char* out;  // under the temporary folder
    bool local;
    std::vector<std::string> listed;
    std::size_t left_out;
    std::string example;  // after the temporary folder's path
  };
  const Case cases[] = {
      // Inside the tree the names of its top folder are beside the page;
      // a subfolder's are not.
      {"tree/index.html", false, {"a.txt", "index.html [first page]", "pic.jpg"}, 1, "b.txt"},
      {"out/index.html", false, {"index.html [first page]"}, 3, "a.txt"},
      // file:// links are never published.
      {"tree/index.html", true, {"index.html [first page]"}, 3, "/tree/a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.out) + (c.local ? " (local)" : ""));
    TempFolder root;
    const std::string tree = root.MakeFolder("tree");
    root.Write("tree/a.txt");
    root.Write("tree/pic.jpg");
    root.Write("tree/sub/b.txt");
    root.Write("tree/Site.url", "URL=https://example.org/\r\n");
    root.MakeFolder("out");
    Fields fields;
    fields.start_path = tree;
    fields.out_filename = root.path() + "/" + c.out;
    fields.background_pic.clear();
    fields.background_sound.clear();
    fields.local = c.local;
    PosixFileSystem fs;
    WalkCounts counts;
    ASSERT_TRUE(BuildPages(fields, std::tm{}, fs, counts, BuildControl{}).ok());
    SiteContents contents;
    ASSERT_TRUE(CollectSite(fs, fields.out_filename, contents).ok());
    EXPECT_EQ(Sorted(Listed(contents)), c.listed);
    EXPECT_EQ(contents.left_out, c.left_out);
    EXPECT_EQ(contents.left_out_example, c.local ? "file://" + root.path() + c.example : c.example);
  }
}

// A folder holding one page, "/site/p.html", and the files its links may
// name.
FakeFileSystem SiteWithPage(const std::string& page) {
  FakeFileSystem fs;
  fs.AddFile("/site/p.html", page);
  fs.AddFile("/site/a.jpg").AddFile("/site/sub/b c.txt").AddFile("/site/caf\xC3\xA9.jpg");
  fs.AddFile("/site/x%zz.txt").AddFile("/site/100%.txt").AddFile("/site/a:b.txt");
  fs.AddFile("/site/a\nb.txt").AddFile("/site/a\rb.txt").AddFile("/site/a\0b.txt"s);
  fs.AddFile("/outside.jpg");
  return fs;
}

TEST(SiteFiles, EachKindOfAddress) {
  struct Case {
    const char* markup;
    std::vector<std::string> listed;  // besides the page
    std::size_t left_out;
  };
  const Case cases[] = {
      // Where the pages put addresses, in their spelling.
      {"<A HREF = \"a.jpg\">x</a>", {"a.jpg"}, 0},
      {"<IMG SRC=\"a.jpg\">", {"a.jpg"}, 0},
      {"<BODY BACKGROUND=\"a.jpg\">", {"a.jpg"}, 0},
      {"<BGSOUND SRC=\"a.jpg\">", {"a.jpg"}, 0},
      {"<audio controls src=\"a.jpg\"></audio>", {"a.jpg"}, 0},
      {"<video poster=a.jpg></video>", {"a.jpg"}, 0},
      // Each candidate of a srcset, as browsers split them.
      {"<img src=\"a.jpg\" srcset=\"a.jpg 1x, sub/b%20c.txt 2x\">", {"a.jpg", "sub/b c.txt"}, 0},
      {"<picture><source srcset=\" sub/b%20c.txt  480w ,a.jpg,\"></picture>",
       {"sub/b c.txt", "a.jpg"},
       0},
      {"<img srcset=\"a.jpg,, sub/b%20c.txt (x, y) 2x\">", {"a.jpg", "sub/b c.txt"}, 0},
      {"<img srcset=\"missing.txt 2x, data:image/gif;base64,R0lGOD 1x\">", {}, 1},
      {"<style>\nbody{background-image:url(\"a.jpg\");background-size:cover}\n</style>",
       {"a.jpg"},
       0},
      {"<style>p{background:URL( 'sub/b%20c.txt' )}</style>", {"sub/b c.txt"}, 0},
      {"<style>p{background:url(sub/b\\20 c.txt)}</style>", {"sub/b c.txt"}, 0},
      {"<p style=\"background: url(a.jpg) no-repeat\">x</p>", {"a.jpg"}, 0},
      {"<style>/* url(missing.txt) */ p:after{content:\"url(missing.txt)\"}</style>", {}, 0},
      {"<p title=\"a.jpg\" data-src=\"a.jpg\">a.jpg</p>", {}, 0},
      // Paths resolved, decoded, stripped of what a server never sees.
      {"<a href=\"./sub/../a.jpg#top\">x</a>", {"a.jpg"}, 0},
      {"<a href=\"a.jpg?v=2#x\">x</a>", {"a.jpg"}, 0},
      {"<a href=\"  a.jpg\n\">x</a>", {"a.jpg"}, 0},
      {"<a href=\"sub\\b%20c.txt\">x</a>", {"sub/b c.txt"}, 0},
      {"<a href=\"caf%C3%A9.jpg\">x</a>", {"caf\xC3\xA9.jpg"}, 0},
      {"<a href=\"caf&#233;.jpg\">x</a>", {"caf\xC3\xA9.jpg"}, 0},
      {"<a href=\"100%25.txt\">x</a>", {"100%.txt"}, 0},
      {"<a href=\"x%zz.txt\">x</a>", {"x%zz.txt"}, 0},
      {"<a href=\"a%3Ab.txt\">x</a>", {"a:b.txt"}, 0},
      // The page itself and folders are not files to send.
      {"<a href=\"\">x</a><a href=\"#top\">x</a><a href=\"?q=1\">x</a><a href=\".\">x</a>", {}, 0},
      {"<a href=\"sub\">x</a><a href=\"sub/\">x</a><a href=\"sub/.\">x</a>", {}, 0},
      {"<a href=\"p.html\">x</a><a href=\"./p.html#top\">x</a>", {}, 0},
      // Web addresses are not files and are not counted.
      {"<a href=\"http://example.org/a.jpg\">x</a><a href=\"HTTPS://example.org/\">x</a>"
       "<a href=\"mailto:ann@example.org\">x</a><a href=\"javascript:alert(1)\">x</a>"
       "<a href=\"//example.org/a.jpg\">x</a><a href=\"ftp://example.org/a.jpg\">x</a>"
       "<img src=\"data:image/gif;base64,R0lGOD\"><a href=\"a:b.txt\">x</a>",
       {},
       0},
      // Local files that are not published.
      {"<a href=\"missing.txt\">x</a>", {}, 1},
      {"<a href=\"a.jpg/\">x</a>", {}, 1},
      {"<a href=\"../outside.jpg\">x</a>", {}, 1},
      {"<a href=\"sub/../../outside.jpg\">x</a>", {}, 1},
      {"<a href=\"%2E%2E/outside.jpg\">x</a>", {}, 1},
      {"<a href=\"/outside.jpg\">x</a>", {}, 1},
      {"<a href=\"file:///site/a.jpg\">x</a>", {}, 1},
      {"<a href=\"FILE://localhost/site/a.jpg\">x</a>", {}, 1},
      {"<a href=\"C:\\site\\a.jpg\">x</a>", {}, 1},
      // Names a server cannot take, though the files exist.
      {"<a href=\"a%0Ab.txt\">x</a>", {}, 1},
      {"<a href=\"a%0Db.txt\">x</a>", {}, 1},
      {"<a href=\"a%00b.txt\">x</a>", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    FakeFileSystem fs = SiteWithPage(std::string("<html>\n") + c.markup + "\n</html>\n");
    SiteContents contents;
    ASSERT_TRUE(CollectSite(fs, "/site/p.html", contents).ok());
    std::vector<std::string> listed = {"p.html [first page]"};
    listed.insert(listed.end(), c.listed.begin(), c.listed.end());
    EXPECT_EQ(Listed(contents), listed);
    EXPECT_EQ(contents.left_out, c.left_out);
    EXPECT_EQ(contents.left_out_example.empty(), c.left_out == 0);
    for (const SiteFile& file : contents.files) {
      EXPECT_EQ(file.local_path, "/site/" + file.relative_path);
    }
  }
}

// Counts how often each path is examined.
class CountingFileSystem final : public FakeFileSystem {
 public:
  Status Examine(const std::string& path, FileDetails& details) override {
    ++examined[path];
    return FakeFileSystem::Examine(path, details);
  }
  std::map<std::string, int> examined;
};

TEST(SiteFiles, EachFileIsListedCountedAndExaminedOnce) {
  CountingFileSystem fs;
  fs.AddFile("/site/p.html",
             "<a href=\"missing.txt\">x</a><img src=\"a.jpg\"><a href=\"./a.jpg\">x</a>"
             "<a href=\"a.jpg#x\">x</a><a href=\"sub/../a.jpg\">x</a><a href=\"a%2Ejpg\">x</a>"
             "<a href=\"missing.txt?x\">x</a><a href=\"./missing.txt\">x</a>"
             "<a href=\"../o.jpg\">x</a><a href=\"sub/../../o.jpg\">x</a>"
             "<a href=\"/abs.jpg\">x</a><a href=\"file:///abs.jpg\">x</a>"
             "<a href=\"sub\">x</a><a href=\"sub/\">x</a>");
  fs.AddFile("/site/a.jpg").AddFolder("/site/sub");
  SiteContents contents;
  ASSERT_TRUE(CollectSite(fs, "/site/p.html", contents).ok());
  EXPECT_EQ(Listed(contents), (std::vector<std::string>{"p.html [first page]", "a.jpg"}));
  EXPECT_EQ(contents.left_out, 3u);  // missing.txt, ../o.jpg, /abs.jpg
  EXPECT_EQ(contents.left_out_example, "missing.txt");
  EXPECT_EQ(fs.examined, (std::map<std::string, int>{
                             {"/site/a.jpg", 1}, {"/site/missing.txt", 1}, {"/site/sub", 1}}));
}

TEST(SiteFiles, ThePagesOfTheSetAreReadInTheOrderTheyAreFirstLinked) {
  FakeFileSystem fs;
  fs.AddFile("/site/p.html",
             "<a href=\"p-3.html\">3</a><a href=\"p-2.html\">2</a><a href=\"p.html\">1</a>"
             "<a href=\"p-02.html\">x</a><a href=\"sub/p-2.html\">x</a><a href=\"other.html\">x</a>"
             "<a href=\"one.txt\">x</a>");
  fs.AddFile("/site/p-2.html",
             "<a href=\"p.html\">1</a><a href=\"p-3.html\">3</a><img src=two.txt>");
  fs.AddFile("/site/p-3.html",
             "<a href=\"p-2.html\">2</a><img src=\"three.txt\"><a href=\"p-4.html\">4</a>");
  // Pages that are not of the set are files; their links are not followed.
  fs.AddFile("/site/p-02.html", "<a href=\"hidden.txt\">x</a>");
  fs.AddFile("/site/sub/p-2.html", "<a href=\"../hidden.txt\">x</a>");
  fs.AddFile("/site/other.html", "<a href=\"hidden.txt\">x</a>");
  fs.AddFile("/site/one.txt").AddFile("/site/two.txt").AddFile("/site/three.txt");
  fs.AddFile("/site/hidden.txt");
  SiteContents contents;
  ASSERT_TRUE(CollectSite(fs, "/site/p.html", contents).ok());
  EXPECT_EQ(Listed(contents),
            (std::vector<std::string>{"p.html [first page]", "p-3.html [page]", "p-2.html [page]",
                                      "p-02.html", "sub/p-2.html", "other.html", "one.txt",
                                      "three.txt", "two.txt"}));
  EXPECT_EQ(contents.left_out, 1u);
  EXPECT_EQ(contents.left_out_example, "p-4.html");
}

TEST(SiteFiles, ALongSetIsReadWithoutGoingDeeper) {
  // Each page links only the next: a reader that followed links by calling
  // itself would run out of stack long before the end.
  constexpr int kPages = 20000;
  FakeFileSystem fs;
  fs.AddFile("/site/set", "<a href=\"set-2\">next</a>");
  for (int number = 2; number <= kPages; ++number) {
    fs.AddFile(
        "/site/set-" + std::to_string(number),
        number < kPages ? "<a href=\"set-" + std::to_string(number + 1) + "\">next</a>" : "");
  }
  SiteContents contents;
  ASSERT_TRUE(CollectSite(fs, "/site/set", contents).ok());
  ASSERT_EQ(contents.files.size(), static_cast<std::size_t>(kPages));
  EXPECT_EQ(contents.files.back().relative_path, "set-" + std::to_string(kPages));
  EXPECT_EQ(contents.files.back().role, SiteFileRole::kPage);
}

// Fails to read one file that it still examines as there.
class UnreadableFileSystem final : public FakeFileSystem {
 public:
  explicit UnreadableFileSystem(std::string path) : unreadable_(std::move(path)) {}
  Status ReadFile(const std::string& path, const ChunkSink& sink,
                  std::uint64_t max_bytes) override {
    if (path == unreadable_) return SystemFailure("Cannot read the file", path, EACCES);
    return FakeFileSystem::ReadFile(path, sink, max_bytes);
  }

 private:
  std::string unreadable_;
};

TEST(SiteFiles, APageThatCannotBeReadFailsWithTheReason) {
  struct Case {
    const char* first_page;
    const char* unreadable;
    const char* message;
  };
  const Case cases[] = {
      {"/site/nothing.html", "",
       "Cannot read the file '/site/nothing.html': No such file or directory."},
      {"/site/p.html", "/site/p.html", "Cannot read the file '/site/p.html': Permission denied."},
      {"/site/p.html", "/site/p-2.html",
       "Cannot read the file '/site/p-2.html': Permission denied."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unreadable);
    UnreadableFileSystem fs(c.unreadable);
    fs.AddFile("/site/p.html", "<a href=\"p-2.html\">2</a><img src=\"a.jpg\">");
    fs.AddFile("/site/p-2.html").AddFile("/site/a.jpg");
    SiteContents contents;
    contents.left_out = 7;
    EXPECT_EQ(CollectSite(fs, c.first_page, contents).message(), c.message);
    EXPECT_TRUE(contents.files.empty());
    EXPECT_EQ(contents.left_out, 0u);
  }
}

TEST(SiteFiles, MalformedPagesNeitherCrashNorPrint) {
  std::string noise;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 200000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    noise += static_cast<char>(seed >> 24);
  }
  std::string nested;
  for (int i = 0; i < 100000; ++i) nested += "<div><span title='x'>";
  const std::string cases[] = {
      "",
      noise,
      "<html><body><a href=\"a.jpg",
      "<a href='a.jpg>",
      "<a href=\"a.jpg\" <img src=\"",
      "<a href=\"a\0.jpg\">\0\0<img src=\"a.jpg\">"s,
      "<!-- <a href=\"a.jpg\"> ",
      "<style>body{background:url(\"a.jpg",
      "<script>document.write('<a href=\"a.jpg\">')",
      "<html><body>\xFF\xFE\xC3<a href=\"\xE9t\xE9.jpg\">x</a>",
      "<meta charset=\"no-such-encoding\"><a href=\"a.jpg\">x</a>",
      // Bytes that are not of the declared encoding.
      "<meta charset=\"euc-jp\"><p>\xFF\xFE\x80\x81 x</p><a href=\"a.jpg\">x</a>",
      "<meta http-equiv=\"Content-Type\" content=\"text/html; "
      "charset=shift_jis\"><p>\x82\xFF\xFF</p>",
      "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"a.jpg\">]><a href=\"&e;\">x</a>",
      nested,
      "<a href=\"" + std::string(1 << 20, 'x') + "\">x</a>",
      "<style>p{background:url(" + std::string(1 << 20, 'x') + ")}</style>",
  };
  for (const std::string& page : cases) {
    SCOPED_TRACE(page.substr(0, 40));
    FakeFileSystem fs;
    fs.AddFile("/site/p.html", page).AddFile("/site/a.jpg");
    SiteContents contents;
    ::testing::internal::CaptureStderr();
    const Status status = CollectSite(fs, "/site/p.html", contents);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(status.ok()) << status.message();
    ASSERT_FALSE(contents.files.empty());
    EXPECT_EQ(contents.files[0].role, SiteFileRole::kFirstPage);
  }
}

// Records how far into the page the reader was when each path was examined.
class PacedFileSystem final : public FakeFileSystem {
 public:
  Status ReadFile(const std::string& path, const ChunkSink& sink,
                  std::uint64_t max_bytes) override {
    delivered_ = 0;
    return FakeFileSystem::ReadFile(
        path,
        [&](std::string_view chunk) {
          delivered_ += chunk.size();
          sink(chunk);
        },
        max_bytes);
  }
  Status Examine(const std::string& path, FileDetails& details) override {
    examined_at[path] = delivered_;
    return FakeFileSystem::Examine(path, details);
  }
  std::map<std::string, std::size_t> examined_at;

 private:
  std::size_t delivered_ = 0;
};

TEST(SiteFiles, APageIsReadAsItComesNotHeldWhole) {
  // The file system hands the page over five bytes at a time, so pieces end
  // inside tags and inside quoted values; each link must still be taken
  // soon after its bytes arrive.
  PacedFileSystem fs;
  std::string page = "<html><body>\n";
  std::vector<std::size_t> ends;
  for (int i = 0; i < 2000; ++i) {
    page += "<li><a href=\"f" + std::to_string(i) + ".txt\" title='say \"hi\"'>f</a></li>\n";
    ends.push_back(page.size());
  }
  page += "</body></html>\n";
  fs.AddFile("/site/p.html", page);
  SiteContents contents;
  ASSERT_TRUE(CollectSite(fs, "/site/p.html", contents).ok());
  ASSERT_EQ(fs.examined_at.size(), ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const std::size_t at = fs.examined_at["/site/f" + std::to_string(i) + ".txt"];
    ASSERT_LT(at, ends[i] + 1024) << "link " << i << " of a page of " << page.size() << " bytes";
  }
}

TEST(SiteFiles, ALinkToAPipeIsLeftOut) {
  TempFolder site;
  site.Write("p.html", "<a href=\"pipe\">x</a><a href=\"a.txt\">x</a>");
  site.Write("a.txt");
  ASSERT_EQ(::mkfifo((site.path() + "/pipe").c_str(), 0644), 0);
  PosixFileSystem fs;
  SiteContents contents;
  ASSERT_TRUE(CollectSite(fs, site.path() + "/p.html", contents).ok());
  EXPECT_EQ(Listed(contents), (std::vector<std::string>{"p.html [first page]", "a.txt"}));
  EXPECT_EQ(contents.left_out, 1u);
  EXPECT_EQ(contents.left_out_example, "pipe");
}

// The real path of an existing file, for comparing with what the collector
// resolved.
std::string Real(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return "(cannot resolve " + path + ")";
  std::string real(resolved);
  std::free(resolved);
  return real;
}

// A site whose folder holds links that lead out of it (to a private file, to
// a private folder) and links that stay inside it. It is reached through a
// linked folder of its own, which must not make everything look outside.
class SiteLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    secret_ = root_.Write("home/.ssh/id_ed25519", "PRIVATE KEY");
    root_.Write("site/a.jpg", "a");
    root_.Write("site/2024/june.jpg", "june");
    const std::string site = root_.path() + "/site";
    ASSERT_EQ(::symlink(secret_.c_str(), (site + "/holiday.jpg").c_str()), 0);
    ASSERT_EQ(::symlink((root_.path() + "/home/.ssh").c_str(), (site + "/more").c_str()), 0);
    ASSERT_EQ(::symlink("../site/a.jpg", (site + "/up-and-back.jpg").c_str()), 0);
    ASSERT_EQ(::symlink("2024/june.jpg", (site + "/latest.jpg").c_str()), 0);
    ASSERT_EQ(::symlink("2024", (site + "/this-year").c_str()), 0);
    ASSERT_EQ(::symlink("site", (root_.path() + "/site-link").c_str()), 0);
    root_.Write("site/p.html",
                "<img src=\"holiday.jpg\"><a href=\"more/id_ed25519\">k</a>"
                "<a href=\"holiday.jpg\">again</a><img src=\"a.jpg\"><img src=\"latest.jpg\">"
                "<img src=\"this-year/june.jpg\"><img src=\"up-and-back.jpg\">");
  }

  std::string Page() const { return root_.path() + "/site-link/p.html"; }

  TempFolder root_;
  std::string secret_;
  PosixFileSystem fs_;
};

TEST_F(SiteLinks, ALinkLeadingOutOfTheFolderIsLeftOutAndNamedWithItsTarget) {
  SiteContents contents;
  const Status status = CollectSite(fs_, Page(), contents);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(Listed(contents),
            (std::vector<std::string>{"p.html [first page]", "a.jpg", "latest.jpg",
                                      "this-year/june.jpg", "up-and-back.jpg"}));
  ASSERT_EQ(contents.links_out.size(), 2u) << "each link out once, however often it is linked";
  EXPECT_EQ(contents.links_out[0].relative_path, "holiday.jpg");
  EXPECT_EQ(contents.links_out[0].target, Real(secret_));
  EXPECT_EQ(contents.links_out[1].relative_path, "more/id_ed25519");
  EXPECT_EQ(contents.links_out[1].target, Real(secret_));
  EXPECT_EQ(contents.left_out, 0u);
  // Links inside the site are read where they really lead.
  for (const SiteFile& file : contents.files) {
    if (file.role == SiteFileRole::kFirstPage) continue;
    EXPECT_EQ(file.real_path, Real(file.local_path)) << file.relative_path;
    EXPECT_EQ(file.real_path.rfind(Real(root_.path() + "/site") + "/", 0), 0u) << file.real_path;
  }
}

// "site-drafts" begins as "site" does, but is a folder beside it.
TEST_F(SiteLinks, AFolderBesideWhoseNameBeginsAsTheSitesDoesIsOutside) {
  const std::string draft = root_.Write("site-drafts/draft.jpg", "draft");
  ASSERT_EQ(::symlink(draft.c_str(), (root_.path() + "/site/draft.jpg").c_str()), 0);
  root_.Write("site/p.html", "<img src=\"draft.jpg\"><img src=\"a.jpg\">");
  SiteContents contents;
  ASSERT_TRUE(CollectSite(fs_, Page(), contents).ok());
  EXPECT_EQ(Listed(contents), (std::vector<std::string>{"p.html [first page]", "a.jpg"}));
  ASSERT_EQ(contents.links_out.size(), 1u);
  EXPECT_EQ(contents.links_out[0].target, Real(draft));
}

TEST_F(SiteLinks, FollowingLinksOutTakesThemAsFilesOfTheSite) {
  SiteContents contents;
  CollectOptions options;
  options.follow_links_out = true;
  ASSERT_TRUE(CollectSite(fs_, Page(), contents, options).ok());
  EXPECT_EQ(Listed(contents), (std::vector<std::string>{"p.html [first page]", "holiday.jpg",
                                                        "more/id_ed25519", "a.jpg", "latest.jpg",
                                                        "this-year/june.jpg", "up-and-back.jpg"}));
  EXPECT_TRUE(contents.links_out.empty());
}

TEST_F(SiteLinks, AnotherPageOfTheSetThatLeadsOutIsNeitherListedNorRead) {
  root_.Write("home/p-2.html", "<img src=\"a.jpg\">");
  root_.Write("site/p.html", "<a href=\"p-2.html\">2</a>");
  ASSERT_EQ(::symlink((root_.path() + "/home/p-2.html").c_str(),
                      (root_.path() + "/site/p-2.html").c_str()),
            0);
  SiteContents contents;
  ASSERT_TRUE(CollectSite(fs_, Page(), contents).ok());
  EXPECT_EQ(Listed(contents), (std::vector<std::string>{"p.html [first page]"}));
  ASSERT_EQ(contents.links_out.size(), 1u);
  EXPECT_EQ(contents.links_out[0].relative_path, "p-2.html");
}

TEST(SiteFiles, APageOfAHundredThousandLinksTakesLinearTime) {
  // Reading the page and looking up its links must grow with the page, not
  // with its square: at a hundred thousand links the square would take
  // minutes. The bound leaves room for a sanitizer build.
  TempFolder site;
  std::string page = "<html><body>\n";
  for (int i = 0; i < 100000; ++i) {
    page += "<li><a href=\"d/f" + std::to_string(i % 1000) + ".txt\">f" + std::to_string(i) +
            "</a></li>\n";
  }
  site.Write("p.html", page);
  for (int i = 0; i < 1000; ++i) site.Write("d/f" + std::to_string(i) + ".txt");
  PosixFileSystem fs;
  SiteContents contents;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(CollectSite(fs, site.path() + "/p.html", contents).ok());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(contents.files.size(), 1001u);
  EXPECT_LT(took, std::chrono::seconds(10));
}

}  // namespace
}  // namespace sylvadex
