// Panel sizes.
#include "core/pixels/panel.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace graypak {

namespace {

// The storable heights nearest `height` for this width, at most two (one
// below, one above); none when the width alone is too large.
std::vector<int> nearest_storable_heights(int width, int height) {
  std::vector<int> heights;
  for (int h = std::min(height, 0xFFFF); h >= 1; --h) {
    if (storable_size(width, h)) {
      heights.push_back(h);
      break;
    }
  }
  for (int h = height + 1; h <= 0xFFFF && int64_t{width} * h / 4 <= 0xFFFF; ++h) {
    if (storable_size(width, h)) {
      heights.push_back(h);
      break;
    }
  }
  return heights;
}

}  // namespace

std::string unstorable_size_message(int width, int height) {
  if (storable_size(width, height)) {
    return "";
  }
  const std::string size = std::to_string(width) + "x";
  std::string m = "a .lui file cannot hold " + size + std::to_string(height) +
                  ": width x height must be a multiple of 4 and at most 262140 (a payload of "
                  "65535 bytes)";
  const std::vector<int> heights = nearest_storable_heights(width, height);
  for (std::size_t i = 0; i < heights.size(); ++i) {
    m += (i == 0 ? "; nearest that work: " : " or ") + size + std::to_string(heights[i]);
  }
  return m;
}

std::vector<int> band_heights(int width, int height) {
  if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF ||
      int64_t{width} * height % 4 != 0) {
    return {};
  }
  if (storable_size(width, height)) {
    return {height};
  }
  // Rows come in steps of `step`, so that each band's pixels are a multiple
  // of 4; the height is a multiple of it too, the pixel count being one.
  const int step = 4 / std::gcd(width, 4);
  const int most = static_cast<int>(kMaxFilePixels / width) / step * step;
  const int count = (height + most - 1) / most;
  const int rows = ((height + count - 1) / count + step - 1) / step * step;
  // Fewer than `count` bands of `rows` would not cover the height, since
  // rows <= most; so the last band is never empty.
  std::vector<int> heights(static_cast<std::size_t>(count - 1), rows);
  heights.push_back(height - (count - 1) * rows);
  return heights;
}

std::string panel_size_message(int width, int height) {
  if (!band_heights(width, height).empty()) {
    return "";
  }
  if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF ||
      int64_t{width} * height <= kMaxFilePixels) {
    return unstorable_size_message(width, height);
  }
  // Larger than a file: any height that makes the pixel count a multiple of
  // 4 works, as bands.
  const std::string size = std::to_string(width) + "x";
  std::string m = "a .lui file cannot hold " + size + std::to_string(height) +
                  ", nor can bands of .lui files: width x height must be a multiple of 4";
  std::vector<int> heights;
  for (int h = height - 1; h >= 1 && heights.empty(); --h) {
    if (int64_t{width} * h % 4 == 0) {
      heights.push_back(h);
    }
  }
  for (int h = height + 1; h <= 0xFFFF; ++h) {
    if (int64_t{width} * h % 4 == 0) {
      heights.push_back(h);
      break;
    }
  }
  for (std::size_t i = 0; i < heights.size(); ++i) {
    m += (i == 0 ? "; nearest that work: " : " or ") + size + std::to_string(heights[i]);
  }
  return m;
}

PanelSize default_panel_size(int width, int height) {
  PanelSize p{width, height};
  if (width > 0xFFFF || height > 0xFFFF || int64_t{width} * height / 4 > 0xFFFF) {
    const double s = std::min(static_cast<double>(kDefaultPanelWidth) / width,
                              static_cast<double>(kDefaultPanelHeight) / height);
    p.width = std::clamp(static_cast<int>(std::lround(width * s)), 1, kDefaultPanelWidth);
    p.height = std::clamp(static_cast<int>(std::lround(height * s)), 1, kDefaultPanelHeight);
  }
  // Every width has a storable height within 3 rows below any other, except
  // that a height under 4 may need more: then one row more of width helps.
  for (int trim = 0; trim < 4 && trim < p.height; ++trim) {
    if (storable_size(p.width, p.height - trim)) {
      p.height -= trim;
      return p;
    }
  }
  // Fewer than 4 rows: a width within 3 columns has a pixel count that is a
  // multiple of 4. Wider first; at the widest a file holds, narrower.
  for (int step = 1; step < 4; ++step) {
    if (storable_size(p.width + step, p.height)) {
      p.width += step;
      return p;
    }
  }
  for (int step = 1; step < 4; ++step) {
    if (storable_size(p.width - step, p.height)) {
      p.width -= step;
      return p;
    }
  }
  return p;
}

}  // namespace graypak
