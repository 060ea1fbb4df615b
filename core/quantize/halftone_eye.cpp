// The eye model's sums over the plane: p = c * e for the search to start
// from, the tone weights, and the modelled error computed directly, to check
// the search by.
#include "core/quantize/halftone_eye.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/quantize/halftone.h"
#include "core/quantize/halftone_light.h"
#include "core/vectorize.h"

namespace graypak {

namespace halftone_detail {

namespace {

// out[x] += c[0] sum[x] + the sum over d = 1..reach of c[d] (sum[x + d] +
// sum[x - d]), x in 0 .. width: one row of the table against one sum of two
// rows. `sum` has `reach` cells of room either side. Built for the vector
// units the machine has: it is most of the time the sums take.
GRAYPAK_VECTOR_CLONES
void add_taps(int32_t* out, const int32_t* sum, const int32_t* c, int reach, std::size_t width) {
  for (std::size_t x = 0; x < width; ++x) {
    out[x] += c[0] * sum[x];
  }
  for (int d = 1; d <= reach; ++d) {
    const int32_t cd = c[d];
    const int32_t* const right = sum + d;
    const int32_t* const left = sum - d;
    for (std::size_t x = 0; x < width; ++x) {
      out[x] += cd * (right[x] + left[x]);
    }
  }
}

}  // namespace

GRAYPAK_VECTOR_CLONES
void add_window(int32_t* p, std::size_t stride, const int32_t* c, std::size_t side, int columns,
                int rows, int32_t a) {
  for (int y = 0; y < rows; ++y) {
    int32_t* const row = p + static_cast<std::size_t>(y) * stride;
    const int32_t* const cy = c + static_cast<std::size_t>(y) * side;
    for (int k = 0; k < columns; ++k) {
      row[k] += a * cy[k];
    }
  }
}

template <int kReach>
void correlate_all(const Correlation<kReach>& t, std::span<const int32_t> e, std::span<int32_t> p,
                   Plane pl, std::span<int32_t> row) {
  const auto width = static_cast<std::size_t>(pl.width);
  int32_t* const sum = row.data() + kMostReach;
  std::fill(row.begin(), row.end(), 0);
  // Adds the error of row y to sum[0 .. width).
  const auto add_row = [&](int y) {
    const int32_t* const ey = e.data() + pl.at(0, y);
    for (std::size_t x = 0; x < width; ++x) {
      sum[x] += ey[x];
    }
  };
  for (int y = 0; y < pl.height; ++y) {
    int32_t* const out = p.data() + pl.at(0, y);
    std::fill_n(out, width, 0);
    for (int dy = 0; dy <= kReach; ++dy) {
      const bool above = y - dy >= 0;
      const bool below = y + dy < pl.height && dy > 0;
      if (!above && !below) {
        continue;
      }
      std::fill_n(sum, width, 0);
      if (above) {
        add_row(y - dy);
      }
      if (below) {
        add_row(y + dy);
      }
      // The row has kMostReach cells of room on either side of
      // sum[0 .. width), zero beyond the plane's edges.
      add_taps(out, sum, t.c[dy + kReach].data() + kReach, kReach, width);
    }
  }
}

template void correlate_all<kDots.reach>(const Correlation<kDots.reach>&, std::span<const int32_t>,
                                         std::span<int32_t>, Plane, std::span<int32_t>);
template void correlate_all<kTone.reach>(const Correlation<kTone.reach>&, std::span<const int32_t>,
                                         std::span<int32_t>, Plane, std::span<int32_t>);

ToneUnits tone_units(Light light, const std::array<int32_t, 4>& level) {
  const auto& v = values(light);
  const auto& weight = kToneWeightOfGray[static_cast<std::size_t>(light)];
  ToneUnits u;
  for (;; ++u.shift) {
    int64_t most = 0;
    for (std::size_t g = 0; g < 256; ++g) {
      const Allowed a = allowed_levels(v[g], level);
      for (std::size_t t = a.lightest; t <= a.darkest; ++t) {
        const int64_t error = std::abs(int64_t{u.value(level[t])} - u.value(v[g]));
        most = std::max(most, weight[g] * error);
      }
    }
    if (most * table_sum(kTone) < (int64_t{1} << 31)) {
      break;
    }
  }
  const int squares = 2 * (kWeightBits - u.shift);
  u.dots_factor = squares > 0 ? int64_t{1} << squares : 1;
  u.tone_factor = squares < 0 ? int64_t{1} << -squares : 1;
  return u;
}

void tone_weights(std::span<const uint8_t> gray, Light light, Plane pl, std::span<int32_t> w,
                  std::span<int32_t> tmp) {
  constexpr std::array<int32_t, 5> kBinomial = {1, 4, 6, 4, 1};
  const auto& weight = kToneWeightOfGray[static_cast<std::size_t>(light)];
  const auto clamp_to = [](int v, int n) { return std::clamp(v, 0, n - 1); };
  for (int y = 0; y < pl.height; ++y) {
    for (int x = 0; x < pl.width; ++x) {
      int32_t s = 0;
      for (int d = -2; d <= 2; ++d) {
        s += kBinomial[d + 2] * gray[pl.at(clamp_to(x + d, pl.width), y)];
      }
      tmp[pl.at(x, y)] = s;
    }
  }
  for (int y = 0; y < pl.height; ++y) {
    for (int x = 0; x < pl.width; ++x) {
      int32_t s = 0;
      for (int d = -2; d <= 2; ++d) {
        s += kBinomial[d + 2] * tmp[pl.at(x, clamp_to(y + d, pl.height))];
      }
      // The sums are 256 times the blurred gray; rounded to the nearest gray.
      w[pl.at(x, y)] = weight[static_cast<std::size_t>((s + 128) / 256)];
    }
  }
}

}  // namespace halftone_detail

namespace {

using halftone_detail::Correlation;
using halftone_detail::kDots;
using halftone_detail::kTone;
using halftone_detail::level_values;
using halftone_detail::Plane;
using halftone_detail::tone_units;
using halftone_detail::ToneUnits;
using halftone_detail::values;
using halftone_detail::Window;

// (c * e) at (x, y), for any e given as a function of the pixel index: the
// plain sum, for model_error to check the search by.
template <int kReach, typename Error>
int64_t correlated(const Correlation<kReach>& t, const Error& e, Plane pl, int x, int y) {
  const Window w(pl, x, y, kReach);
  int64_t sum = 0;
  for (int yy = w.y0; yy <= w.y1; ++yy) {
    const auto& c = t.c[yy - y + kReach];
    const std::size_t row = pl.at(0, yy);
    for (int xx = w.x0; xx <= w.x1; ++xx) {
      sum += c[xx - x + kReach] * e(row + static_cast<std::size_t>(xx));
    }
  }
  return sum;
}

}  // namespace

double model_error(std::span<const uint8_t> gray, std::span<const uint8_t> levels, int width,
                   int height, const HalftoneOptions& options) {
  const auto& v = values(options.light);
  const auto value = level_values(options.light, options.grays);
  const Plane pl{width, height};
  const std::size_t n = gray.size();
  std::vector<int32_t> w(n);
  std::vector<int32_t> tmp(n);
  halftone_detail::tone_weights(gray, options.light, pl, w, tmp);
  const ToneUnits u = tone_units(options.light, value);
  const auto& dot_value = halftone_detail::dot_values(options.light);
  const auto dot_level = halftone_detail::dot_levels(options.light, options.grays);
  const auto error = [&](std::size_t i) -> int64_t {
    return int64_t{dot_level[levels[i]]} - dot_value[gray[i]];
  };
  const auto weighted = [&](std::size_t i) -> int64_t {
    return (int64_t{u.value(value[levels[i]])} - u.value(v[gray[i]])) * w[i];
  };
  // Each product is exact; the sum of many is kept in the widest floating
  // type, so that one pixel's change shows in the total.
  long double total = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = pl.at(x, y);
      total +=
          static_cast<long double>(u.dots_factor * correlated(kDots, error, pl, x, y) * error(i));
      total += static_cast<long double>(u.tone_factor * correlated(kTone, weighted, pl, x, y) *
                                        weighted(i));
    }
  }
  return static_cast<double>(total);
}

}  // namespace graypak
