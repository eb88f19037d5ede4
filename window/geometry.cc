#include "window/geometry.h"

#include <cmath>

namespace sylvadex {

int TwipsToPixels::X(int twips) const {
  return static_cast<int>(std::lround(twips * dpi_x_ / kTwipsPerInch));
}

int TwipsToPixels::Y(int twips) const {
  return static_cast<int>(std::lround(twips * dpi_y_ / kTwipsPerInch));
}

PixelRect TwipsToPixels::Rect(const TwipsRect& place) const {
  return PixelRect{X(place.left), Y(place.top), X(place.width), Y(place.height)};
}

PixelPoint CenterFormPoint(const PixelRect& screen, int window_width, int window_height) {
  const double top = screen.height * 0.85 / 2 - window_height / 2.0;
  const double left = screen.width / 2.0 - window_width / 2.0;
  return PixelPoint{screen.left + static_cast<int>(std::lround(left)),
                    screen.top + static_cast<int>(std::lround(top))};
}

}  // namespace sylvadex
