#include "ui/status_window.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>

#include "ui/window_geometry.h"

namespace sylvadex {

constexpr TwipsRect kStatusPlace{4095, 3720, 3915, 615};

StatusWindow::StatusWindow()
    : QFrame(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
  setObjectName(QStringLiteral("frmStatus"));
  setWindowTitle(QStringLiteral("Sylvadex"));
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);

  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  colours.setColor(QPalette::WindowText, Qt::black);
  setPalette(colours);
  setAutoFillBackground(true);

  message_ = new QLabel(QStringLiteral("Building Web Page..."), this);
  message_->setObjectName(QStringLiteral("lblStatus"));
  QFont font(QStringLiteral("Times New Roman"));
  font.setPointSizeF(20.25);
  font.setBold(true);
  message_->setFont(font);
  message_->setAlignment(Qt::AlignCenter);
  message_->setAttribute(Qt::WA_TranslucentBackground);

  const TwipsScale scale;
  const QRect place = scale.Rect(kStatusPlace);
  setFixedSize(place.size());
  move(place.topLeft());
  message_->setGeometry(contentsRect());
}

}  // namespace sylvadex
