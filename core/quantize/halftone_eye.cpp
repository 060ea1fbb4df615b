// The eye model's sums over the plane: p = c * e for the search to start
// from, and the modelled error computed directly, to check the search by.
#include "core/quantize/halftone_eye.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/quantize/halftone.h"
#include "core/quantize/halftone_light.h"

namespace graypak {

namespace halftone_detail {

// p = c * e over the whole plane: the same sums as `correlated` gives pixel
// by pixel, in a quarter of the multiplies. The table is symmetric in both
// directions, so the rows dy above and below are added first, and each entry
// multiplies the sum of the two cells dx to either side; every loop runs
// along a whole row, on vectors. `row` holds row_cells(width) cells.
void correlate_all(std::span<const int32_t> e, std::span<int32_t> p, Plane pl,
                   std::span<int32_t> row) {
  const auto w = static_cast<std::size_t>(pl.width);
  int32_t* const sum = row.data() + kReach;
  std::fill(row.begin(), row.end(), 0);
  for (int y = 0; y < pl.height; ++y) {
    int32_t* const out = p.data() + pl.at(0, y);
    std::fill_n(out, w, 0);
    for (int dy = 0; dy <= kReach; ++dy) {
      const bool above = y - dy >= 0;
      const bool below = y + dy < pl.height && dy > 0;
      if (!above && !below) {
        continue;
      }
      const int32_t* const a = e.data() + pl.at(0, above ? y - dy : y + dy);
      const int32_t* const b = e.data() + pl.at(0, below ? y + dy : y - dy);
      if (above && below) {
        for (std::size_t x = 0; x < w; ++x) {
          sum[x] = a[x] + b[x];
        }
      } else {
        std::copy_n(a, w, sum);
      }
      const auto& c = kCorrelation[dy + kReach];
      for (std::size_t x = 0; x < w; ++x) {
        out[x] += c[kReach] * sum[x];
      }
      for (int dx = 1; dx <= kReach; ++dx) {
        const int32_t cx = c[dx + kReach];
        // The row has kReach cells of room on either side of sum[0 .. w).
        const int32_t* const right = sum + dx;
        const int32_t* const left = sum - dx;
        for (std::size_t x = 0; x < w; ++x) {
          out[x] += cx * (right[x] + left[x]);
        }
      }
    }
  }
}

}  // namespace halftone_detail

namespace {

using halftone_detail::kCorrelation;
using halftone_detail::kReach;
using halftone_detail::level_values;
using halftone_detail::Plane;
using halftone_detail::values;
using halftone_detail::Window;

// (c * e) at (x, y), for any e given as a function of the pixel index, in
// the type e gives: the plain sum, for model_error to check the search by.
template <typename Error>
auto correlated(const Error& e, Plane pl, int x, int y) {
  const Window w(pl, x, y, kReach);
  decltype(e(std::size_t{0})) sum = 0;
  for (int yy = w.y0; yy <= w.y1; ++yy) {
    const auto& c = kCorrelation[yy - y + kReach];
    const std::size_t row = pl.at(0, yy);
    for (int xx = w.x0; xx <= w.x1; ++xx) {
      sum += c[xx - x + kReach] * e(row + static_cast<std::size_t>(xx));
    }
  }
  return sum;
}

}  // namespace

double model_error(std::span<const uint8_t> gray, std::span<const uint8_t> levels, int width,
                   int height, Light light) {
  const auto& v = values(light);
  const auto value = level_values(light);
  const Plane pl{width, height};
  const auto error = [&](std::size_t i) -> int64_t {
    return int64_t{value[levels[i]]} - v[gray[i]];
  };
  double total = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      total += static_cast<double>(correlated(error, pl, x, y) * error(pl.at(x, y)));
    }
  }
  return total;
}

}  // namespace graypak
