// frmPutProgress, the window Put (window/put_command.cc) runs behind.

#include <string>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/main_window.h"
#include "ui/window_thread.h"
#include "window/controls.h"
#include "window/progress_text.h"

namespace sylvadex {
namespace {

// frmPutProgress: the small window shown while Put sends the site, with the
// files and bytes sent so far and a Cancel button. It has no close box; Cancel is the
// way out. Modal, so no other command starts meanwhile, while the main
// window keeps painting.
class PutProgressWindow final : public QWidget {
 public:
  explicit PutProgressWindow(const std::string& host)
      : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("frmPutProgress");
    setWindowTitle(QString::fromLatin1(kMessageCaption));
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    auto* where = new QLabel(QString::fromStdString(PublishingToText(host)), this);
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

  // The counts so far; "Cancelling..." stays once Cancel is pressed.
  void ShowSent(PutProgressState& state) {
    if (cancelling_) return;
    sent_->setText(QString::fromStdString(state.Text()));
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

// Runs the publish job off the window thread behind frmPutProgress.
Status MainWindow::RunWithPutProgress(const std::string& host, PutProgressState& put,
                                      const std::function<Status()>& work,
                                      const std::string& failure_prefix) {
  PutProgressWindow progress(host);
  connect(progress.cancel_button(), &QPushButton::clicked, &progress, [&] {
    put.Cancel();
    progress.ShowCancelling();
  });
  QTimer ticker;
  ticker.setInterval(100);
  connect(&ticker, &QTimer::timeout, &progress, [&] { progress.ShowSent(put); });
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

  const Status result = sylvadex::RunOffWindowThread(work, QEventLoop::AllEvents, failure_prefix);
  ticker.stop();
  progress.hide();
  return result;
}

}  // namespace sylvadex
