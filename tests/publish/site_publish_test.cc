// Publishing a whole site against real servers on loopback: pyftpdlib for FTP
// and OpenSSH's sshd for SFTP. The site is a table-layout build of a nested
// tree with pictures, in pages of two pictures, written inside the tree.
#include "publish/site_publisher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <thread>
#include <sstream>
#include <chrono>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pages/page_builder.h"
#include "publish/curl_connection.h"
#include "os/posix/posix_file_system.h"
#include "thumbnails/vips_thumbnailer.h"
#include "publish/manifest.h"
#include "publish/site_files.h"
#include "tests/publish/servers.h"

namespace sylvadex {
namespace {

using testing::FtpServer;
using ::testing::HasSubstr;
using testing::PathExists;
using testing::ReadWholeFile;
using testing::SshServer;
using testing::TempFolder;
using testing::WriteFile;

constexpr char kUser[] = "ann";
constexpr char kPassword[] = "s3cret pass";

enum class Kind { kFtp, kSftp };

std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  return info.param == Kind::kFtp ? "Ftp" : "Sftp";
}

// The lines of a file that contain `text`.
std::vector<std::string> LinesWith(const std::string& path, const std::string& text) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// The real file system, counting the files read that are not pages.
class CountingFileSystem final : public FileSystem {
 public:
  Status List(const std::string& path, Listing& listing) override {
    return real_.List(path, listing);
  }
  Status ReadFile(const std::string& path, const ChunkSink& sink,
                  std::uint64_t max_bytes) override {
    if (path.size() < 5 || path.substr(path.size() - 5) != ".html") ++reads;
    return real_.ReadFile(path, sink, max_bytes);
  }
  Status Examine(const std::string& path, FileDetails& details) override {
    return real_.Examine(path, details);
  }
  Status Remove(const std::string& path) override { return real_.Remove(path); }
  std::string AbsolutePath(const std::string& path) override { return real_.AbsolutePath(path); }
  Status RealPath(const std::string& path, std::string& real) override {
    return real_.RealPath(path, real);
  }
  Status CreateFileAtomically(const std::string& path, std::unique_ptr<AtomicFile>& file) override {
    return real_.CreateFileAtomically(path, file);
  }

  int reads = 0;

 private:
  PosixFileSystem real_;
};

// Every list of server commands is built by MakeSlist, which sends none
// when one holds a line break or a NUL, and keeps a long list whole and in
// order.
TEST(ServerCommands, LineBreakOrNulRefusesTheWholeList) {
  using curl_connection::MakeSlist;
  for (const std::string& bad :
       {std::string("DELE x\r\nSITE CHMOD 777 y"), std::string("DELE x\ny"),
        std::string("DELE x\ry"), std::string("DELE x\0y", 8)}) {
    EXPECT_EQ(MakeSlist({"MKD a", bad, "MKD b"}), nullptr) << bad;
  }
  std::vector<std::string> lines;
  for (int i = 0; i < 100000; ++i) lines.push_back("*DELE old/" + std::to_string(i));
  const curl_connection::Slist list = MakeSlist(lines);
  std::size_t count = 0;
  for (const curl_slist* item = list.get(); item != nullptr; item = item->next, ++count) {
    ASSERT_LT(count, lines.size());
    ASSERT_EQ(item->data, lines[count]);
  }
  EXPECT_EQ(count, lines.size());
  EXPECT_EQ(MakeSlist({}), nullptr);
}

class SitePublishTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    tree_ = dir_.path() + "/Photos";
    root_ = dir_.path() + "/root";
    std::filesystem::copy(SYLVADEX_SOURCE_DIR "/examples/Photos", tree_,
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(SYLVADEX_SOURCE_DIR "/examples/aged-paper.jpg",
                               tree_ + "/aged-paper.jpg");
    std::filesystem::create_directories(root_ + "/www");
    page_ = tree_ + "/index.html";
    StartServer();
  }

  bool IsSftp() const { return GetParam() == Kind::kSftp; }

  // (Re)starts the server on root_; extra arguments go to the FTP server.
  void StartServer(const std::vector<std::string>& ftp_arguments = {}) {
    ftp_.reset();
    if (IsSftp()) {
      // Each sshd gets a work folder of its own, for its keys.
      ssh_.reset();
      const std::string work = dir_.path() + "/ssh" + std::to_string(++ssh_starts_);
      std::filesystem::create_directories(work);
      ssh_ = std::make_unique<SshServer>(work, root_);
      ASSERT_TRUE(ssh_->started()) << ssh_->error();
      known_hosts_ = dir_.path() + "/known_hosts";
      WriteFile(known_hosts_, ssh_->known_hosts_line());
      return;
    }
    std::vector<std::string> arguments = {"--log", FtpLog()};
    arguments.insert(arguments.end(), ftp_arguments.begin(), ftp_arguments.end());
    ftp_ = std::make_unique<FtpServer>(root_, kUser, kPassword, "", "", arguments);
    ASSERT_GT(ftp_->port(), 0) << "pyftpdlib did not start";
  }

  std::string FtpLog() const { return dir_.path() + "/ftp.log"; }

  PublishTarget Target() const {
    PublishTarget target;
    target.remote_path = "www";
    target.remote_name = "index.html";
    target.local_file = page_;
    if (IsSftp()) {
      target.host = "sftp://127.0.0.1:" + std::to_string(ssh_->port());
      target.user = ssh_->user();
      target.ssh_key_file = ssh_->client_key_file();
      target.known_hosts_file = known_hosts_;
    } else {
      target.host = "127.0.0.1:" + std::to_string(ftp_->port());
      target.user = kUser;
      target.password = kPassword;
    }
    return target;
  }

  // The table layout in pages of two pictures, written inside the tree.
  void Build() {
    Fields fields;
    fields.title = "Photos";
    fields.start_path = tree_;
    fields.out_filename = page_;
    fields.background_pic = "aged-paper.jpg";
    fields.as_of = false;
    fields.tables = true;
    fields.paginate = true;
    fields.pictures_per_page = "2";
    VipsThumbnailer thumbnailer(ThumbnailFolder(page_), 64);
    BuildControl control;
    control.thumbnailer = &thumbnailer;
    WalkCounts counts;
    const Status built = BuildPages(fields, std::tm{}, fs_, counts, control);
    ASSERT_TRUE(built.ok()) << built.message();
  }

  Status Publish(SitePublishReport& report, bool overwrite = false) {
    SitePublishOptions options;
    options.overwrite = overwrite;
    return PublishSite(fs_, Target(), options, nullptr, PublishLimits(), report);
  }

  // The files under root_/www that were written since the last call: those
  // that are new or are another file now (every upload is a new file renamed
  // into place). With FTP, the server's log of STOR commands must agree.
  std::set<std::string> TakeWrites(bool compare_log = true) {
    std::map<std::string, std::pair<ino_t, std::int64_t>> now;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ + "/www")) {
      struct stat info {};
      if (!entry.is_regular_file() || ::stat(entry.path().c_str(), &info) != 0) continue;
      now[entry.path().string().substr(root_.size() + 5)] = {
          info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
    }
    std::set<std::string> written;
    for (const auto& [path, identity] : now) {
      const auto before = snapshot_.find(path);
      if (before == snapshot_.end() || before->second != identity) written.insert(path);
    }
    snapshot_ = std::move(now);
    if (!IsSftp()) {
      // Each site file goes up once (the manifest may go up twice).
      const auto site_files = [](const auto& names) {
        return std::count_if(names.begin(), names.end(), [](const std::string& name) {
          return name.find(".sylvadex-manifest") == std::string::npos;
        });
      };
      if (compare_log) {
        EXPECT_EQ(site_files(LinesWith(FtpLog(), "STOR ")), site_files(written))
            << "STOR commands against files changed";
      }
      std::filesystem::remove(FtpLog());
    }
    return written;
  }

  // Whether any write went to a file whose name contains `text`.
  static bool Wrote(const std::set<std::string>& writes, const std::string& text) {
    return std::any_of(writes.begin(), writes.end(), [&](const std::string& write) {
      return write.find(text) != std::string::npos;
    });
  }

  // Every file the local site holds is on the server, byte for byte.
  void ExpectSiteOnServer() {
    SiteContents site;
    ASSERT_TRUE(CollectSite(fs_, page_, site).ok());
    ASSERT_GT(site.files.size(), 10u);
    for (const SiteFile& file : site.files) {
      const std::string remote = root_ + "/www/" + file.relative_path;
      ASSERT_TRUE(PathExists(remote)) << file.relative_path << " is missing on the server";
      EXPECT_EQ(ReadWholeFile(remote), ReadWholeFile(file.local_path)) << file.relative_path;
    }
  }

  // The names under root_/www, relative, without the hidden ones.
  std::set<std::string> RemoteFiles() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ + "/www")) {
      if (!entry.is_regular_file()) continue;
      const std::string relative = entry.path().string().substr(root_.size() + 5);
      if (entry.path().filename().string().front() != '.') names.insert(relative);
    }
    return names;
  }

  TempFolder dir_;
  CountingFileSystem fs_;
  std::string tree_;
  std::string root_;
  std::string page_;
  std::string known_hosts_;
  std::unique_ptr<FtpServer> ftp_;
  std::unique_ptr<SshServer> ssh_;
  std::map<std::string, std::pair<ino_t, std::int64_t>> snapshot_;
  int ssh_starts_ = 0;
};

TEST_P(SitePublishTest, SiteArrivesCompleteAndRepublishesOnlyWhatChanged) {
  Build();
  std::filesystem::create_directories(root_ + "/www/Coast");
  WriteFile(root_ + "/www/Coast/someone else's.txt", "not ours");
  TakeWrites(/*compare_log=*/false);
  SitePublishReport report;
  Status status = Publish(report);
  ASSERT_TRUE(status.ok()) << status.message();
  ExpectSiteOnServer();
  EXPECT_TRUE(PathExists(root_ + "/www/index-2.html"));
  EXPECT_TRUE(PathExists(root_ + "/www/aged-paper.jpg"));
  EXPECT_TRUE(PathExists(root_ + "/www/Garden & Pond/Rose 100%.gif"));
  EXPECT_FALSE(std::filesystem::is_empty(root_ + "/www/index_files"));
  EXPECT_TRUE(PathExists(root_ + "/www/.index.html.sylvadex-manifest"));
  EXPECT_EQ(report.sent, report.files);
  std::set<std::string> writes = TakeWrites();
  EXPECT_EQ(writes.size(), report.files + 1) << "every file and the manifest";

  // Nothing changed: no file content goes up, and the files whose size and
  // time are as the manifest recorded are not even read. The pages, written
  // again with the same bytes, are read but not sent.
  Build();
  fs_.reads = 0;
  status = Publish(report);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(report.sent, 0u);
  EXPECT_EQ(fs_.reads, 0);
  EXPECT_THAT(TakeWrites(), ::testing::IsEmpty());
  EXPECT_THAT(SitePublishedMessage(Target(), report), HasSubstr("nothing was sent"));

  // One picture changes: that picture, its new thumbnail and the page that
  // shows it go up; the old thumbnail goes away; other pictures stay.
  const std::set<std::string> thumbnails_before = [&] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_ + "/www/index_files")) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }();
  std::filesystem::copy_file(tree_ + "/aged-paper.jpg", tree_ + "/Coast/Dunes at noon.jpg",
                             std::filesystem::copy_options::overwrite_existing);
  Build();
  status = Publish(report);
  ASSERT_TRUE(status.ok()) << status.message();
  writes = TakeWrites();
  EXPECT_TRUE(Wrote(writes, "Coast/Dunes at noon.jpg"));
  EXPECT_TRUE(Wrote(writes, "index_files/")) << "its new thumbnail";
  EXPECT_FALSE(Wrote(writes, "Old oak.webp"));
  EXPECT_FALSE(Wrote(writes, "Boats.bmp"));
  EXPECT_FALSE(Wrote(writes, "aged-paper.jpg"));
  // The picture, its thumbnail, pages, the manifest: nothing else.
  EXPECT_EQ(writes.size(), report.sent + 1);
  for (const std::string& write : writes) {
    EXPECT_TRUE(write == "Coast/Dunes at noon.jpg" || write.rfind("index_files/", 0) == 0 ||
                write.rfind("index", 0) == 0 || write == ".index.html.sylvadex-manifest")
        << write << " was sent again";
  }
  EXPECT_EQ(report.deleted, 2u) << "the old thumbnail and its copy at twice the size";
  ExpectSiteOnServer();
  std::size_t old_thumbnails_left = 0;
  for (const std::string& name : thumbnails_before) {
    old_thumbnails_left += PathExists(root_ + "/www/index_files/" + name) ? 1 : 0;
  }
  EXPECT_EQ(old_thumbnails_left, thumbnails_before.size() - 2);

  // A file leaves the tree: it leaves the server. The stranger's file stays.
  std::filesystem::remove(tree_ + "/Garden & Pond/notes.txt");
  Build();
  status = Publish(report);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_FALSE(PathExists(root_ + "/www/Garden & Pond/notes.txt"));
  EXPECT_EQ(ReadWholeFile(root_ + "/www/Coast/someone else's.txt"), "not ours");
  ExpectSiteOnServer();
}

TEST_P(SitePublishTest, FileInTheWayThatIsNotOursStopsThePublishUnlessOverwriting) {
  Build();
  std::filesystem::create_directories(root_ + "/www/Coast");
  WriteFile(root_ + "/www/Coast/Dunes at noon.jpg", "a stranger's picture");
  SitePublishReport report;
  Status status = Publish(report);
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.message(), HasSubstr("'Coast/Dunes at noon.jpg'"));
  EXPECT_THAT(status.message(), HasSubstr("--overwrite"));
  EXPECT_EQ(ReadWholeFile(root_ + "/www/Coast/Dunes at noon.jpg"), "a stranger's picture");
  EXPECT_EQ(RemoteFiles(), std::set<std::string>{"Coast/Dunes at noon.jpg"})
      << "nothing else may have been sent";

  status = Publish(report, /*overwrite=*/true);
  ASSERT_TRUE(status.ok()) << status.message();
  ExpectSiteOnServer();
}

TEST_P(SitePublishTest, ManifestOfAnotherProgramIsNotTakenForOurs) {
  Build();
  WriteFile(root_ + "/www/.index.html.sylvadex-manifest", "something else entirely\n");
  SitePublishReport report;
  const Status status = Publish(report);
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.message(), HasSubstr(".index.html.sylvadex-manifest"));
  EXPECT_EQ(ReadWholeFile(root_ + "/www/.index.html.sylvadex-manifest"),
            "something else entirely\n");
}

TEST_P(SitePublishTest, MissingRemoteFolderIsReportedNotMade) {
  Build();
  std::filesystem::remove_all(root_ + "/www");
  SitePublishReport report;
  const Status status = Publish(report);
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.message(), HasSubstr("'www' does not exist"));
  EXPECT_FALSE(PathExists(root_ + "/www"));
}

// What stopped a publish is told by its kind as well as its words, so that a
// caller can pick an exit code or offer to overwrite without reading them.
TEST_P(SitePublishTest, FailuresCarryTheirKind) {
  Build();
  SitePublishReport report;
  std::filesystem::create_directories(root_ + "/www/Coast");
  WriteFile(root_ + "/www/Coast/Dunes at noon.jpg", "a stranger's picture");
  EXPECT_EQ(Publish(report).kind(), StatusKind::kInTheWay);
  EXPECT_TRUE(report.in_the_way);
  std::filesystem::remove(root_ + "/www/Coast/Dunes at noon.jpg");

  WriteFile(root_ + "/www/.index.html.sylvadex-manifest", "something else entirely\n");
  EXPECT_EQ(Publish(report).kind(), StatusKind::kInTheWay);
  std::filesystem::remove(root_ + "/www/.index.html.sylvadex-manifest");

  const Status cancelled = PublishSite(
      fs_, Target(), SitePublishOptions(),
      [](const SitePublishProgress&) { return PublishProgressAction::kCancel; }, PublishLimits(),
      report);
  EXPECT_EQ(cancelled.kind(), StatusKind::kCancelled) << cancelled.message();
  EXPECT_THAT(cancelled.message(), HasSubstr("was cancelled"));

  PublishTarget nowhere = Target();
  nowhere.host = IsSftp() ? "sftp://127.0.0.1:1" : "127.0.0.1:1";
  const Status refused =
      PublishSite(fs_, nowhere, SitePublishOptions(), nullptr, PublishLimits(), report);
  EXPECT_EQ(refused.kind(), StatusKind::kNetwork) << refused.message();

  std::filesystem::remove_all(root_ + "/www");
  const Status missing = Publish(report);
  EXPECT_EQ(missing.kind(), StatusKind::kNotFound) << missing.message();
}

TEST_P(SitePublishTest, CancelLeavesTheOldPagesInPlace) {
  Build();
  SitePublishReport report;
  ASSERT_TRUE(Publish(report).ok());
  const std::string old_page = ReadWholeFile(root_ + "/www/index.html");
  WriteFile(tree_ + "/Coast/new.txt", std::string(300000, 'x'));
  Build();
  int calls = 0;
  const Status status = PublishSite(
      fs_, Target(), SitePublishOptions(),
      [&](const SitePublishProgress& progress) {
        EXPECT_LE(progress.bytes_done, progress.bytes_total);
        return ++calls > 1 ? PublishProgressAction::kCancel : PublishProgressAction::kContinue;
      },
      PublishLimits(), report);
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.message(), HasSubstr("cancelled"));
  EXPECT_EQ(ReadWholeFile(root_ + "/www/index.html"), old_page);

  // The next publish completes the site.
  ASSERT_TRUE(Publish(report).ok());
  ExpectSiteOnServer();
}

// Files the manifest lists that are gone from the server, or cut short
// there, are found by the folder listings and sent again, and the publish
// says so; the files still in place are not sent. Without the check, the
// manifest is taken at its word.
TEST_P(SitePublishTest, RepublishSendsAgainWhatTheServerLost) {
  Build();
  SitePublishReport report;
  ASSERT_TRUE(Publish(report).ok());

  std::filesystem::remove_all(root_ + "/www/Coast/Harbour 1998");
  std::filesystem::remove(root_ + "/www/aged-paper.jpg");
  WriteFile(root_ + "/www/Garden & Pond/Rose 100%.gif", "cut");
  TakeWrites(/*compare_log=*/false);
  const std::set<std::string> lost = {"Coast/Harbour 1998/Boats.bmp", "aged-paper.jpg",
                                      "Garden & Pond/Rose 100%.gif"};
  Build();
  const Status status = Publish(report);
  ASSERT_TRUE(status.ok()) << status.message();
  ExpectSiteOnServer();
  EXPECT_EQ(report.sent, lost.size());
  std::set<std::string> writes = TakeWrites();
  writes.erase(".index.html.sylvadex-manifest");
  EXPECT_EQ(writes, lost);
  const std::string message = SitePublishedMessage(Target(), report);
  EXPECT_THAT(message, HasSubstr("3 files listed in the manifest were missing or changed on the "
                                 "server and were sent again: "));
  EXPECT_THAT(message, HasSubstr("'aged-paper.jpg'"));

  // Nothing lost: nothing sent.
  ASSERT_TRUE(Publish(report).ok());
  EXPECT_EQ(report.sent, 0u);
  EXPECT_THAT(TakeWrites(), ::testing::IsEmpty());

  // Not checked: what the server lost stays lost.
  std::filesystem::remove(root_ + "/www/aged-paper.jpg");
  SitePublishOptions unchecked;
  unchecked.check_remote = false;
  ASSERT_TRUE(PublishSite(fs_, Target(), unchecked, nullptr, PublishLimits(), report).ok());
  EXPECT_EQ(report.sent, 0u);
  EXPECT_FALSE(PathExists(root_ + "/www/aged-paper.jpg"));
}

// A publish cut short by the server's end or by a cancel: the next one
// sends only what had not reached its final name on the server.
TEST_P(SitePublishTest, PublishAfterAnInterruptionSendsOnlyTheRest) {
  if (IsSftp()) GTEST_SKIP() << "the FTP server ends itself after a count of files";
  for (const bool by_cancel : {false, true}) {
    SCOPED_TRACE(by_cancel ? "cancelled" : "server ended");
    std::filesystem::remove_all(root_ + "/www");
    std::filesystem::create_directories(root_ + "/www");
    Build();
    SitePublishReport report;
    Status status = Status::Ok();
    if (by_cancel) {
      StartServer();
      status = PublishSite(
          fs_, Target(), SitePublishOptions(),
          [](const SitePublishProgress& progress) {
            return progress.files_done >= 5 ? PublishProgressAction::kCancel
                                            : PublishProgressAction::kContinue;
          },
          PublishLimits(), report);
    } else {
      StartServer({"--exit-after-files", "6"});
      status = Publish(report);
    }
    ASSERT_FALSE(status.ok());
    const std::set<std::string> arrived = RemoteFiles();
    ASSERT_GE(arrived.size(), 4u);
    ASSERT_LT(arrived.size(), report.files);

    StartServer();
    TakeWrites(/*compare_log=*/false);
    status = Publish(report);
    ASSERT_TRUE(status.ok()) << status.message();
    ExpectSiteOnServer();
    EXPECT_EQ(report.sent, report.files - arrived.size());
    std::set<std::string> writes = TakeWrites();
    writes.erase(".index.html.sylvadex-manifest");
    EXPECT_EQ(writes.size(), report.sent);
    for (const std::string& path : arrived) {
      EXPECT_EQ(writes.count(path), 0u) << path << " had arrived and was sent again";
    }
  }
}

// The folders whose files a publish removes go too, deepest first, when
// nothing else is in them; a folder holding a stranger's file stays.
TEST_P(SitePublishTest, FoldersEmptiedByAPublishAreRemoved) {
  std::filesystem::create_directories(tree_ + "/Old/Deep");
  std::filesystem::create_directories(tree_ + "/Kept");
  WriteFile(tree_ + "/Old/Deep/x.txt", "x");
  WriteFile(tree_ + "/Old/y.txt", "y");
  WriteFile(tree_ + "/Kept/z.txt", "z");
  Build();
  SitePublishReport report;
  ASSERT_TRUE(Publish(report).ok());
  ASSERT_TRUE(PathExists(root_ + "/www/Old/Deep/x.txt"));
  WriteFile(root_ + "/www/Kept/theirs.txt", "not ours");

  std::filesystem::remove_all(tree_ + "/Old");
  std::filesystem::remove_all(tree_ + "/Kept");
  Build();
  const Status status = Publish(report);
  ASSERT_TRUE(status.ok()) << status.message();
  ExpectSiteOnServer();
  EXPECT_FALSE(PathExists(root_ + "/www/Old")) << "with its subfolder Deep";
  EXPECT_FALSE(PathExists(root_ + "/www/Kept/z.txt"));
  EXPECT_EQ(ReadWholeFile(root_ + "/www/Kept/theirs.txt"), "not ours");
  EXPECT_TRUE(PathExists(root_ + "/www/Coast/Harbour 1998/Boats.bmp"));
  EXPECT_THAT(SitePublishedMessage(Target(), report), HasSubstr("2 emptied folders removed"));
}

// A server that will not remove folders keeps them, and the message counts
// only the folders it removed; the publish itself succeeds.
TEST_P(SitePublishTest, FoldersTheServerKeepsAreNotCountedAsRemoved) {
  if (IsSftp()) GTEST_SKIP() << "the refusing server speaks FTP";
  std::filesystem::create_directories(tree_ + "/Old/Deep");
  WriteFile(tree_ + "/Old/Deep/x.txt", "x");
  Build();
  SitePublishReport report;
  ASSERT_TRUE(Publish(report).ok());
  StartServer({"--refuse-folder-removal"});

  std::filesystem::remove_all(tree_ + "/Old");
  Build();
  const Status status = Publish(report);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_FALSE(PathExists(root_ + "/www/Old/Deep/x.txt"));
  EXPECT_TRUE(PathExists(root_ + "/www/Old/Deep"));
  EXPECT_EQ(report.folders_removed, 0u);
  EXPECT_THAT(SitePublishedMessage(Target(), report), ::testing::Not(HasSubstr("emptied folder")));
}

// Writes `count` files of `size` bytes each, "f00.bin" on, in `folder`;
// the links to them.
std::string WriteManyFiles(const std::string& folder, int count, std::size_t size) {
  std::string html;
  for (int i = 0; i < count; ++i) {
    const std::string name = std::string("f") + (i < 10 ? "0" : "") + std::to_string(i) + ".bin";
    WriteFile(folder + "/" + name, std::string(size, static_cast<char>('a' + i % 26)));
    html += "<a href=\"" + name + "\">" + name + "</a>\n";
  }
  return html;
}

// The temporary uploads under `folder`, at any depth.
std::vector<std::string> TemporaryUploads(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".sylvadex-upload") != std::string::npos) names.push_back(name);
  }
  return names;
}

// The progress shown counts each file as it completes and the bytes of the
// transfers under way, never going back, and ends at the totals. FTP reads
// slowly here, so that the counts are seen while files are in flight.
TEST_P(SitePublishTest, ProgressCountsFilesAndBytesAsTheyComplete) {
  constexpr int kFiles = 12;
  const std::size_t size = IsSftp() ? std::size_t{1} << 20 : std::size_t{96} << 10;
  // One wave of uploads, then the page.
  WriteFile(page_, WriteManyFiles(tree_, kFiles, size));
  StartServer({"--read-pace", "1000000"});
  std::vector<SitePublishProgress> seen;
  SitePublishReport report;
  const Status status = PublishSite(
      fs_, Target(), SitePublishOptions(),
      [&](const SitePublishProgress& now) {
        seen.push_back(now);
        return PublishProgressAction::kContinue;
      },
      PublishLimits(), report);
  ASSERT_TRUE(status.ok()) << status.message();
  ASSERT_EQ(report.sent, std::size_t{kFiles + 1});
  ASSERT_FALSE(seen.empty());

  bool within_the_files = false;  // some files of the first wave counted, not all
  bool partial_bytes = false;     // bytes of a file not yet complete counted
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const SitePublishProgress& now = seen[i];
    EXPECT_LE(now.files_done, now.files_total) << "report " << i;
    EXPECT_LE(now.bytes_done, now.bytes_total) << "report " << i;
    if (i > 0) {
      EXPECT_GE(now.files_done, seen[i - 1].files_done) << "files went back at report " << i;
      EXPECT_GE(now.bytes_done, seen[i - 1].bytes_done) << "bytes went back at report " << i;
    }
    if (now.files_done > 0 && now.files_done < std::size_t{kFiles}) within_the_files = true;
    if (now.files_done < std::size_t{kFiles} && now.bytes_done > now.files_done * size) {
      partial_bytes = true;
    }
  }
  const SitePublishProgress& last = seen.back();
  EXPECT_EQ(last.files_total, report.sent);
  EXPECT_EQ(last.files_done, last.files_total);
  EXPECT_EQ(last.bytes_total, report.bytes_sent);
  EXPECT_EQ(last.bytes_done, last.bytes_total);
  EXPECT_TRUE(within_the_files) << "the files were counted only once all of them were sent";
  if (!IsSftp()) {
    EXPECT_TRUE(partial_bytes) << "the bytes of files under way were not counted";
  }
}

// Anyone who may write in the remote folder can edit the manifest there. Its
// lines naming files outside the folder, or holding a line break that would
// split the removal into further server commands, are ignored with a warning;
// lines naming odd but real site files still work.
TEST_P(SitePublishTest, TamperedManifestRemovesNothingOutsideTheFolder) {
  Build();
  SitePublishReport report;
  ASSERT_TRUE(Publish(report).ok());
  std::filesystem::create_directories(root_ + "/other");
  WriteFile(root_ + "/victim-dotdot.txt", "above the folder");
  WriteFile(root_ + "/other/victim.txt", "in another folder");
  WriteFile(root_ + "/www/owner's.txt", "the owner's own file");
  WriteFile(root_ + "/www/private", "private");
  ::chmod((root_ + "/www/private").c_str(), 0600);
  // Files of an earlier publish with quotes and backslashes in their names,
  // and files whose names begin the same, which must stay.
  const std::vector<std::string> odd = {"say \"hi\".txt", "it's.txt", "back\\slash.txt"};
  for (const std::string& name : odd) WriteFile(root_ + "/www/" + name, "ours");
  const std::vector<std::string> theirs = {"say ", "it", "back"};
  for (const std::string& name : theirs) WriteFile(root_ + "/www/" + name, "theirs");

  const std::string manifest_path = root_ + "/www/.index.html.sylvadex-manifest";
  std::string manifest = ReadWholeFile(manifest_path);
  manifest += "- 1 - ../victim-dotdot.txt\n";
  manifest += "- 1 - sub/../../other/victim.txt\n";
  manifest += "- 1 - /" + root_.substr(1) + "/other/victim.txt\n";
  manifest += "- 1 - x%0D%0ADELE%20www/owner's.txt\n";
  manifest += "- 1 - x%0D%0ASITE%20CHMOD%20777%20www/private\n";
  manifest += "- 1 - say%20\"hi\".txt\n- 1 - it's.txt\n- 1 - back\\slash.txt\n";
  WriteFile(manifest_path, manifest);
  TakeWrites(/*compare_log=*/false);

  const Status status = Publish(report);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(ReadWholeFile(root_ + "/victim-dotdot.txt"), "above the folder");
  EXPECT_EQ(ReadWholeFile(root_ + "/other/victim.txt"), "in another folder");
  EXPECT_EQ(ReadWholeFile(root_ + "/www/owner's.txt"), "the owner's own file");
  struct stat info {};
  ASSERT_EQ(::stat((root_ + "/www/private").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  if (!IsSftp()) {
    EXPECT_THAT(LinesWith(FtpLog(), "SITE"), ::testing::IsEmpty());
    EXPECT_THAT(LinesWith(FtpLog(), "owner"), ::testing::IsEmpty());
  }
  for (const std::string& name : odd) {
    EXPECT_FALSE(PathExists(root_ + "/www/" + name)) << name << " was not removed";
  }
  for (const std::string& name : theirs) {
    EXPECT_EQ(ReadWholeFile(root_ + "/www/" + name), "theirs") << name;
  }
  EXPECT_EQ(report.deleted, odd.size());
  // Each ignored line is named, and the manifest written now has none of them.
  ASSERT_EQ(report.warnings.size(), 5u);
  EXPECT_THAT(report.warnings[0], HasSubstr("'.index.html.sylvadex-manifest'"));
  EXPECT_THAT(report.warnings[0], HasSubstr("'../victim-dotdot.txt'"));
  EXPECT_THAT(report.warnings[0], HasSubstr("ignored"));
  const std::string message = SitePublishedMessage(Target(), report);
  EXPECT_THAT(message, HasSubstr("x%0d%0aSITE CHMOD 777 www/private"));
  Manifest written;
  ASSERT_TRUE(ParseManifest(ReadWholeFile(manifest_path), written).ok());
  EXPECT_THAT(ReadWholeFile(manifest_path), ::testing::Not(HasSubstr("victim")));
  ExpectSiteOnServer();

  // A bad line alone, with nothing else to do, is still dropped from the
  // manifest, so it is reported once.
  WriteFile(manifest_path, ReadWholeFile(manifest_path) + "- 1 - ../victim-dotdot.txt\n");
  ASSERT_TRUE(Publish(report).ok());
  EXPECT_EQ(report.warnings.size(), 1u);
  ASSERT_TRUE(Publish(report).ok());
  EXPECT_THAT(report.warnings, ::testing::IsEmpty());
  EXPECT_EQ(ReadWholeFile(root_ + "/victim-dotdot.txt"), "above the folder");
}

// A file of the site that becomes a folder, and back: the last publish's
// file or folder is made room for, however deep the folder went. A folder
// that holds a stranger's file as well is not removed, and says so.
TEST_P(SitePublishTest, FileThatBecomesAFolderAndBackIsPublished) {
  const std::string place = tree_ + "/Coast/Extra";
  const std::function<void()> as_file = [&] {
    std::filesystem::remove_all(place);
    WriteFile(place, "now a file");
  };
  const std::function<void()> as_folder = [&] {
    std::filesystem::remove_all(place);
    std::filesystem::create_directories(place + "/deep");
    WriteFile(place + "/deep/inside.txt", "deep inside");
    WriteFile(place + "/top.txt", "at the top");
  };
  SitePublishReport report;
  for (const std::function<void()>& step : {as_file, as_folder, as_file, as_folder}) {
    step();
    Build();
    const Status status = Publish(report);
    ASSERT_TRUE(status.ok()) << status.message();
    ExpectSiteOnServer();
    EXPECT_THAT(SitePublishedMessage(Target(), report), ::testing::Not(HasSubstr("not published")));
  }
  EXPECT_EQ(ReadWholeFile(root_ + "/www/Coast/Extra/deep/inside.txt"), "deep inside");

  // The folder already gone from the server: nothing to make room for.
  std::filesystem::remove_all(root_ + "/www/Coast/Extra");
  as_file();
  Build();
  Status status = Publish(report);
  ASSERT_TRUE(status.ok()) << status.message();
  ExpectSiteOnServer();

  as_folder();
  Build();
  ASSERT_TRUE(Publish(report).ok());
  WriteFile(root_ + "/www/Coast/Extra/deep/theirs.txt", "a stranger's file");
  as_file();
  Build();
  status = Publish(report);
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.message(), HasSubstr("'Coast/Extra'"));
  EXPECT_THAT(status.message(), HasSubstr("could not be removed"));
  EXPECT_EQ(ReadWholeFile(root_ + "/www/Coast/Extra/deep/theirs.txt"), "a stranger's file");
}

// Removals go in batches, and a cancel during them stops them: the new pages
// stay, the manifest still lists what was not removed, and the next publish
// removes it.
TEST_P(SitePublishTest, CancelDuringRemovalsLeavesTheRestToTheNextPublish) {
  Build();
  SitePublishReport report;
  ASSERT_TRUE(Publish(report).ok());
  constexpr int kOldFiles = 5000;
  std::filesystem::create_directories(root_ + "/www/old");
  const std::string manifest_path = root_ + "/www/.index.html.sylvadex-manifest";
  std::string manifest = ReadWholeFile(manifest_path);
  for (int i = 0; i < kOldFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "old/%05d.jpg", i);
    WriteFile(root_ + "/www/" + name, "old");
    manifest += "- 3 - " + std::string(name) + "\n";
  }
  WriteFile(manifest_path, manifest);
  const auto old_left = [&] {
    return static_cast<int>(testing::ListFolder(root_ + "/www/old").size());
  };
  const std::string first = root_ + "/www/old/00000.jpg";
  const Status status = PublishSite(
      fs_, Target(), SitePublishOptions(),
      [&](const SitePublishProgress&) {
        return PathExists(first) ? PublishProgressAction::kContinue
                                 : PublishProgressAction::kCancel;
      },
      PublishLimits(), report);
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.message(), HasSubstr("cancelled"));
  EXPECT_THAT(status.message(), HasSubstr("the new pages are on the server"));
  EXPECT_GT(old_left(), 0) << "every removal was sent after the cancel";
  Manifest claimed;
  ASSERT_TRUE(ParseManifest(ReadWholeFile(manifest_path), claimed).ok());
  EXPECT_EQ(claimed.files.count("old/04999.jpg"), 1u);

  const Status again = Publish(report);
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(old_left(), 0);
  ExpectSiteOnServer();
}

// A page whose folder holds links out of it, to a private key and to the
// folder that holds it, beside a link that stays inside.
class SiteLinksPublishTest : public SitePublishTest {
 protected:
  void WriteSite() {
    secret_ = dir_.path() + "/home/.ssh/id_ed25519";
    std::filesystem::create_directories(dir_.path() + "/home/.ssh");
    WriteFile(secret_, "PRIVATE KEY");
    std::filesystem::create_symlink(secret_, tree_ + "/holiday.jpg");
    std::filesystem::create_symlink(dir_.path() + "/home/.ssh", tree_ + "/more");
    std::filesystem::create_symlink("aged-paper.jpg", tree_ + "/latest.jpg");
    WriteFile(page_,
              "<img src=\"holiday.jpg\"><a href=\"more/id_ed25519\">key</a>"
              "<img src=\"latest.jpg\">");
  }

  std::string secret_;
};

TEST_P(SiteLinksPublishTest, ALinkOutOfTheFolderIsNotSentAndIsNamedWithItsTarget) {
  WriteSite();
  SitePublishReport report;
  Status status = Publish(report);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(RemoteFiles(), (std::set<std::string>{"index.html", "latest.jpg"}));
  EXPECT_EQ(ReadWholeFile(root_ + "/www/latest.jpg"), ReadWholeFile(tree_ + "/aged-paper.jpg"));
  const std::string message = SitePublishedMessage(Target(), report);
  EXPECT_THAT(message, HasSubstr("2 files were not published"));
  EXPECT_THAT(message, HasSubstr("'holiday.jpg' (to '" + secret_ + "')"));
  EXPECT_THAT(message, HasSubstr("'more/id_ed25519' (to '" + secret_ + "')"));
  EXPECT_THAT(message, HasSubstr("--follow-links-out"));

  // Asked for, they go up under the links' names.
  SitePublishOptions options;
  options.follow_links_out = true;
  status = PublishSite(fs_, Target(), options, nullptr, PublishLimits(), report);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(ReadWholeFile(root_ + "/www/holiday.jpg"), "PRIVATE KEY");
  EXPECT_EQ(ReadWholeFile(root_ + "/www/more/id_ed25519"), "PRIVATE KEY");
  EXPECT_TRUE(report.links_out.empty());
}

TEST_P(SiteLinksPublishTest, AFileTurnedIntoALinkAfterTheSiteWasReadIsRefused) {
  WriteSite();
  WriteFile(tree_ + "/a.txt", "ours");
  WriteFile(page_, "<a href=\"a.txt\">a</a>");
  // The first progress call comes once the site is collected, before any
  // file is read for its digest or sent.
  bool swapped = false;
  SitePublishReport report;
  const Status status = PublishSite(
      fs_, Target(), SitePublishOptions(),
      [&](const SitePublishProgress&) {
        if (!swapped) {
          std::filesystem::remove(tree_ + "/a.txt");
          std::filesystem::create_symlink(secret_, tree_ + "/a.txt");
          swapped = true;
        }
        return PublishProgressAction::kContinue;
      },
      PublishLimits(), report);
  ASSERT_TRUE(swapped);
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.message(), HasSubstr("a.txt' became a symbolic link"));
  EXPECT_FALSE(PathExists(root_ + "/www/a.txt"));
  for (const std::string& name : RemoteFiles()) {
    EXPECT_NE(ReadWholeFile(root_ + "/www/" + name), "PRIVATE KEY") << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, SiteLinksPublishTest, ::testing::Values(Kind::kFtp, Kind::kSftp),
                         KindName);

INSTANTIATE_TEST_SUITE_P(Servers, SitePublishTest, ::testing::Values(Kind::kFtp, Kind::kSftp),
                         KindName);

// Kills `pid` and every process below it at once. sshd hands each login to
// a process in a session of its own, which killing sshd's group would spare.
void KillProcessTree(pid_t pid) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    children[parent].push_back(static_cast<pid_t>(std::stoi(name)));
  }
  std::vector<pid_t> doomed = {pid};
  for (std::size_t i = 0; i < doomed.size(); ++i) {
    for (pid_t child : children[doomed[i]]) doomed.push_back(child);
  }
  for (pid_t victim : doomed) ::kill(victim, SIGKILL);
}

// A server that dies part-way through: the previous site keeps working, and
// the next publish completes the new one. pyftpdlib ends itself, as a crash
// would, once it has received a given number of files; sshd and its logins
// are killed once a large new file has started to arrive.
using SiteCrashTest = SitePublishTest;

TEST_P(SiteCrashTest, ServerKilledMidPublishLeavesThePreviousSiteIntact) {
  Build();
  SitePublishReport report;
  ASSERT_TRUE(Publish(report).ok());
  const std::string old_page = ReadWholeFile(root_ + "/www/index.html");
  const std::string old_manifest = ReadWholeFile(root_ + "/www/.index.html.sylvadex-manifest");

  // A new picture (with its thumbnail and the pages that now differ), for
  // SFTP a large new file, and a file gone.
  std::filesystem::copy_file(tree_ + "/Coast/Night #2.png", tree_ + "/Coast/Night #3.png");
  if (IsSftp()) WriteFile(tree_ + "/Coast/big.bin", std::string(std::size_t{32} << 20, 'b'));
  std::filesystem::remove(tree_ + "/Coast/Harbour 1998/Boats.bmp");
  Build();
  Status status = Status::Ok();
  if (IsSftp()) {
    std::atomic<bool> done{false};
    std::thread killer([&] {
      const std::string upload = root_ + "/www/Coast/.big.bin.sylvadex-upload";
      while (!done) {
        struct stat info {};
        if (::stat(upload.c_str(), &info) == 0 && info.st_size > 0) {
          KillProcessTree(ssh_->process().pid());
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    status = Publish(report);
    done = true;
    killer.join();
  } else {
    StartServer({"--exit-after-files", "3"});
    status = Publish(report);
  }
  ASSERT_FALSE(status.ok());
  EXPECT_THAT(status.message(), HasSubstr("the pages on the server are unchanged"));
  EXPECT_EQ(ReadWholeFile(root_ + "/www/index.html"), old_page);
  // The old pages still find every file they show.
  EXPECT_TRUE(PathExists(root_ + "/www/Coast/Harbour 1998/Boats.bmp"));
  Manifest claimed;
  ASSERT_TRUE(
      ParseManifest(ReadWholeFile(root_ + "/www/.index.html.sylvadex-manifest"), claimed).ok());
  EXPECT_NE(ReadWholeFile(root_ + "/www/.index.html.sylvadex-manifest"), old_manifest);
  EXPECT_EQ(claimed.files.count("Coast/Night #3.png"), 1u)
      << "a file being sent is claimed before it goes up";

  StartServer();
  const Status again = Publish(report);
  ASSERT_TRUE(again.ok()) << again.message();
  ExpectSiteOnServer();
  EXPECT_FALSE(PathExists(root_ + "/www/Coast/Harbour 1998/Boats.bmp"));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ + "/www")) {
    EXPECT_THAT(entry.path().filename().string(), ::testing::Not(HasSubstr(".sylvadex-upload")));
  }
}

// A cancel removes from the server every upload it cut short, within a
// few seconds, and changes nothing else: four uploads sending, and uploads
// the server has begun (their temporary files made) that have sent nothing
// yet, because libcurl waits for the server to confirm a file that its
// connection took whole before it goes on with the others.
using SiteCancelTest = SitePublishTest;

TEST_P(SiteCancelTest, CancelWithUploadsInFlightLeavesNoTemporaryFile) {
  Build();
  SitePublishReport report;
  ASSERT_TRUE(Publish(report).ok());
  struct Case {
    const char* name;
    int files;
    std::size_t size;
    const char* pace;  // bytes a second for each upload, into a small receive buffer
    // Whether to cancel, given the sizes of the temporary uploads there.
    std::function<bool(const std::vector<std::uintmax_t>&)> ready;
  };
  const std::vector<Case> cases = {
      // Larger than what a connection holds on its way: each upload sends
      // for seconds.
      {"four uploads sending", 6, std::size_t{8} << 20, "1000000",
       [](const std::vector<std::uintmax_t>& sizes) {
         return std::count_if(sizes.begin(), sizes.end(), [](auto size) { return size > 0; }) >= 4;
       }},
      // Each taken whole by its connection at once.
      {"uploads begun but not sending", 8, std::size_t{64} << 10, "64000",
       [](const std::vector<std::uintmax_t>& sizes) {
         return std::count(sizes.begin(), sizes.end(), 0u) >= 1 && sizes.size() >= 2;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old_page = ReadWholeFile(root_ + "/www/index.html");
    {
      std::ofstream page(page_, std::ios::app);
      page << WriteManyFiles(tree_, c.files, c.size);
    }
    StartServer({"--read-pace", c.pace, "--receive-buffer", "4096"});
    bool ready = false;
    auto cancelled_at = std::chrono::steady_clock::time_point::max();
    const auto started = std::chrono::steady_clock::now();
    const Status status = PublishSite(
        fs_, Target(), SitePublishOptions(),
        [&](const SitePublishProgress&) {
          const auto now = std::chrono::steady_clock::now();
          if (cancelled_at != std::chrono::steady_clock::time_point::max()) {
            return PublishProgressAction::kCancel;
          }
          std::vector<std::uintmax_t> sizes;
          for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ + "/www")) {
            const std::string name = entry.path().filename().string();
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(entry.path(), error);
            if (name.find(".sylvadex-upload") != std::string::npos &&
                name.find("manifest") == std::string::npos && !error) {
              sizes.push_back(size);
            }
          }
          ready = c.ready(sizes);
          if (ready || now - started > std::chrono::seconds(20)) {
            cancelled_at = now;
            return PublishProgressAction::kCancel;
          }
          return PublishProgressAction::kContinue;
        },
        PublishLimits(), report);
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_EQ(status.kind(), StatusKind::kCancelled) << status.message();
    EXPECT_TRUE(ready) << "the uploads did not reach the state asked for";
    EXPECT_LT(ended - cancelled_at, std::chrono::seconds(8)) << "the cancel took too long";
    EXPECT_THAT(TemporaryUploads(root_ + "/www"), ::testing::IsEmpty());
    EXPECT_TRUE(ReadWholeFile(root_ + "/www/index.html") == old_page) << "the page was replaced";

    // The next publish completes the site.
    StartServer();
    ASSERT_TRUE(Publish(report).ok());
    ExpectSiteOnServer();
    EXPECT_THAT(TemporaryUploads(root_ + "/www"), ::testing::IsEmpty());
  }
}

// FTP only: the test server there reads as slowly as asked.
INSTANTIATE_TEST_SUITE_P(Servers, SiteCancelTest, ::testing::Values(Kind::kFtp), KindName);

INSTANTIATE_TEST_SUITE_P(Servers, SiteCrashTest, ::testing::Values(Kind::kFtp, Kind::kSftp),
                         KindName);

}  // namespace
}  // namespace sylvadex
