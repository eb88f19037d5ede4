#include "ui/window_geometry.h"

#include <cmath>

#include <QGuiApplication>
#include <QScreen>

namespace sylvadex {

TwipsScale::TwipsScale(const QScreen* screen) {
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    dpi_x_ = screen->logicalDotsPerInchX();
    dpi_y_ = screen->logicalDotsPerInchY();
  }
}

int TwipsScale::X(int twips) const {
  return static_cast<int>(std::lround(twips * dpi_x_ / kTwipsPerInch));
}

int TwipsScale::Y(int twips) const {
  return static_cast<int>(std::lround(twips * dpi_y_ / kTwipsPerInch));
}

QRect TwipsScale::Rect(const TwipsRect& place) const {
  return QRect(X(place.left), Y(place.top), X(place.width), Y(place.height));
}

QSize TwipsScale::Size(int width_twips, int height_twips) const {
  return QSize(X(width_twips), Y(height_twips));
}

QPoint CenterFormPosition(const QRect& screen, const QSize& window) {
  const double top = screen.height() * 0.85 / 2 - window.height() / 2.0;
  const double left = screen.width() / 2.0 - window.width() / 2.0;
  return QPoint(screen.left() + static_cast<int>(std::lround(left)),
                screen.top() + static_cast<int>(std::lround(top)));
}

}  // namespace sylvadex
