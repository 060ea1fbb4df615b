// Gravity attention: which panel-sized window of a picture resized to cover
// the panel holds the most to look at.
//
// How it decides. Every pixel gets an interest: the edge energy of its gray
// (a Sobel gradient, |gx| + |gy|), plus a little for colourfulness (the
// spread of its red, green and blue), plus a bonus when its colour is
// skin-like, large when skin is rare in the picture and none when a third
// of it is; a transparent pixel has no colour and no skin. The interest is
// summed along the side that overflows the panel, and every position of the
// window along it scores the interest inside it, less a mild pull to the
// centre (a tenth at the far ends), so that a picture about evenly busy
// stays centred. The best score is the window shown.
//
// Measured on portraits and photos: faces are what a person looks for
// first, and edges alone lose them to a busier shirt or background, so skin
// weighs most. The skin test is two common rules at once (one on red,
// green and blue, one on the YCbCr chroma): either alone also takes an
// orange fabric or a warm wall, both together keep mostly faces and hands,
// and wood and fur, which is why skin counts only while it is rare: a face
// in a scene stands out, a table or a cat filling the frame does not.
// Colourfulness counts little: a bright garment is colourful all over
// without being what the picture is of.
//
// The picture is the resampler's result, at most 16 panels (place() crops
// about the centre beyond that), so the whole choice is one pass over it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "core/pixels/resample.h"

namespace graypak {

namespace {

constexpr double kCentrePull = 0.1;
// The bonus of a skin pixel in a picture with no other skin, against edges of
// mostly 10 to 40 a pixel; it fades as more of the picture is skin-like, to
// nothing from a third.
constexpr int kSkinBonus = 400;

// Skin-like colour, sRGB code values: reddish, neither too dark nor gray
// (the rule on red, green and blue), with blue and red chroma in the box
// skin falls in (Cb 77..127, Cr 133..173, scaled by 1000 here).
bool skin_like(int r, int g, int b) {
  const int most = std::max({r, g, b});
  const int least = std::min({r, g, b});
  if (!(r > 95 && g > 40 && b > 20 && most - least > 15 && r - g > 15 && r > b)) {
    return false;
  }
  const int cb = 128000 - 168736 * r / 1000 - 331264 * g / 1000 + 500 * b;
  const int cr = 128000 + 500 * r - 418688 * g / 1000 - 81312 * b / 1000;
  return cb >= 77000 && cb <= 127000 && cr >= 133000 && cr <= 173000;
}

// The interest of every pixel, as described above.
std::vector<int> interest(const Picture& p) {
  const auto w = static_cast<std::size_t>(p.width);
  const auto h = static_cast<std::size_t>(p.height);
  std::vector<int> gray(w * h);
  std::vector<uint8_t> skin(w * h);
  std::size_t skin_pixels = 0;
  for (std::size_t i = 0; i < gray.size(); ++i) {
    const uint8_t* q = &p.rgba[4 * i];
    gray[i] = (77 * q[0] + 150 * q[1] + 29 * q[2]) * q[3] / (256 * 255);
    skin[i] = q[3] >= 128 && skin_like(q[0], q[1], q[2]) ? 1 : 0;
    skin_pixels += skin[i];
  }
  const double share = static_cast<double>(skin_pixels) / static_cast<double>(gray.size());
  const int bonus = static_cast<int>(kSkinBonus * std::max(0.0, 1 - 3 * share));
  std::vector<int> score(w * h, 0);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = y * w + x;
      const uint8_t* q = &p.rgba[4 * i];
      int edge = 0;
      if (x > 0 && y > 0 && x + 1 < w && y + 1 < h) {
        const int* up = &gray[i - w];
        const int* mid = &gray[i];
        const int* low = &gray[i + w];
        const int gx = (up[1] + 2 * mid[1] + low[1]) - (up[-1] + 2 * mid[-1] + low[-1]);
        const int gy = (low[-1] + 2 * low[0] + low[1]) - (up[-1] + 2 * up[0] + up[1]);
        edge = (std::abs(gx) + std::abs(gy)) / 4;
      }
      const int colour = (std::max({q[0], q[1], q[2]}) - std::min({q[0], q[1], q[2]})) / 8;
      score[i] = edge + colour * q[3] / 255 + (skin[i] != 0 ? bonus : 0);
    }
  }
  return score;
}

// The start of the `size`-long window along `line` (the interest summed
// across) with the best score.
int best_window(const std::vector<double>& line, int size) {
  const int n = static_cast<int>(line.size());
  const int last = n - size;
  if (last <= 0) {
    return 0;
  }
  double sum = 0;
  for (int i = 0; i < size; ++i) {
    sum += line[static_cast<std::size_t>(i)];
  }
  const double centre = last / 2.0;
  int best = 0;
  double best_score = -1;
  for (int at = 0;; ++at) {
    const double score = sum * (1 - kCentrePull * std::abs(at - centre) / centre);
    if (score > best_score) {
      best_score = score;
      best = at;
    }
    if (at == last) {
      break;
    }
    const auto from = static_cast<std::size_t>(at);
    sum += line[from + static_cast<std::size_t>(size)] - line[from];
  }
  return best;
}

}  // namespace

Layout attention_window(const Picture& resized, int orientation, int rotate, const Layout& layout) {
  if (!layout.attention || resized.width < 1 || resized.height < 1 ||
      resized.rgba.size() < 4 * static_cast<std::size_t>(resized.width) * resized.height) {
    return layout;
  }
  // The panel as the resized picture stands, before its turn.
  const bool quarter = turns_quarter(orientation, rotate);
  const int window_w = std::min(quarter ? layout.panel_height : layout.panel_width, resized.width);
  const int window_h = std::min(quarter ? layout.panel_width : layout.panel_height, resized.height);
  const auto w = static_cast<std::size_t>(resized.width);
  const std::vector<int> score = interest(resized);
  std::vector<double> columns(w, 0.0);
  std::vector<double> rows(static_cast<std::size_t>(resized.height), 0.0);
  for (std::size_t i = 0; i < score.size(); ++i) {
    columns[i % w] += score[i];
    rows[i / w] += score[i];
  }
  const int wx = best_window(columns, window_w);
  const int wy = best_window(rows, window_h);
  // The window's corners once turned: the nearer one lands on the panel's
  // top left along each side that overflows.
  const Point a = turned({wx, wy}, resized.width, resized.height, orientation, rotate);
  const Point b = turned({wx + window_w - 1, wy + window_h - 1}, resized.width, resized.height,
                         orientation, rotate);
  Layout l = layout;
  const int seen_w = quarter ? resized.height : resized.width;
  const int seen_h = quarter ? resized.width : resized.height;
  if (seen_w > layout.panel_width) {
    l.x = -std::min(a.x, b.x);
  }
  if (seen_h > layout.panel_height) {
    l.y = -std::min(a.y, b.y);
  }
  return l;
}

}  // namespace graypak
