#include "ui/status_window.h"

#include <string>

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include "ui/window_geometry.h"
#include "window/controls.h"

namespace sylvadex {
namespace {

constexpr int kTicksPerSecond = 10;

}  // namespace

StatusWindow::StatusWindow()
    : QFrame(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("frmStatus"));
  setWindowTitle(QString::fromLatin1(kMessageCaption));
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  // While the build runs, the rest of the program takes no input.
  setWindowModality(Qt::ApplicationModal);

  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  colours.setColor(QPalette::WindowText, Qt::black);
  colours.setColor(QPalette::Button, QColor(0xC0, 0xC0, 0xC0));
  setPalette(colours);
  setAutoFillBackground(true);

  const TwipsScale scale;
  message_ = new QLabel(QString::fromLatin1(kStatusMessage), this);
  message_->setObjectName(QStringLiteral("lblStatus"));
  QFont font(QStringLiteral("Times New Roman"));
  font.setPointSizeF(20.25);
  font.setBold(true);
  message_->setFont(font);
  message_->setAlignment(Qt::AlignCenter);
  message_->setAttribute(Qt::WA_TranslucentBackground);
  message_->setGeometry(scale.Rect(kStatusMessagePlace));

  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("lblCount"));
  count_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  count_->setWordWrap(true);  // large counts take a second line
  QFont count_font = count_->font();
  count_font.setPointSizeF(8.25);
  count_->setFont(count_font);
  count_->setGeometry(scale.Rect(kStatusCountPlace));

  cancel_button_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_button_->setObjectName(QStringLiteral("cmdCancel"));
  cancel_button_->setAutoDefault(false);
  cancel_button_->setGeometry(scale.Rect(kStatusCancelPlace));
  connect(cancel_button_, &QPushButton::clicked, this, [this] {
    state_.Cancel();
    cancel_button_->setEnabled(false);
    ShowCount();
  });

  const QRect place = scale.Rect(kStatusPlace);
  setFixedSize(place.size());
  move(place.topLeft());

  ticker_.setInterval(1000 / kTicksPerSecond);
  connect(&ticker_, &QTimer::timeout, this, &StatusWindow::ShowCount);
}

void StatusWindow::Start(bool thumbnails, bool check_links) {
  state_.Start(thumbnails, check_links);
  cancel_button_->setEnabled(true);
  ShowCount();
  ticker_.start();
}

void StatusWindow::Stop() { ticker_.stop(); }

void StatusWindow::ShowCount() { count_->setText(QString::fromStdString(state_.Text())); }

}  // namespace sylvadex
