#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include "window/geometry.h"

class QScreen;

namespace sylvadex {

// window/geometry.h's twips in Qt's terms: converts with the logical
// resolution of `screen` (the primary screen when null).
class TwipsScale {
 public:
  explicit TwipsScale(const QScreen* screen = nullptr);
  TwipsScale(double dpi_x, double dpi_y) : pixels_(dpi_x, dpi_y) {}

  int X(int twips) const { return pixels_.X(twips); }
  int Y(int twips) const { return pixels_.Y(twips); }
  QRect Rect(const TwipsRect& place) const;
  QSize Size(int width_twips, int height_twips) const;

 private:
  TwipsToPixels pixels_{96, 96};
};

// CenterFormPoint (window/geometry.h) in Qt's terms.
QPoint CenterFormPosition(const QRect& screen, const QSize& window);

}  // namespace sylvadex
