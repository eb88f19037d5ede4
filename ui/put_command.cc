// The Put command (cmdPut) and the "-AUTOPUT" switch.

#include <atomic>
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

#include "platform/host.h"
#include "platform/publisher.h"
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

// frmPutProgress: the small window shown while Put sends the page, with the
// bytes sent so far and a Cancel button. It has no close box; Cancel is the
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

  void ShowSent(std::uint64_t sent, std::uint64_t total) {
    if (cancelling_) return;
    sent_->setText(QString("Sent %1 of %2 bytes").arg(GroupDigits(sent), GroupDigits(total)));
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

}  // namespace

// Publishes the page named in txtOutFilename (relative names are taken from
// the current directory, the program folder, as Build writes them) to the
// server in txtHost, into txtRemotePath under the name in txtFTPOutputTo. The
// transfer runs on its own thread; this one keeps the windows alive in an
// event loop until it ends. The outcome is shown as a message.
bool MainWindow::Put() {
  PublishTarget target;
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

  std::atomic<std::uint64_t> sent{0};
  std::atomic<std::uint64_t> total{0};
  std::atomic<bool> cancel{false};

  PutProgressWindow progress(target.host);
  connect(progress.cancel_button(), &QPushButton::clicked, &progress, [&] {
    cancel = true;
    progress.ShowCancelling();
  });
  QTimer ticker;
  ticker.setInterval(100);
  connect(&ticker, &QTimer::timeout, &progress, [&] { progress.ShowSent(sent, total); });
  // Over the middle of the main window, or of the screen while that is
  // hidden (a Put run by the switches at start-up).
  progress.adjustSize();
  QRect over = frameGeometry();
  if (!isVisible()) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) over = screen->availableGeometry();
  }
  progress.move(over.center() - QPoint(progress.width() / 2, progress.height() / 2));
  progress.show();
  ticker.start();

  const Status result = RunOffWindowThread(
      [&] {
        return Publish(target, [&](std::uint64_t sent_now, std::uint64_t size) {
          sent = sent_now;
          total = size;
          return cancel ? PublishProgressAction::kCancel : PublishProgressAction::kContinue;
        });
      },
      QEventLoop::AllEvents, "Could not publish to '" + target.host + "': ");
  ticker.stop();
  progress.hide();

  messages_->Show(result.ok() ? PublishedMessage(target) : result.message());
  return result.ok();
}

// "-AUTOPUT" at start-up. When "-AUTOGO" ran first and its build failed, the
// old page on disk is not published.
bool MainWindow::AutoPut() {
  if (startup_build_failed_) return false;
  return Put();
}

}  // namespace sylvadex
