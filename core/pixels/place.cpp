// The integer arithmetic of laying a picture on a panel: the crop, the size
// it is resized to and the margins, for contain, cover and stretch.
#include "core/pixels/place.h"

#include <algorithm>
#include <cmath>

#include "core/pixels/panel.h"

namespace graypak {

namespace {

// Whether the EXIF orientation turns the picture a quarter: 5 to 8 do.
bool quarter_turn(int orientation) { return orientation >= 5 && orientation <= 8; }

int rounded(double v, int most) { return std::clamp(static_cast<int>(std::lround(v)), 1, most); }

}  // namespace

// A centred crop looks the same whichever way the picture is turned or
// mirrored, so the crop and the size are worked out as the picture will
// stand and only swapped back for a quarter turn. `cover` crops before it
// resizes: the part shown is never enlarged beyond the panel, however long
// and thin the picture. Every size is at least one pixel, so a picture of
// 1 x 1000 still shows a column.
Layout place(int picture_width, int picture_height, int orientation, const Placement& p) {
  const bool swap = quarter_turn(orientation) != (p.rotate == 90 || p.rotate == 270);
  const int w = swap ? picture_height : picture_width;
  const int h = swap ? picture_width : picture_height;
  PanelSize panel{p.width, p.height};
  if (panel.width == 0 || panel.height == 0) {
    panel = default_panel_size(w, h);
  }
  const double sx = static_cast<double>(panel.width) / w;
  const double sy = static_cast<double>(panel.height) / h;
  int cw = w;
  int ch = h;
  int tw = panel.width;
  int th = panel.height;
  if (p.fit == Fit::contain) {
    const double s = std::min(sx, sy);
    tw = rounded(w * s, panel.width);
    th = rounded(h * s, panel.height);
  } else if (p.fit == Fit::cover) {
    const double s = std::max(sx, sy);
    cw = rounded(panel.width / s, w);
    ch = rounded(panel.height / s, h);
  }
  Layout l;
  l.crop_width = swap ? ch : cw;
  l.crop_height = swap ? cw : ch;
  l.crop_x = (picture_width - l.crop_width) / 2;
  l.crop_y = (picture_height - l.crop_height) / 2;
  l.width = swap ? th : tw;
  l.height = swap ? tw : th;
  l.x = (panel.width - tw) / 2;
  l.y = (panel.height - th) / 2;
  l.panel_width = panel.width;
  l.panel_height = panel.height;
  return l;
}

}  // namespace graypak
