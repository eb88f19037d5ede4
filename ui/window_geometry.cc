#include "ui/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>

namespace sylvadex {

TwipsScale::TwipsScale(const QScreen* screen) {
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    pixels_ = TwipsToPixels(screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY());
  }
}

QRect TwipsScale::Rect(const TwipsRect& place) const {
  const PixelRect pixels = pixels_.Rect(place);
  return QRect(pixels.left, pixels.top, pixels.width, pixels.height);
}

QSize TwipsScale::Size(int width_twips, int height_twips) const {
  return QSize(X(width_twips), Y(height_twips));
}

QPoint CenterFormPosition(const QRect& screen, const QSize& window) {
  const PixelPoint point =
      CenterFormPoint(PixelRect{screen.left(), screen.top(), screen.width(), screen.height()},
                      window.width(), window.height());
  return QPoint(point.x, point.y);
}

}  // namespace sylvadex
