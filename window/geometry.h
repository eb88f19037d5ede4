#pragma once

namespace sylvadex {

// Placement values are kept in twips, 1440 to the inch, and turned into
// pixels with the screen's logical resolution (96 dots to the inch at 100%,
// 144 at 150%). Both windows place their controls from these numbers.
inline constexpr int kTwipsPerInch = 1440;

struct TwipsRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct PixelPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PixelPoint&) const = default;
};

struct PixelRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// Twips to pixels at a given logical resolution, rounded to the nearest pixel.
class TwipsToPixels {
 public:
  TwipsToPixels(double dpi_x, double dpi_y) : dpi_x_(dpi_x), dpi_y_(dpi_y) {}

  int X(int twips) const;
  int Y(int twips) const;
  PixelRect Rect(const TwipsRect& place) const;

 private:
  double dpi_x_ = 96;
  double dpi_y_ = 96;
};

// Where CenterForm puts a window of outer size `window_width` by
// `window_height` on `screen`: centred across, and centred on 0.85 of the
// screen's height, so a little above the middle. No clamping: a window
// taller than that gets a negative top.
PixelPoint CenterFormPoint(const PixelRect& screen, int window_width, int window_height);

}  // namespace sylvadex
