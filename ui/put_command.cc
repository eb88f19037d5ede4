// The Put command (cmdPut) and the "-AUTOPUT" switch.

#include <atomic>
#include <mutex>
#include <cstdint>
#include <string>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "jobs/password.h"
#include "jobs/publish_site.h"
#include "jobs/trust.h"
#include "os/host.h"
#include "publish/keyring.h"
#include "publish/publisher.h"
#include "publish/site_publisher.h"
#include "ui/field_text.h"
#include "ui/main_window.h"
#include "ui/window_thread.h"

namespace sylvadex {
namespace {

// 1234567 as "1,234,567".
QString GroupDigits(std::uint64_t number) {
  std::string digits = std::to_string(number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return QString::fromStdString(digits);
}

// frmPutProgress: the small window shown while Put sends the site, with the
// files and bytes sent so far and a Cancel button. It has no close box; Cancel is the
// way out. Modal, so no other command starts meanwhile, while the main
// window keeps painting.
class PutProgressWindow final : public QWidget {
 public:
  explicit PutProgressWindow(const std::string& host)
      : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("frmPutProgress");
    setWindowTitle("Sylvadex");
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    auto* where = new QLabel(QString::fromStdString("Publishing to " + host + "..."), this);
    where->setObjectName("lblHost");
    sent_ = new QLabel("Connecting...", this);
    sent_->setObjectName("lblSent");
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("cmdCancel");
    layout->addWidget(where);
    layout->addWidget(sent_);
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    setMinimumWidth(320);
  }

  QPushButton* cancel_button() const { return cancel_; }

  void ShowSent(const TransferCounts& progress) {
    if (cancelling_ || progress.files_total == 0) return;
    sent_->setText(QString("Sent %1 of %2 files (%3 of %4 bytes)")
                       .arg(GroupDigits(progress.files_done), GroupDigits(progress.files_total),
                            GroupDigits(progress.bytes_done), GroupDigits(progress.bytes_total)));
  }

  void ShowCancelling() {
    cancelling_ = true;
    sent_->setText("Cancelling...");
    cancel_->setEnabled(false);
  }

 private:
  QLabel* sent_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool cancelling_ = false;
};

// The window's question for a password; cancelled, it says nothing more.
class WindowPasswordAsker final : public PasswordAsker {
 public:
  explicit WindowPasswordAsker(MessageBoxes& messages) : messages_(messages) {}
  Status AskPassword(const PublishTarget& target, std::string* password) override {
    if (!messages_.AskPassword("Password for '" + target.user + "' on '" + target.host + "':",
                               password)) {
      return Status::Cancelled("No password was given.");
    }
    return Status::Ok();
  }

 private:
  MessageBoxes& messages_;
};

// The publish's progress for frmPutProgress, picked up by its ticker, and
// its Cancel button.
class PutProgress final : public JobProgress {
 public:
  const std::atomic<bool>* cancel() const override { return &cancel_; }
  void Sent(const TransferCounts& so_far) override {
    std::lock_guard<std::mutex> hold(lock_);
    latest_ = so_far;
  }
  TransferCounts latest() {
    std::lock_guard<std::mutex> hold(lock_);
    return latest_;
  }
  void Cancel() { cancel_ = true; }

 private:
  std::mutex lock_;
  TransferCounts latest_;
  std::atomic<bool> cancel_{false};
};

}  // namespace

// Publishes the site of the page named in txtOutFilename (relative names are
// taken from the current directory, the work folder, as Build writes
// them) to the server in txtHost, into txtRemotePath, the page under the name
// in txtFTPOutputTo (see PublishSite). The transfer runs on its own thread;
// this one keeps the windows alive in an event loop until it ends. The
// outcome is shown as a message.
//
// The password is found in the order both front ends share (FindPassword):
// the one typed in txtPassword; else the one the keyring holds for this user
// on this server; else ~/.netrc's login for the host; else the user is asked
// for it. Unattended, no one is asked: the message says where the password
// was looked for.
bool MainWindow::Put() {
  // A password is about to be in memory (the one typed in txtPassword may
  // already be): no core dump may carry it. The copies made here are wiped
  // when Put ends.
  KeepSecretsOutOfCoreDumps();
  PublishTarget target;
  const WipedOnExit wipe_password(target.password);
  target.host = FieldBytes(txt_host_);
  target.user = FieldBytes(txt_username_);
  target.password = FieldBytes(txt_password_);
  target.remote_path = FieldBytes(txt_remote_path_, FieldKind::kFileName);
  target.remote_name = FieldBytes(txt_ftp_output_to_, FieldKind::kFileName);
  target.local_file = ExpandPath(FieldBytes(txt_out_filename_, FieldKind::kFileName));

  // A field that cannot work is reported at once, without the progress window.
  if (Status checked = CheckPublishFields(target); !checked.ok()) {
    messages_->Show(checked.message());
    return false;
  }
  // So is a certificate list that cannot be read (CaFile in the options
  // file, else the environment's, as the command line takes them).
  {
    PublishHost host;
    ParsePublishHost(target.host, &host);
    const CaFileChoice ca =
        ChooseCaFile("", ca_file_, host.protocol == PublishProtocol::kFtps, ProcessEnvironment);
    if (Status usable = CheckCaFile(services_.file_system, ca); !usable.ok()) {
      messages_->Show(usable.message());
      return false;
    }
    target.ca_file = ca.path;
  }
  const bool unattended = messages_ == &services_.unattended_messages;

  SystemPasswordStores stores;
  WindowPasswordAsker asker(*messages_);
  PasswordFound found;
  if (Status password = FindPassword("", stores, unattended ? nullptr : &asker, target, found);
      !password.ok()) {
    // A question the user cancelled needs no message.
    if (!password.cancelled()) messages_->Show(password.message());
    return false;
  }
  if (NoPasswordForUser(target, found)) {
    messages_->Show(NoPasswordMessage(target, found, "none was typed"));
    return false;
  }

  SitePublishReport report;
  SitePublishOptions options;
  Status result = Status::Ok();
  for (;;) {
    result = PublishWithProgress(target, options, report);
    // A file in the way that is not ours is replaced only when the user says so.
    if (result.kind() != StatusKind::kInTheWay || options.overwrite || unattended ||
        !messages_->Ask(result.message() + "\r\rReplace it?")) {
      break;
    }
    options.overwrite = true;
  }
  if (!result.ok()) {
    if (result.kind() != StatusKind::kInTheWay || unattended) messages_->Show(result.message());
    return false;
  }
  messages_->Show(SitePublishedMessage(target, report));
  if (!unattended && ShouldOfferToKeep(stores, target, found) &&
      messages_->Ask("Remember the password of '" + target.user + "' on '" + target.host +
                     "' in the keyring? Scheduled publishing (-AUTOPUT) can then log in "
                     "without it being typed.")) {
    if (Status kept = StorePassword(found.server, target.user, target.password); !kept.ok()) {
      messages_->Show(kept.message());
    }
  }
  return true;
}

// Runs the publish job off the window thread behind frmPutProgress.
Status MainWindow::PublishWithProgress(const PublishTarget& target,
                                       const SitePublishOptions& options,
                                       SitePublishReport& report) {
  PutProgress put;
  PutProgressWindow progress(target.host);
  connect(progress.cancel_button(), &QPushButton::clicked, &progress, [&] {
    put.Cancel();
    progress.ShowCancelling();
  });
  QTimer ticker;
  ticker.setInterval(100);
  connect(&ticker, &QTimer::timeout, &progress, [&] { progress.ShowSent(put.latest()); });
  // Over the middle of the main window, or of the screen while that is
  // hidden (a Put run by the switches at start-up).
  progress.adjustSize();
  QRect over = frameGeometry();
  if (!isVisible()) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      over = screen->availableGeometry();
  }
  progress.move(over.center() - QPoint(progress.width() / 2, progress.height() / 2));
  progress.show();
  ticker.start();

  const Status result = RunOffWindowThread(
      [&] { return PutSite(services_.file_system, target, options, put, report); },
      QEventLoop::AllEvents, "Could not publish to '" + target.host + "': ");
  ticker.stop();
  progress.hide();
  return result;
}

// "-AUTOPUT" at start-up. When "-AUTOGO" ran first and its build failed, the
// old page on disk is not published.
bool MainWindow::AutoPut() {
  if (startup_build_failed_) return false;
  return Put();
}

}  // namespace sylvadex
