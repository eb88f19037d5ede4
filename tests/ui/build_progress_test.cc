/*
 * Runs MainWindow::Build on small folder trees and checks what the progress window shows, what
 * lands on disk and when a thumbnailer is asked for. Build returns only when the build has ended,
 * so the cancel test works from QTimers that fire in the event loop running inside it. A file
 * system that holds back the listing of one subfolder keeps the walk still until Cancel has set
 * the status window's atomic flag, which ties the button to the walk. The other two tests replace
 * the thumbnailer's factory and look at whether it was called.
 */
#include <filesystem>
// Build: the progress window's count and Cancel button, and the thumbnailer
// of the table layout.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "pages/page_builder.h"
#include "tests/ui/ui_test_support.h"

namespace sylvadex::testing {
namespace {

// The real file system, but listing the folder `gate` waits until `opener`
// is set (or ten seconds have passed, so that a broken Cancel fails the test
// instead of hanging it).
class GateFileSystem final : public FileSystem {
 public:
  // The wait sleeps, so the listing has to run on another thread than the window's: otherwise no
  // timer could press Cancel and the ten seconds would run out. The path is compared as a plain
  // string, so the gate must be spelled as the walk spells it. A null opener turns the gate off.
  Status List(const std::string& path, Listing& listing) override {
    if (path == gate && opener != nullptr) {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!*opener && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // Tells the two ways out of the loop apart: true when Cancel set the flag, false when time
      // ran out. The folder is listed for real in both cases, so stopping is left to the build.
      opened_by_cancel = opener->load();
    }
    return real.List(path, listing);
  }
  Status ReadFile(const std::string& path, const ChunkSink& sink,
                  std::uint64_t max_bytes) override {
    return real.ReadFile(path, sink, max_bytes);
  }
  Status Examine(const std::string& path, FileDetails& details) override {
    return real.Examine(path, details);
  }
  Status Remove(const std::string& path) override { return real.Remove(path); }
  std::string AbsolutePath(const std::string& path) override { return real.AbsolutePath(path); }
  Status CreateFileAtomically(const std::string& path, std::unique_ptr<AtomicFile>& file) override {
    return real.CreateFileAtomically(path, file);
  }

  PosixFileSystem real;
  std::string gate;
  // Not owned: the cancel test points it at the status window's own flag. The pointer itself is
  // not atomic, so it is changed only between builds, while no listing reads it.
  const std::atomic<bool>* opener = nullptr;
  std::atomic<bool> opened_by_cancel{false};
};

TEST(BuildProgressTest, CountsWhileItWalksAndCancelAsksTheBuildToStop) {
  struct Case {
    bool tables;
    const char* count;  // once the start folder is listed
  };
  // Sub is held at the gate while the count is read, so only Tree has been listed: one folder in
  // both layouts.
  const Case cases[] = {{false, "1 folder"}, {true, "1 folder, 0 thumbnails"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    WindowTest t;
    t.folder.Write("Tree/a.txt", "a");
    t.folder.Write("Tree/Sub/b.txt", "b");
    GateFileSystem fs;
    t.file_system_override = &fs;
    MainWindow& window = t.Window();
    window.StartUp({});
    t.Field("txtStartPath")->setText(QString::fromStdString(t.folder.path() + "/Tree"));
    t.Field("txtOutFilename")->setText(QStringLiteral("page.html"));
    t.Check("chkTable")->setChecked(c.tables);
    StatusWindow& status = window.status_window();
    fs.gate = t.folder.path() + "/Tree/Sub";
    fs.opener = &status.cancel_requested();

    auto* count = status.findChild<QLabel*>(QStringLiteral("lblCount"));
    auto* cancel = status.findChild<QPushButton*>(QStringLiteral("cmdCancel"));
    ASSERT_NE(count, nullptr);
    ASSERT_NE(cancel, nullptr);
    // While the build waits at the gate: once the count shows the start
    // folder, press Cancel.
    std::vector<std::string> seen;
    QTimer watcher;
    // Matching the expected count exactly keeps the click from coming before Tree is counted. The
    // label is read again right after the click to catch its immediate change.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (!status.isVisible()) return;
      seen.push_back(count->text().toStdString());
      if (seen.back() == c.count && cancel->isEnabled()) {
        cancel->click();
        seen.push_back(count->text().toStdString());
      }
    });
    watcher.start(5);
    window.Build();
    watcher.stop();

    EXPECT_NE(std::find(seen.begin(), seen.end(), c.count), seen.end())
        << ::testing::PrintToString(seen);
    EXPECT_TRUE(fs.opened_by_cancel);
    // Ticks go on recording while the window is visible, so the last entry also shows that no late
    // count overwrote this text.
    EXPECT_EQ(seen.back(), "Cancelling...");
    EXPECT_FALSE(status.isVisible());
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(t.toolkit.messages.size(), 1u);
    EXPECT_NE(t.toolkit.messages[0].find("The build was cancelled."), std::string::npos)
        << t.toolkit.messages[0];
    EXPECT_FALSE(std::filesystem::exists(t.program_folder + "/page.html"));

    // The next build starts afresh: not cancelled, counting from nothing.
    fs.opener = nullptr;
    // With the gate off, listing Sub no longer waits; left on, it would stand for ten seconds, as
    // nothing presses Cancel in this build.
    seen.clear();
    QTimer first_look;
    first_look.setSingleShot(true);
    QObject::connect(&first_look, &QTimer::timeout, [&] {
      seen.push_back(count->text().toStdString());
      seen.push_back(status.cancel_requested() ? "cancelled" : "not cancelled");
      seen.push_back(cancel->isEnabled() ? "enabled" : "disabled");
    });
    // A zero interval fires as soon as an event loop runs, and single shot gives exactly the three
    // entries indexed below.
    first_look.start(0);
    // The first look happens inside the build's own event loop at the latest.
    EXPECT_TRUE(window.Build()) << ::testing::PrintToString(t.toolkit.messages);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0], "Cancelling...");
    EXPECT_EQ(seen[1], "not cancelled");
    EXPECT_EQ(seen[2], "enabled");
  }
}

TEST(BuildProgressTest, TheTableLayoutGetsAThumbnailerForTheFolderBesideThePage) {
  struct Call {
    std::string folder;
    int size;
  };
  for (const bool tables : {false, true}) {
    SCOPED_TRACE(tables ? "tables" : "list");
    WindowTest t;
    std::vector<Call> calls;
    // Records the call and hands back null. Build's result is not checked here, only how often and
    // with what the factory was asked.
    t.make_thumbnailer = [&](const std::string& folder, int size) {
      calls.push_back({folder, size});
      return std::unique_ptr<Thumbnailer>();
    };
    t.folder.Write("Tree/a.txt", "a");
    t.folder.Write("Prog/SYLDEX.OPT", "ThumbnailSize = 96\r\n");
    MainWindow& window = t.Window();
    window.StartUp({});
    t.Field("txtStartPath")->setText(QString::fromStdString(t.folder.path() + "/Tree"));
    t.Field("txtOutFilename")->setText(QStringLiteral("photos.html"));
    t.Check("chkTable")->setChecked(tables);

    window.Build();

    if (tables) {
      ASSERT_EQ(calls.size(), 1u);
      // Derived from the output name as typed in the field, without the program folder in front.
      EXPECT_EQ(calls[0].folder, ThumbnailFolder("photos.html"));
      EXPECT_EQ(calls[0].size, 96);
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
}

TEST(BuildProgressTest, AnOutputNameEndingInBookmarksHtmlWritesTheBookmarkFile) {
  WindowTest t;
  bool thumbnailer_made = false;
  t.make_thumbnailer = [&](const std::string&, int) {
    thumbnailer_made = true;
    return std::unique_ptr<Thumbnailer>();
  };
  t.folder.Write("Tree/Site.url", "URL=https://example.org/\r\n");
  t.folder.Write("Prog/aged-paper.jpg", "shipped picture");
  // Empty before the build, so the listing at the end holds just what the build wrote.
  const std::string out_folder = t.folder.MakeFolder("Out");
  MainWindow& window = t.Window();
  window.StartUp({});
  t.Field("txtStartPath")->setText(QString::fromStdString(t.folder.path() + "/Tree"));
  t.Field("txtOutFilename")->setText(QString::fromStdString(out_folder + "/links.bookmarks.html"));
  // Tables are on so that the thumbnailer check below means something: with an ordinary page name
  // this setting asks for one, as the test above shows.
  t.Check("chkTable")->setChecked(true);

  ASSERT_TRUE(window.Build()) << ::testing::PrintToString(t.toolkit.messages);
  EXPECT_FALSE(thumbnailer_made);
  const std::string file = ReadWholeFile(out_folder + "/links.bookmarks.html");
  EXPECT_EQ(file.rfind("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n", 0), 0u);
  EXPECT_NE(file.find(">Site</A>\n"), std::string::npos);
  // Nothing else beside it: no background, no thumbnail folder.
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(out_folder)) {
    beside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"links.bookmarks.html"});
  ASSERT_EQ(t.toolkit.messages.size(), 1u);
  EXPECT_EQ(t.toolkit.messages[0].rfind("Web Page built successfully.\r", 0), 0u);
}

}  // namespace
}  // namespace sylvadex::testing
