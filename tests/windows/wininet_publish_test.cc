// Publishing a site over FTP with WinINet, to the FTP test server the host
// side starts on loopback (tests/windows/ftp_publish_test.sh passes its port
// and the folder it serves in SYLVADEX_FTP_PORT and SYLVADEX_FTP_ROOT).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "os/native_file_system.h"
#include "publish/manifest.h"
#include "publish/site_publisher.h"
#include "tests/windows/windows_test_support.h"

namespace sylvadex {
namespace {

using ::testing::HasSubstr;
using testing::ReadWhole;
using testing::WindowsTempFolder;

constexpr char kUser[] = "ann";
constexpr char kPassword[] = "s3cret pass";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Every byte value, so that a text-mode transfer or a lost byte shows.
std::string AllBytes(char salt) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((i * 7 + salt) & 0xff);
  return bytes + "\r\n\n\r\x1a";
}

class WinInetPublish : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = Environment("SYLVADEX_FTP_PORT");
    const std::string root = Environment("SYLVADEX_FTP_ROOT");
    if (port_.empty() || root.empty()) {
      GTEST_SKIP() << "no FTP server: run through tests/windows/ftp_publish_test.sh";
    }
    // The server's folder as this program sees it under Wine (drive Z: is /).
    server_root_ = "Z:" + root;
    for (char& c : server_root_) {
      if (c == '/') c = '\\';
    }
    target_.host = "127.0.0.1:" + port_;
    target_.user = kUser;
    target_.password = kPassword;
    target_.remote_path = "site";
    target_.remote_name = "index.html";
  }

  std::string OnServer(const std::string& path) const {
    std::string full = server_root_ + "\\site\\" + path;
    for (char& c : full) {
      if (c == '/') c = '\\';
    }
    return full;
  }

  Status Publish(SitePublishReport& report) {
    NativeFileSystem fs;
    return PublishSite(fs, target_, SitePublishOptions(), nullptr, PublishLimits(), report);
  }

  std::string port_;
  std::string server_root_;
  PublishTarget target_;
};

TEST_F(WinInetPublish, TheSiteArrivesWholeThenOnlyChangesAreSentAndRemoved) {
  WindowsTempFolder local;
  const std::string picture = AllBytes(1);
  const std::string notes = "notes, kept as they are\r\n";
  const std::string page_with_notes =
      "<html><body background=\"paper.jpg\"><a href=\"pics/a%2Bb.jpg\"><img "
      "src=\"pics/a%2Bb.jpg\"></a><a href=\"sub/deep/notes.txt\">notes</a></body></html>\n";
  target_.local_file = local.Write(L"index.html", page_with_notes);
  local.Write(L"paper.jpg", AllBytes(2));
  local.Write(L"pics\\a+b.jpg", picture);
  local.Write(L"sub\\deep\\notes.txt", notes);
  local.Write(L"not-linked.txt", "stays home");

  SitePublishReport report;
  const Status first = Publish(report);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(report.files, 4u);
  EXPECT_EQ(report.sent, 4u);
  EXPECT_EQ(ReadWhole(OnServer("index.html")), page_with_notes);
  EXPECT_EQ(ReadWhole(OnServer("paper.jpg")), AllBytes(2));
  EXPECT_EQ(ReadWhole(OnServer("pics/a+b.jpg")), picture);
  EXPECT_EQ(ReadWhole(OnServer("sub/deep/notes.txt")), notes);
  EXPECT_EQ(ReadWhole(OnServer("not-linked.txt")), "<missing>");
  // No temporary names are left, and the manifest lists what was sent.
  EXPECT_EQ(testing::AllEntries(server_root_ + "\\site\\pics"),
            std::vector<std::string>{"a+b.jpg"});
  Manifest manifest;
  ASSERT_TRUE(ParseManifest(ReadWhole(OnServer(ManifestName("index.html"))), manifest).ok());
  EXPECT_EQ(manifest.files.size(), 4u);
  EXPECT_EQ(manifest.files["pics/a+b.jpg"].size, picture.size());

  // Unchanged: nothing is sent.
  const Status again = Publish(report);
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(report.sent, 0u);
  EXPECT_EQ(report.deleted, 0u);
  EXPECT_THAT(SitePublishedMessage(target_, report), HasSubstr("nothing had changed"));

  // A changed picture is sent; the notes the page no longer links go, and
  // so do the folders they leave empty.
  const std::string page_without_notes =
      "<html><body background=\"paper.jpg\"><img src=\"pics/a%2Bb.jpg\"></body></html>\n";
  local.Write(L"index.html", page_without_notes);
  local.Write(L"pics\\a+b.jpg", AllBytes(3) + "longer");
  const Status changed = Publish(report);
  ASSERT_TRUE(changed.ok()) << changed.message();
  EXPECT_EQ(report.sent, 2u);  // the page and the picture
  EXPECT_EQ(report.deleted, 1u);
  EXPECT_EQ(report.folders_removed, 2u);
  EXPECT_EQ(ReadWhole(OnServer("pics/a+b.jpg")), AllBytes(3) + "longer");
  EXPECT_EQ(ReadWhole(OnServer("index.html")), page_without_notes);
  EXPECT_EQ(ReadWhole(OnServer("sub/deep/notes.txt")), "<missing>");
  EXPECT_EQ(testing::AllEntries(server_root_ + "\\site"),
            (std::vector<std::string>{"." + std::string("index.html.sylvadex-manifest"),
                                      "index.html", "paper.jpg", "pics"}));
}

TEST_F(WinInetPublish, AFileThatNoPublishPutThereIsLeftAlone) {
  WindowsTempFolder local;
  target_.remote_path = "other";
  // The server's folder is written through its drive letter.
  CreateDirectoryW(testing::Wide(server_root_ + "\\other").c_str(), nullptr);
  const std::string stranger = server_root_ + "\\other\\photo.jpg";
  HANDLE file = CreateFileW(testing::Wide(stranger).c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, "theirs", 6, &written, nullptr);
  CloseHandle(file);
  target_.local_file = local.Write(L"index.html", "<img src=\"photo.jpg\">");
  local.Write(L"photo.jpg", "mine");

  SitePublishReport report;
  const Status status = Publish(report);
  EXPECT_EQ(status.kind(), StatusKind::kInTheWay);
  EXPECT_THAT(status.message(), HasSubstr("'photo.jpg'"));
  EXPECT_EQ(ReadWhole(stranger), "theirs");
  EXPECT_EQ(ReadWhole(server_root_ + "\\other\\index.html"), "<missing>");
}

// Names beyond ASCII reach the server as the page names them.
TEST_F(WinInetPublish, NamesBeyondAsciiArriveAsNamed) {
  WindowsTempFolder local;
  target_.remote_path = "names";
  CreateDirectoryW(testing::Wide(server_root_ + "\\names").c_str(), nullptr);
  target_.local_file = local.Write(L"index.html", "<img src=\"caf%C3%A9.jpg\">");
  local.Write(L"caf\u00e9.jpg", "coffee");
  SitePublishReport report;
  const Status status = Publish(report);
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(ReadWhole(server_root_ + "\\names\\caf\xc3\xa9.jpg"), "coffee");
  // The listing reads the name back as sent: nothing is sent again.
  const Status again = Publish(report);
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(report.sent, 0u);
  EXPECT_TRUE(report.repaired.empty());
}

// Progress counts every file and byte sent; a cancel during an upload leaves
// the server's pages as they were and no file under a temporary name.
TEST_F(WinInetPublish, ProgressReachesTheTotalsAndACancelLeavesTheServerAsItWas) {
  WindowsTempFolder local;
  target_.remote_path = "progress";
  CreateDirectoryW(testing::Wide(server_root_ + "\\progress").c_str(), nullptr);
  const std::string big(3 << 20, 'x');  // many pieces of the upload
  target_.local_file = local.Write(L"index.html", "<img src=\"big.bin\"><img src=\"small.bin\">");
  local.Write(L"big.bin", big);
  local.Write(L"small.bin", "small");
  NativeFileSystem fs;

  // Cancelled once part of the big file has gone.
  SitePublishProgress seen;
  const auto cancel_midway = [&seen](const SitePublishProgress& now) {
    seen = now;
    return now.bytes_done > 0 && now.bytes_done < now.bytes_total
               ? PublishProgressAction::kCancel
               : PublishProgressAction::kContinue;
  };
  SitePublishReport report;
  const Status cancelled =
      PublishSite(fs, target_, SitePublishOptions(), cancel_midway, PublishLimits(), report);
  EXPECT_EQ(cancelled.kind(), StatusKind::kCancelled);
  EXPECT_THAT(cancelled.message(), HasSubstr("the pages on the server are unchanged"));
  EXPECT_GT(seen.bytes_done, 0u);
  EXPECT_LT(seen.bytes_done, seen.bytes_total);
  for (const std::string& name : testing::AllEntries(server_root_ + "\\progress")) {
    EXPECT_EQ(name.find(".sylvadex-upload"), std::string::npos) << name;
    EXPECT_NE(name, "index.html");
  }

  // Then whole, the totals reached.
  std::vector<SitePublishProgress> all;
  const auto record = [&all](const SitePublishProgress& now) {
    all.push_back(now);
    return PublishProgressAction::kContinue;
  };
  const Status published =
      PublishSite(fs, target_, SitePublishOptions(), record, PublishLimits(), report);
  ASSERT_TRUE(published.ok()) << published.message();
  // What the cancelled publish completed is not sent again; the rest is,
  // and the counts reach their totals without going back.
  ASSERT_FALSE(all.empty());
  for (std::size_t i = 1; i < all.size(); ++i) {
    EXPECT_GE(all[i].bytes_done, all[i - 1].bytes_done);
    EXPECT_GE(all[i].files_done, all[i - 1].files_done);
  }
  EXPECT_EQ(all.back().files_done, all.back().files_total);
  EXPECT_EQ(all.back().files_total, report.sent);
  EXPECT_GE(report.sent, 1u);  // the page, at least
  EXPECT_EQ(all.back().bytes_done, all.back().bytes_total);
  EXPECT_EQ(ReadWhole(server_root_ + "\\progress\\big.bin"), big);
  EXPECT_EQ(ReadWhole(server_root_ + "\\progress\\small.bin"), "small");
}

TEST_F(WinInetPublish, RefusalsNameTheHostAndTheReason) {
  WindowsTempFolder local;
  target_.local_file = local.Write(L"index.html", "<p>x</p>");
  struct Case {
    const char* name;
    std::string host;
    std::string user;
    std::string password;
    StatusKind kind;
    std::string words;
  };
  const Case cases[] = {
      {"a wrong password", "127.0.0.1:" + port_, kUser, "wrong", StatusKind::kDenied,
       "the login was refused for user 'ann' (the server said: 530"},
      {"a user who may only read", "127.0.0.1:" + port_, "bob", kPassword, StatusKind::kDenied,
       "permission denied: the server refused to store the file in the folder 'site' (the "
       "server said: 550"},
      {"FTPS", "ftps://127.0.0.1:" + port_, kUser, kPassword, StatusKind::kUsage,
       "FTPS and SFTP are not available in the Windows build; use ftp:// or the Linux program"},
      {"SFTP", "sftp://127.0.0.1", kUser, kPassword, StatusKind::kUsage,
       "FTPS and SFTP are not available in the Windows build"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    target_.host = c.host;
    target_.user = c.user;
    target_.password = c.password;
    SitePublishReport report;
    const Status status = Publish(report);
    EXPECT_EQ(status.kind(), c.kind);
    EXPECT_THAT(status.message(), HasSubstr("Could not publish to '" + c.host + "'"));
    EXPECT_THAT(status.message(), HasSubstr(c.words));
  }
  // A port where no server listens.
  target_.host = "127.0.0.1:1";
  target_.user = kUser;
  target_.password = kPassword;
  SitePublishReport report;
  const Status status = Publish(report);
  EXPECT_EQ(status.kind(), StatusKind::kNetwork);
  EXPECT_THAT(status.message(), HasSubstr("Could not publish to '127.0.0.1:1'"));
}

}  // namespace
}  // namespace sylvadex
