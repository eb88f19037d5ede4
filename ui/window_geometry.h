#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;

namespace sylvadex {

// Placement values are kept in twips, 1440 to the inch, and turned into
// pixels with the screen's logical resolution.
inline constexpr int kTwipsPerInch = 1440;

struct TwipsRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// Converts with the logical resolution of `screen` (the primary screen when null).
class TwipsScale {
 public:
  explicit TwipsScale(const QScreen* screen = nullptr);
  TwipsScale(double dpi_x, double dpi_y) : dpi_x_(dpi_x), dpi_y_(dpi_y) {}

  int X(int twips) const;
  int Y(int twips) const;
  QRect Rect(const TwipsRect& place) const;
  QSize Size(int width_twips, int height_twips) const;

 private:
  double dpi_x_ = 96;
  double dpi_y_ = 96;
};

// Where CenterForm puts a window of outer size `window` on `screen`: centred
// across, and centred on 0.85 of the screen's height, so a little above the
// middle. No clamping: a window taller than that gets a negative top.
QPoint CenterFormPosition(const QRect& screen, const QSize& window);

}  // namespace sylvadex
