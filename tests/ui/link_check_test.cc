// Build with the link check: "CheckLinks = 1" in SYLDEX.OPT and Use Tables
// check the shortcuts' links first, mark them on the page, write the report
// beside it and sum them up in the result message.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "jobs/exit_code.h"
#include "tests/publish/servers.h"
#include "tests/ui/ui_test_support.h"

namespace sylvadex::testing {
namespace {

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// A window test whose link check results go to a cache inside the test's
// folder, never the user's.
struct LinkCheckWindow {
  LinkCheckWindow()
      : cache_home("XDG_CACHE_HOME", t.folder.path() + "/cache"),
        home("HOME", t.folder.path() + "/home") {}

  // The tree: two shortcuts to `address_base` (in two folders) and one to a
  // mail address; the settings name it and "page.html" in the program folder.
  void WriteTree(const std::string& address_base, bool tables, bool check_links) {
    t.folder.Write("Tree/Gone.url", "URL=" + address_base + "gone\r\n");
    t.folder.Write("Tree/Sub/Also gone.url", "URL=" + address_base + "also\r\n");
    t.folder.Write("Tree/Mail.url", "URL=mailto:ann@example.org\r\n");
    t.folder.Write("Prog/SYLDEX.DAT",
                   "InputPath = " + t.folder.path() + "/Tree\r\nOutputFile = page.html\r\n");
    t.folder.Write("Prog/SYLDEX.OPT", std::string("Tables = ") + (tables ? "1" : "0") +
                                          "\r\nCheckLinks = " + (check_links ? "1" : "0") + "\r\n");
  }

  std::string Page() const { return t.program_folder + "/page.html"; }
  std::string Report() const { return t.program_folder + "/page-links.csv"; }
  std::string Cache() const { return t.folder.path() + "/cache/sylvadex/links"; }

  WindowTest t;
  ScopedEnvironment cache_home;
  ScopedEnvironment home;
};

TEST(LinkCheckTest, ATableBuildWithTheSettingChecksMarksReportsAndSumsUpTheLinks) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/";
  struct Case {
    const char* name;
    bool tables;
    bool check_links;
    bool unattended;  // "-AUTOGO -AUTOEXIT" rather than Build
    bool checked;
  };
  const Case cases[] = {
      {"Build", true, true, false, true},
      {"-AUTOGO", true, true, true, true},
      {"no link check set", true, false, false, false},
      {"classic layout", false, true, false, false},
      {"classic layout, -AUTOGO", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkCheckWindow w;
    w.WriteTree(refused, c.tables, c.check_links);
    MainWindow& window = w.t.Window();
    std::string message;
    if (c.unattended) {
      window.StartUp({"-AUTOGO", "-AUTOEXIT"});
      // Dead links end an unattended run as sylvadex-cli --fail-on-dead.
      EXPECT_EQ(window.exit_status(), c.checked ? kExitDeadLinks : kExitOk);
      message = w.t.unattended_output.str();
      EXPECT_TRUE(w.t.toolkit.messages.empty());
    } else {
      window.StartUp({});
      EXPECT_TRUE(window.Build());
      ASSERT_EQ(w.t.toolkit.messages.size(), 1u);
      message = w.t.toolkit.messages[0];
    }
    ASSERT_NE(message.find("Web Page built successfully."), std::string::npos) << message;
    const std::string page = ReadWholeFile(w.Page());

    if (!c.checked) {
      EXPECT_EQ(page.find("link-status"), std::string::npos);
      EXPECT_EQ(message.find(" links: "), std::string::npos) << message;
      EXPECT_EQ(message.find("Link report"), std::string::npos) << message;
      EXPECT_FALSE(std::filesystem::exists(w.Report()));
      EXPECT_FALSE(std::filesystem::exists(w.Cache()));
      continue;
    }
    // Both addresses refuse the connection: dead, with the reason as the
    // badge's title; the mail address is not checked.
    EXPECT_EQ(Occurrences(page,
                          "<span class=\"link-status link-dead\" "
                          "title=\"connection refused\">dead</span>"),
              2u)
        << page;
    EXPECT_EQ(Occurrences(page, "<span class=\"link-status link-not-checked\">not checked</span>"),
              1u);
    const std::string report = ReadWholeFile(w.Report());
    EXPECT_EQ(report.rfind("path,address,status,code,final address\r\n", 0), 0u) << report;
    EXPECT_NE(report.find("Gone.url," + refused + "gone,dead,connection refused,"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Sub/Also gone.url," + refused + "also,dead,connection refused,"),
              std::string::npos)
        << report;
    EXPECT_EQ(Occurrences(report, "\r\n"), 4u) << report;
    // The summary and the report's place follow the page's, on lines of their
    // own (one line, a blank for each run of breaks, when unattended).
    const char* gap = c.unattended ? " " : "\r\r";
    const char* next = c.unattended ? " " : "\r";
    EXPECT_NE(message.find(w.Page() + gap + "2 links: 0 ok, 0 moved, 2 dead, 0 unverified" + next +
                           "Link report: " + w.Report()),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find("warning"), std::string::npos) << message;
    if (c.unattended) {
      EXPECT_NE(message.find("sylvadex: dead link on '" + w.Page() + "': 'Gone.url' at " + refused +
                             "gone (connection refused)\n"),
                std::string::npos)
          << message;
      EXPECT_NE(message.find("sylvadex: dead link on '" + w.Page() + "': 'Sub/Also gone.url' at " +
                             refused + "also (connection refused)\n"),
                std::string::npos)
          << message;
    }
    // The results went to the cache under XDG_CACHE_HOME.
    EXPECT_NE(ReadWholeFile(w.Cache()).find(refused + "gone"), std::string::npos);
  }
}

TEST(LinkCheckTest, AReportThatCannotBeWrittenIsAWarningNotAFailedBuild) {
  LinkCheckWindow w;
  w.WriteTree("http://127.0.0.1:" + std::to_string(UnusedPort()) + "/", true, true);
  // A folder in the report's place: no one, root included, can replace it.
  w.t.folder.MakeFolder("Prog/page-links.csv/x");
  MainWindow& window = w.t.Window();
  window.StartUp({});

  EXPECT_TRUE(window.Build());

  ASSERT_EQ(w.t.toolkit.messages.size(), 1u);
  const std::string& message = w.t.toolkit.messages[0];
  EXPECT_EQ(message.rfind("Web Page built successfully.\r", 0), 0u) << message;
  EXPECT_NE(message.find("2 links: 0 ok, 0 moved, 2 dead, 0 unverified"), std::string::npos)
      << message;
  EXPECT_EQ(message.find("Link report:"), std::string::npos) << message;
  EXPECT_NE(message.find("One warning:\r"), std::string::npos) << message;
  EXPECT_NE(message.find("'" + w.Report() + "'"), std::string::npos) << message;
  EXPECT_NE(ReadWholeFile(w.Page()).find("link-dead"), std::string::npos);
}

// Accepts connections on a loopback port (the kernel completes them) but
// never answers, so a check of an address there waits until it is stopped.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::listen(fd_, 8) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentServer() { ::close(fd_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(LinkCheckTest, TheProgressWindowCountsTheCheckAndCancelStopsTheBuild) {
  SilentServer server;
  ASSERT_NE(server.port(), 0);
  LinkCheckWindow w;
  w.WriteTree("http://127.0.0.1:" + std::to_string(server.port()) + "/", true, true);
  MainWindow& window = w.t.Window();
  window.StartUp({});
  StatusWindow& status = window.status_window();
  auto* count = status.findChild<QLabel*>(QStringLiteral("lblCount"));
  auto* cancel = status.findChild<QPushButton*>(QStringLiteral("cmdCancel"));
  ASSERT_NE(count, nullptr);
  ASSERT_NE(cancel, nullptr);

  // Both addresses are waiting for an answer that never comes: once the
  // count shows them, press Cancel.
  std::vector<std::string> seen;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (!status.isVisible()) return;
    const std::string text = count->text().toStdString();
    if (seen.empty() || seen.back() != text) seen.push_back(text);
    if (text == "Checking links: 0 of 2" && cancel->isEnabled()) {
      cancel->click();
      // The build may see the cancel and close the window before the next
      // tick: what the click showed is read at once.
      const std::string shown = count->text().toStdString();
      if (seen.back() != shown) seen.push_back(shown);
    }
  });
  watcher.start(5);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(window.Build());
  const auto took = std::chrono::steady_clock::now() - started;
  watcher.stop();

  EXPECT_NE(std::find(seen.begin(), seen.end(), "Checking links: 0 of 2"), seen.end())
      << ::testing::PrintToString(seen);
  EXPECT_EQ(seen.back(), "Cancelling...") << ::testing::PrintToString(seen);
  // Well before the check's own time limits (10 s to connect, 20 s for an
  // answer) would have ended it.
  EXPECT_LT(took, std::chrono::seconds(8));
  ASSERT_EQ(w.t.toolkit.messages.size(), 1u);
  EXPECT_NE(w.t.toolkit.messages[0].find("The build was cancelled."), std::string::npos)
      << w.t.toolkit.messages[0];
  EXPECT_FALSE(std::filesystem::exists(w.Page()));
  EXPECT_FALSE(std::filesystem::exists(w.Report()));
}

}  // namespace
}  // namespace sylvadex::testing
