// The integer arithmetic of laying a picture on a panel: the crop, the size
// it is resized to and the margins, for contain, cover and stretch, with
// the gravity of a crop, whole-factor enlarging for nearest and no
// enlarging at all; and the turn of a pixel from its EXIF orientation and
// the rotation.
#include "core/pixels/place.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/pixels/panel.h"

namespace graypak {

namespace {

// Whether the EXIF orientation turns the picture a quarter: 5 to 8 do.
bool quarter_turn(int orientation) { return orientation >= 5 && orientation <= 8; }

int rounded(double v, int most) { return std::clamp(static_cast<int>(std::lround(v)), 1, most); }

// A resized picture larger than this many panels is not searched for its
// busiest part; it is cropped about its centre instead.
constexpr int64_t kMostAttentionPanels = 16;

// The scale a fit would use, held to what the placement allows: at most 1
// without enlarging, and a whole number when nearest enlarges.
double allowed_scale(double s, const Placement& p) {
  if (!p.enlarge) {
    s = std::min(s, 1.0);
  }
  if (p.resize == Resize::nearest && s > 1) {
    s = std::floor(s);
  }
  return s;
}

// The side of the picture as stored that is seen on `side` once turned.
Gravity stored_side(Gravity side, int orientation, int rotate) {
  constexpr Gravity kSides[] = {Gravity::top, Gravity::bottom, Gravity::left, Gravity::right};
  for (const Gravity stored : kSides) {
    if (turned_side(stored, orientation, rotate) == side) {
      return stored;
    }
  }
  return Gravity::centre;
}

}  // namespace

Gravity turned_side(Gravity side, int orientation, int rotate) {
  // The middle pixels of the sides of a 3 x 3 picture, turned, tell which
  // side goes where.
  constexpr Gravity kSides[] = {Gravity::top, Gravity::bottom, Gravity::left, Gravity::right};
  constexpr Point kMiddles[] = {{1, 0}, {1, 2}, {0, 1}, {2, 1}};
  for (int i = 0; i < 4; ++i) {
    if (kSides[i] == side) {
      const Point q = turned(kMiddles[i], 3, 3, orientation, rotate);
      return q.y == 0   ? Gravity::top
             : q.y == 2 ? Gravity::bottom
             : q.x == 0 ? Gravity::left
                        : Gravity::right;
    }
  }
  return side;
}

Placement ram_placement(const Placement& seen, int ram_width, int ram_height, int turn) {
  Placement p = seen;
  p.width = ram_width;
  p.height = ram_height;
  p.rotate = (seen.rotate + turn) % 360;
  p.gravity = turned_side(seen.gravity, 1, turn);
  return p;
}

bool turns_quarter(int orientation, int rotate) {
  return quarter_turn(orientation) != (rotate == 90 || rotate == 270);
}

Point turned(Point p, int width, int height, int orientation, int rotate) {
  const int x = p.x;
  const int y = p.y;
  Point q = p;
  switch (orientation) {
    case 2:
      q = {width - 1 - x, y};
      break;
    case 3:
      q = {width - 1 - x, height - 1 - y};
      break;
    case 4:
      q = {x, height - 1 - y};
      break;
    case 5:
      q = {y, x};
      break;
    case 6:
      q = {height - 1 - y, x};
      break;
    case 7:
      q = {height - 1 - y, width - 1 - x};
      break;
    case 8:
      q = {y, width - 1 - x};
      break;
    default:
      break;
  }
  const int w = quarter_turn(orientation) ? height : width;
  const int h = quarter_turn(orientation) ? width : height;
  switch (rotate) {
    case 90:
      return {h - 1 - q.y, q.x};
    case 180:
      return {w - 1 - q.x, h - 1 - q.y};
    case 270:
      return {q.y, w - 1 - q.x};
    default:
      return q;
  }
}

// A crop looks the same whichever way the picture is turned or mirrored, so
// the crop and the size are worked out as the picture will stand and only
// swapped back for a quarter turn; only a gravity other than the centre
// needs to know which stored side is seen where. `cover` crops before it
// resizes: the part shown is never enlarged beyond the panel, however long
// and thin the picture. Every size is at least one pixel, so a picture of
// 1 x 1000 still shows a column.
//
// Nearest enlarges by whole factors so that every pixel becomes k x k: for
// cover that means the whole pixels that fit, up to k - 1 rows or columns
// of margin short of the panel. Stretch enlarges each side on its own, by
// a whole factor with nearest; without enlarging, each side that would grow
// keeps its size.
Layout place(int picture_width, int picture_height, int orientation, const Placement& p) {
  const bool swap = turns_quarter(orientation, p.rotate);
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
  bool attention = false;
  if (p.fit == Fit::contain) {
    const double s = allowed_scale(std::min(sx, sy), p);
    tw = rounded(w * s, panel.width);
    th = rounded(h * s, panel.height);
  } else if (p.fit == Fit::cover) {
    const double fill = std::max(sx, sy);
    const double s = allowed_scale(fill, p);
    if (s == fill) {
      cw = rounded(panel.width / s, w);
      ch = rounded(panel.height / s, h);
    } else {
      // A whole scale: the whole pixels that fit.
      cw = std::clamp(static_cast<int>(panel.width / s), 1, w);
      ch = std::clamp(static_cast<int>(panel.height / s), 1, h);
      tw = std::min(static_cast<int>(cw * s), panel.width);
      th = std::min(static_cast<int>(ch * s), panel.height);
    }
    if (p.gravity == Gravity::attention && (cw < w || ch < h)) {
      const int aw = s == fill && sx >= sy ? panel.width : rounded(w * s, 1 << 30);
      const int ah = s == fill && sy >= sx ? panel.height : rounded(h * s, 1 << 30);
      if (int64_t{aw} * ah <= kMostAttentionPanels * panel.width * panel.height) {
        cw = w;
        ch = h;
        tw = aw;
        th = ah;
        attention = true;
      }
    }
  } else {
    // A whole scale, or 1, when the placement holds it back.
    if (const double s = allowed_scale(sx, p); s != sx) {
      tw = static_cast<int>(w * s);
    }
    if (const double s = allowed_scale(sy, p); s != sy) {
      th = static_cast<int>(h * s);
    }
  }
  Layout l;
  l.crop_width = swap ? ch : cw;
  l.crop_height = swap ? cw : ch;
  l.crop_x = (picture_width - l.crop_width) / 2;
  l.crop_y = (picture_height - l.crop_height) / 2;
  if (p.fit == Fit::cover && !attention && p.gravity != Gravity::centre) {
    switch (stored_side(p.gravity, orientation, p.rotate)) {
      case Gravity::top:
        l.crop_y = 0;
        break;
      case Gravity::bottom:
        l.crop_y = picture_height - l.crop_height;
        break;
      case Gravity::left:
        l.crop_x = 0;
        break;
      case Gravity::right:
        l.crop_x = picture_width - l.crop_width;
        break;
      default:
        break;
    }
  }
  l.width = swap ? th : tw;
  l.height = swap ? tw : th;
  l.x = (panel.width - tw) / 2;
  l.y = (panel.height - th) / 2;
  l.panel_width = panel.width;
  l.panel_height = panel.height;
  l.attention = attention;
  return l;
}

}  // namespace graypak
