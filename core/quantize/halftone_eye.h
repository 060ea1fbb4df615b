// The eye model the search lowers its error by, and the bookkeeping of that
// error: a Gaussian blur of the error, its autocorrelation as a table of
// integers, and p = c * e over the plane. Shared by the search and by
// model_error, which checks the search from outside; internal to
// core/quantize.
//
// The error of a level plane is E = sum over the picture of (h * e)^2, where
// e is the shown value less the source value at each pixel and h the eye's
// blur. With c the autocorrelation of h and p = c * e, changing one pixel m
// by a changes E by 2 a p[m] + a^2 c[0], so each candidate costs a few
// multiplies; only an accepted change pays for updating p around it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace graypak::halftone_detail {

// The eye model: the blur of the quality measure (core/quality/quality.h), plus the
// same error blurred over a few pixels and weighted 3 times. With the first
// alone, a lone dot costs more than the light it stands for, and the search
// would wipe the few dots of the palest and deepest tones, drawing gradients
// with flat bands at each level; the second term makes the tone of small
// areas count enough to keep them.
constexpr double kEyeSigma = 0.8;
constexpr double kToneSigma = 2.0;
constexpr double kToneWeight = 3.0;

// exp(x) for x <= 0, to about 1e-13 relative, usable in constant expressions.
constexpr double exp_neg(double x) {
  int halvings = 0;
  while (x < -0.5) {
    x /= 2;
    ++halvings;
  }
  double term = 1;
  double sum = 1;
  for (int k = 1; k < 20; ++k) {
    term *= x / k;
    sum += term;
  }
  for (; halvings > 0; --halvings) {
    sum *= sum;
  }
  return sum;
}

// The nearest integer to v >= 0, usable in constant expressions.
constexpr int32_t rounded(double v) {
  const auto whole = static_cast<int32_t>(v);
  return v - whole < 0.5 ? whole : whole + 1;
}

// Beyond 8 pixels the autocorrelation is at most 0.2% of its peak, 0.4% of
// its sum all told, and is left out.
constexpr int kReach = 8;
constexpr int kSide = 2 * kReach + 1;
constexpr int kScaleBits = 13;
constexpr int kBlurReach = 12;

// The autocorrelation, at offsets -kReach..kReach, of the sampled 1-D
// Gaussian of `sigma` normalised to sum 1.
constexpr std::array<double, kSide> autocorrelation(double sigma) {
  std::array<double, 2 * kBlurReach + 1> h{};
  double sum = 0;
  for (int i = -kBlurReach; i <= kBlurReach; ++i) {
    h[i + kBlurReach] = exp_neg(-(i * i) / (2 * sigma * sigma));
    sum += h[i + kBlurReach];
  }
  std::array<double, kSide> a{};
  for (int d = -kReach; d <= kReach; ++d) {
    for (int i = -kBlurReach; i <= kBlurReach; ++i) {
      const int j = i + d;
      if (j >= -kBlurReach && j <= kBlurReach) {
        a[d + kReach] += h[i + kBlurReach] * h[j + kBlurReach] / (sum * sum);
      }
    }
  }
  return a;
}

constexpr std::array<std::array<int32_t, kSide>, kSide> make_correlation() {
  const auto a = autocorrelation(kEyeSigma);
  const auto b = autocorrelation(kToneSigma);
  std::array<std::array<int32_t, kSide>, kSide> c{};
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      c[y][x] = rounded((a[y] * a[x] + kToneWeight * b[y] * b[x]) * (1 << kScaleBits));
    }
  }
  return c;
}

inline constexpr auto kCorrelation = make_correlation();
inline constexpr int64_t kCentre = kCorrelation[kReach][kReach];

// p = c * e stays within int32: |e| <= 65535 and the table sums to about 2^15.
static_assert([] {
  int64_t sum = 0;
  for (const auto& row : kCorrelation) {
    for (const int32_t v : row) {
      sum += v;
    }
  }
  return sum * 65535 < (int64_t{1} << 31);
}());

struct Plane {
  int width;
  int height;
  std::size_t at(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  }
};

// The part of the square of half-side r around (x, y) inside the plane.
struct Window {
  int x0, x1, y0, y1;  // inclusive
  Window(Plane pl, int x, int y, int r)
      : x0(std::max(x - r, 0)),
        x1(std::min(x + r, pl.width - 1)),
        y0(std::max(y - r, 0)),
        y1(std::min(y + r, pl.height - 1)) {}
};

// Adds a * c around (x, y) to p.
inline void add_correlation(std::span<int32_t> p, Plane pl, int x, int y, int32_t a) {
  const Window w(pl, x, y, kReach);
  for (int yy = w.y0; yy <= w.y1; ++yy) {
    // The window's first column, in the plane and in the correlation row.
    const int32_t* c = kCorrelation[yy - y + kReach].data() + (w.x0 - x + kReach);
    int32_t* row = p.data() + pl.at(w.x0, yy);
    for (int k = 0; k <= w.x1 - w.x0; ++k) {
      row[k] += a * c[k];
    }
  }
}

// The working row of correlate_all: a row of the plane with kReach cells
// either side.
inline std::size_t row_cells(int width) {
  return static_cast<std::size_t>(width) + std::size_t{2} * kReach;
}

// p = c * e over the whole plane: the same sums as `correlated` gives pixel
// by pixel, in a quarter of the multiplies. The table is symmetric in both
// directions, so the rows dy above and below are added first, and each entry
// multiplies the sum of the two cells dx to either side; every loop runs
// along a whole row, on vectors. `row` holds row_cells(width) cells.
void correlate_all(std::span<const int32_t> e, std::span<int32_t> p, Plane pl,
                   std::span<int32_t> row);

}  // namespace graypak::halftone_detail
