// The window's Put and "-AUTOPUT", against a pyftpdlib server on loopback.
#include <sys/prctl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "publish/keyring.h"
#include "publish/publisher.h"
#include "tests/publish/keyring_service.h"
#include "tests/publish/servers.h"
#include "tests/ui/ui_test_support.h"

namespace sylvadex::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kUser[] = "ann";
constexpr char kPassword[] = "hunter2 pw";

std::string Text(QLineEdit* field) { return field->text().toStdString(); }

// A window on a fresh program folder and an FTP server whose root holds the
// folder "web".
class PutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = t_.folder.MakeFolder("ServerRoot");
    t_.folder.MakeFolder("ServerRoot/web");
    server_ = std::make_unique<FtpServer>(root_, kUser, kPassword);
    ASSERT_GT(server_->port(), 0);
    host_ = "127.0.0.1:" + std::to_string(server_->port());
  }

  void FillPublishingFields() {
    t_.Field("txtHost")->setText(QString::fromStdString(host_));
    t_.Field("txtUsername")->setText(kUser);
    t_.Field("txtPassword")->setText(kPassword);
    t_.Field("txtRemotePath")->setText("web");
  }

  static QWidget* ProgressWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == "frmPutProgress" && widget->isVisible()) return widget;
    }
    return nullptr;
  }

  // No keyring: the tests never reach the desktop's real one.
  ScopedEnvironment no_keyring_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
  WindowTest t_;
  std::string root_;
  std::string host_;
  std::unique_ptr<FtpServer> server_;
};

TEST_F(PutTest, PublishesThePageNamedInTheOutputFieldUnderTheRemoteName) {
  MainWindow& window = t_.Window();
  window.StartUp({});
  // A relative output name is found in the program folder, the current
  // directory after start-up, where Build writes it.
  const std::string page = t_.folder.Write("Prog/my page #1.html", "<HTML>\r\nbytes\n\r\x01\xff");
  t_.Field("txtOutFilename")->setText("my page #1.html");
  EXPECT_EQ(Text(t_.Field("txtFTPOutputTo")), "my page #1.html");
  FillPublishingFields();

  t_.Button("cmdPut")->click();

  ASSERT_EQ(t_.toolkit.messages.size(), 1u);
  const std::string& message = t_.toolkit.messages.back();
  EXPECT_THAT(message, HasSubstr("published to '" + host_ + "'"));
  EXPECT_THAT(message, HasSubstr("'web'"));
  EXPECT_THAT(message, HasSubstr("'my page #1.html'"));
  EXPECT_EQ(ReadWholeFile(root_ + "/web/my page #1.html"), ReadWholeFile(page));
  EXPECT_EQ(ListFolder(root_ + "/web"),
            (std::vector<std::string>{".my page #1.html.sylvadex-manifest", "my page #1.html"}));

  // A remote name typed by the user wins until the output field changes.
  t_.Field("txtFTPOutputTo")->setText("index.html");
  EXPECT_TRUE(window.Put());
  EXPECT_EQ(ReadWholeFile(root_ + "/web/index.html"), ReadWholeFile(page));

  // The password goes nowhere: not into a message, not into the settings.
  window.Exit();
  for (const std::string& shown : t_.toolkit.messages) {
    EXPECT_THAT(shown, Not(HasSubstr(kPassword)));
  }
  EXPECT_THAT(ReadWholeFile(t_.SettingsFile()), Not(HasSubstr(kPassword)));
}

// The window holds a typed password: once it is used, no core dump may carry
// it.
TEST_F(PutTest, PublishingMakesTheProcessNotDumpable) {
  ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
  MainWindow& window = t_.Window();
  window.StartUp({});
  t_.folder.Write("Prog/page.html", "<HTML>page");
  t_.Field("txtOutFilename")->setText("page.html");
  FillPublishingFields();
  EXPECT_TRUE(window.Put());
  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
  window.Exit();
}

TEST_F(PutTest, FailuresAreShownAsMessages) {
  MainWindow& window = t_.Window();
  window.StartUp({});
  t_.folder.Write("Prog/page.html", "page");
  t_.Field("txtOutFilename")->setText("page.html");
  struct Case {
    std::string host;
    std::string remote_path;
    std::string out_filename;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", "web", "page.html", "No host given"},
      {host_, "web", "gone.html", "'gone.html': No such file or directory"},
      {host_, "web/missing", "page.html", "the remote folder 'web/missing' does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    FillPublishingFields();
    t_.Field("txtHost")->setText(QString::fromStdString(c.host));
    t_.Field("txtRemotePath")->setText(QString::fromStdString(c.remote_path));
    t_.Field("txtOutFilename")->setText(QString::fromStdString(c.out_filename));
    t_.toolkit.messages.clear();
    EXPECT_FALSE(window.Put());
    ASSERT_EQ(t_.toolkit.messages.size(), 1u);
    EXPECT_THAT(t_.toolkit.messages.back(), HasSubstr(c.message));
    EXPECT_EQ(ListFolder(root_ + "/web"), std::vector<std::string>{});
  }
}

// A remote file in the way that no publish of ours put there is replaced
// only when the user says so.
TEST_F(PutTest, FileInTheWayIsReplacedOnlyWhenTheUserSaysSo) {
  MainWindow& window = t_.Window();
  window.StartUp({});
  t_.folder.Write("Prog/page.html", "<p><a href=\"notes.txt\">notes</a></p>");
  t_.folder.Write("Prog/notes.txt", "our notes");
  t_.Field("txtOutFilename")->setText("page.html");
  FillPublishingFields();
  WriteFile(root_ + "/web/notes.txt", "someone else's notes");

  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "Yes" : "No");
    t_.toolkit.answer_yes = yes;
    t_.toolkit.questions.clear();
    t_.toolkit.messages.clear();
    EXPECT_EQ(window.Put(), yes);
    ASSERT_EQ(t_.toolkit.questions.size(), 1u);
    EXPECT_THAT(t_.toolkit.questions[0], HasSubstr("'notes.txt'"));
    EXPECT_THAT(t_.toolkit.questions[0], HasSubstr("Replace it?"));
    EXPECT_EQ(ReadWholeFile(root_ + "/web/notes.txt"), yes ? "our notes" : "someone else's notes");
  }
}

// While the site goes up, the progress window shows the files and bytes sent
// and the event loop keeps running; its Cancel ends the transfer and removes
// the unfinished upload.
TEST_F(PutTest, ProgressWindowShowsBytesAndCancels) {
  // A server that takes 1 MB a second, so the page cannot arrive before
  // Cancel is pressed.
  server_ = std::make_unique<FtpServer>(root_, kUser, kPassword, "", "",
                                        std::vector<std::string>{"--read-limit", "1000000"});
  ASSERT_GT(server_->port(), 0);
  host_ = "127.0.0.1:" + std::to_string(server_->port());
  MainWindow& window = t_.Window();
  window.StartUp({});
  std::string big(24 << 20, 'x');
  t_.folder.Write("Prog/page.html", big);
  t_.Field("txtOutFilename")->setText("page.html");
  FillPublishingFields();

  std::string seen_sent;
  int ticks_during_put = 0;
  QTimer watcher;
  watcher.setInterval(10);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    QWidget* progress = ProgressWindow();
    if (progress == nullptr) return;
    ++ticks_during_put;
    const QString sent = progress->findChild<QLabel*>("lblSent")->text();
    if (!seen_sent.empty() || !sent.startsWith("Sent ") || sent.contains("(0 of")) return;
    seen_sent = sent.toStdString();
    progress->findChild<QPushButton*>("cmdCancel")->click();
  });
  watcher.start();
  const bool published = window.Put();
  watcher.stop();

  EXPECT_FALSE(published);
  EXPECT_GT(ticks_during_put, 1) << "the event loop must run during the transfer";
  EXPECT_THAT(seen_sent,
              ::testing::MatchesRegex("Sent 0 of 1 files \\([0-9,]+ of 25,165,824 bytes\\)"));
  ASSERT_EQ(t_.toolkit.messages.size(), 1u);
  EXPECT_THAT(t_.toolkit.messages.back(), HasSubstr("'" + host_ + "' was cancelled"));
  // Only the list of published files, which already claims the page.
  EXPECT_EQ(ListFolder(root_ + "/web"), std::vector<std::string>{".page.html.sylvadex-manifest"});
  EXPECT_EQ(ProgressWindow(), nullptr);
}

// Without a typed password the keyring's is used; a typed one that worked is
// offered for keeping, and kept only when the user says so.
TEST_F(PutTest, PasswordComesFromTheKeyringAndATypedOneIsKeptOnRequest) {
  if (!PrivateKeyring::Available()) GTEST_SKIP() << "gnome-keyring-daemon is not installed";
  PrivateKeyring keyring;
  ASSERT_TRUE(keyring.started()) << keyring.error();
  PublishHost host;
  ASSERT_TRUE(ParsePublishHost(host_, &host).ok());
  MainWindow& window = t_.Window();
  window.StartUp({});
  t_.folder.Write("Prog/page.html", "page");
  t_.Field("txtOutFilename")->setText("page.html");
  FillPublishingFields();

  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    t_.toolkit.questions.clear();
    t_.toolkit.answer_yes = keep;
    ASSERT_TRUE(window.Put());
    ASSERT_EQ(t_.toolkit.questions.size(), 1u);
    EXPECT_THAT(t_.toolkit.questions[0], HasSubstr("Remember the password of 'ann'"));
    std::string kept;
    EXPECT_EQ(LookupPassword(ServerKey(host), kUser, &kept, nullptr),
              keep ? KeyringLookup::kFound : KeyringLookup::kNotFound);
    if (keep) {
      EXPECT_EQ(kept, kPassword);
    }
  }

  // The field left empty: the keyring's password logs in, no one is asked.
  t_.Field("txtPassword")->clear();
  t_.toolkit.questions.clear();
  t_.toolkit.messages.clear();
  EXPECT_TRUE(window.Put());
  EXPECT_THAT(t_.toolkit.password_prompts, ::testing::IsEmpty());
  EXPECT_THAT(t_.toolkit.questions, ::testing::IsEmpty());
  ASSERT_EQ(t_.toolkit.messages.size(), 1u);
  EXPECT_THAT(t_.toolkit.messages[0], HasSubstr("nothing had changed"));
  EXPECT_FALSE(keyring.PromptRequested());
}

// With no password typed, kept or in ~/.netrc, the user is asked for one;
// cancelling that question publishes nothing and shows nothing.
TEST_F(PutTest, WithoutAPasswordAnywhereTheUserIsAsked) {
  ScopedEnvironment home("HOME", t_.folder.MakeFolder("EmptyHome"));
  MainWindow& window = t_.Window();
  window.StartUp({});
  t_.folder.Write("Prog/page.html", "page");
  t_.Field("txtOutFilename")->setText("page.html");
  FillPublishingFields();
  t_.Field("txtPassword")->clear();

  t_.toolkit.typed_password.reset();
  EXPECT_FALSE(window.Put());
  ASSERT_EQ(t_.toolkit.password_prompts.size(), 1u);
  EXPECT_THAT(t_.toolkit.password_prompts[0], HasSubstr("'ann' on '" + host_ + "'"));
  EXPECT_THAT(t_.toolkit.messages, ::testing::IsEmpty());
  EXPECT_EQ(ListFolder(root_ + "/web"), std::vector<std::string>{});

  t_.toolkit.typed_password = kPassword;
  EXPECT_TRUE(window.Put());
  EXPECT_EQ(ReadWholeFile(root_ + "/web/page.html"), "page");
  // No keyring to keep it in: nothing is offered.
  EXPECT_THAT(t_.toolkit.questions, ::testing::IsEmpty());
}

// With the user name left empty the login is ~/.netrc's for the host, user
// name and password both, as sylvadex-cli takes it: nothing is asked.
TEST_F(PutTest, AnEmptyUserNameTakesTheLoginFromNetrc) {
  const std::string home_folder = t_.folder.MakeFolder("NetrcHome");
  ScopedEnvironment home("HOME", home_folder);
  WriteFile(home_folder + "/.netrc",
            "machine 127.0.0.1 login " + std::string(kUser) + " password \"" + kPassword + "\"\n");
  ::chmod((home_folder + "/.netrc").c_str(), 0600);
  MainWindow& window = t_.Window();
  window.StartUp({});
  t_.folder.Write("Prog/page.html", "page");
  t_.Field("txtOutFilename")->setText("page.html");
  FillPublishingFields();
  t_.Field("txtUsername")->clear();
  t_.Field("txtPassword")->clear();

  EXPECT_TRUE(window.Put()) << ::testing::PrintToString(t_.toolkit.messages);
  EXPECT_EQ(ReadWholeFile(root_ + "/web/page.html"), "page");
  EXPECT_THAT(t_.toolkit.password_prompts, ::testing::IsEmpty());
}

// "-AUTOPUT" publishes what "-AUTOGO" built, and never an old page when the
// build failed; "-AUTOEXIT" then reports the outcome in the exit status.
TEST_F(PutTest, AutoPutPublishesOnlyAfterASuccessfulAutoGo) {
  struct Case {
    const char* label;
    bool start_folder_exists;
    int exit_status;
  };
  const Case cases[] = {{"build succeeds", true, 0}, {"build fails", false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WindowTest t;
    const std::string start = t.folder.MakeFolder("Tree");
    t.folder.Write("Tree/a.txt", "a");
    const std::string tree = c.start_folder_exists ? start : start + "/missing";
    t.folder.Write("Prog/SYLDEX.DAT",
                   "InputPath = " + tree + "\r\nOutputFile = out.html\r\nTitle = T\r\n");
    t.folder.Write("Prog/out.html", "old page");
    const std::string web = t.folder.MakeFolder("Root");
    FtpServer server(web, kUser, kPassword);
    ASSERT_GT(server.port(), 0);
    MainWindow& window = t.Window();
    t.Field("txtHost")->setText(
        QString::fromStdString("127.0.0.1:" + std::to_string(server.port())));
    t.Field("txtUsername")->setText(kUser);
    t.Field("txtPassword")->setText(kPassword);

    window.StartUp({"-autogo", "-autoput", "-autoexit"});

    ASSERT_TRUE(window.exit_status().has_value());
    EXPECT_EQ(*window.exit_status(), c.exit_status);
    if (c.start_folder_exists) {
      EXPECT_EQ(ReadWholeFile(web + "/out.html"), ReadWholeFile(t.program_folder + "/out.html"));
      EXPECT_THAT(ReadWholeFile(web + "/out.html"), HasSubstr("a.txt"));
      EXPECT_THAT(t.unattended_output.str(), HasSubstr("\nsylvadex: The page was published to"));
    } else {
      EXPECT_EQ(ListFolder(web), std::vector<std::string>{}) << "the old page stays home";
      EXPECT_THAT(t.unattended_output.str(), Not(HasSubstr("published")));
    }
    // Unattended: no box waits for OK.
    EXPECT_EQ(t.toolkit.messages, std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace sylvadex::testing
