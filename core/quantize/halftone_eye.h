// The eye model the search lowers its error by, and the bookkeeping of that
// error: two Gaussian blurs of the error, their autocorrelations as tables
// of integers, the weights of the tone term, and p = c * e over the plane.
// Shared by the search and by model_error, which checks the search from
// outside; internal to core/quantize.
//
// The error of a level plane is E = sum over the picture of (h * e)^2, where
// e is the shown value less the source value at each pixel and h the eye's
// blur. With c the autocorrelation of h and p = c * e, changing one pixel m
// by a changes E by 2 a p[m] + a^2 c[0], so each candidate costs a few
// multiplies; only an accepted change pays for updating p around it. The
// model has two such terms, each with its own p:
//
//   E = sum (h_dots * d)^2  +  2 sum (h_tone * (w e))^2
//
// the dots term on the error d on the dots' scale (dot_values), and the tone
// term on the error e in the light the tones mix in, weighted at each pixel
// by w. Every p fits 32 bits: the tone term reckons its weights in 32nds and
// its error in a coarser unit, 2^shift of the light's, the smallest that
// keeps its sums within 32 bits for the panel's grays, and one of the two
// terms is scaled to put them on one scale (ToneUnits); the gains, products
// of two sums, are reckoned in 64 bits.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/quantize/halftone.h"
#include "core/quantize/light_table.h"

namespace graypak::halftone_detail {

// The dots term: the blur the dots of a halftone go through before the eye
// tells them apart, a Gaussian of 0.7 pixel. When the tones mix in light,
// the dots are judged on a scale a little more compressed, half way from
// light to the balanced scale (dot_values): the eye compresses light after
// its blur, before it tells the dots apart, as the quality measure encodes
// the blurred light as gray values before comparing, and judging the dots so
// came out closer to it than in light itself. The other lights judge the
// dots on their own scale: on another one the dots term's own sense of tone
// pulled the mixtures of gamma some 3% from their share. The quality measure
// (core/quality/quality.h) blurs by 0.8, between the 0.67 and 0.94 that match
// the eye's contrast sensitivity for the finest patterns and for those twice
// as coarse; with the tone term beside it, 0.7 came out closest to the
// measure, at 0.8 and at 1.2 pixel alike (bench/quality/README.md).
constexpr double kDotsSigma = 0.7;
// The tone term: the error blurred over a few pixels, weighted twice. With the
// dots term alone, a lone dot costs more than the light it stands for, and
// the search would wipe the few dots of the palest and deepest tones, drawing
// gradients with flat bands at each level; the tone term makes the tone of
// small areas count enough to keep them.
constexpr double kToneSigma = 2.0;
constexpr double kToneTermWeight = 2.0;
// The tone term's weight w of each pixel, from light_table.h's
// kToneWeightOfGray: how many gray levels a step of light moves the tone
// there, against the same at gray 128, to the power 1/2, for the pixel's gray
// blurred over its neighbours. A step of light is many gray levels in the
// shadows, and the eye judges the tone of an area by its gray, not its light:
// unweighted, the search drew the darkest columns of a ramp black, several
// levels too dark. The power 1/2 goes half way, since the dots themselves are
// seen before the eye compresses the light. The weight is at least 1: in the
// highlights, where a step of light is few gray levels, a smaller one let the
// search take out the last dots of grays within 5% of white.
constexpr int kWeightUnit = 32;
constexpr int kWeightBits = 5;
static_assert(kWeightUnit == 1 << kWeightBits);
// The share of the way from a level to the next below which a pixel's gray
// counts as near that level. The few dots diffusion draws there are all of
// the area's tone; the search would take some out, its eye model counting a
// lone dot as more than the light it adds, or line them up in columns, so it
// leaves them where diffusion put them. At 4% a flat gray 252 still lost all
// its dots of 170.
constexpr int kNearShare = 20;  // 1/20, 5%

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

// Both tables are scaled by 2^13.
constexpr int kScaleBits = 13;
constexpr int kBlurReach = 12;

// The autocorrelation, at offsets -reach..reach, of the sampled 1-D Gaussian
// of `sigma` normalised to sum 1.
template <int kReach>
constexpr std::array<double, 2 * kReach + 1> autocorrelation(double sigma) {
  std::array<double, 2 * kBlurReach + 1> h{};
  double sum = 0;
  for (int i = -kBlurReach; i <= kBlurReach; ++i) {
    h[i + kBlurReach] = exp_neg(-(i * i) / (2 * sigma * sigma));
    sum += h[i + kBlurReach];
  }
  std::array<double, 2 * kReach + 1> a{};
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

// One term's autocorrelation table, 2 reach + 1 square, scaled to its term's
// units: beyond its reach a table falls under 1% of its peak (the dots'
// beyond 3 pixels under 0.03%, the tone's beyond 8 under 0.7%) and is left
// out.
template <int kReach>
struct Correlation {
  static constexpr int reach = kReach;
  static constexpr int side = 2 * kReach + 1;
  std::array<std::array<int32_t, side>, side> c;
  int64_t centre;
};

template <int kReach>
constexpr Correlation<kReach> make_correlation(double sigma, double weight, int scale_bits) {
  const auto a = autocorrelation<kReach>(sigma);
  Correlation<kReach> t{};
  for (int y = 0; y < t.side; ++y) {
    for (int x = 0; x < t.side; ++x) {
      t.c[y][x] = rounded(weight * a[y] * a[x] * (1 << scale_bits));
    }
  }
  t.centre = t.c[kReach][kReach];
  return t;
}

inline constexpr auto kDots = make_correlation<3>(kDotsSigma, 1.0, kScaleBits);
inline constexpr auto kTone = make_correlation<8>(kToneSigma, kToneTermWeight, kScaleBits);
inline constexpr int kMostReach = kTone.reach;

template <int kReach>
constexpr int64_t table_sum(const Correlation<kReach>& t) {
  int64_t sum = 0;
  for (const auto& row : t.c) {
    for (const int32_t v : row) {
      sum += v;
    }
  }
  return sum;
}

// The dots' p stays within 32 bits: their error is at most 65535.
static_assert(table_sum(kDots) * 65535 < (int64_t{1} << 31));

// The tone term's unit of error, 2^shift of the light's, and what each
// term's gains are multiplied by to put the two on one scale: the tone
// term's weighted error is 2^(5 - shift) times the model's, so its squares
// are 2^(10 - 2 shift) times as large.
struct ToneUnits {
  int shift = 0;
  int64_t dots_factor = 1;
  int64_t tone_factor = 1;

  // A value of the light in the tone term's unit, rounded.
  [[nodiscard]] int32_t value(int32_t v) const {
    return shift == 0 ? v : (v + (1 << (shift - 1))) >> shift;
  }
};

// The units for levels of the values `level` in `light`: the smallest shift
// for which the weighted error of any gray, drawn with any level it may
// take, times the tone table's sum, stays within 32 bits.
ToneUnits tone_units(Light light, const std::array<int32_t, 4>& level);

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

// p[y][x] += a c[y][x] over a window of `rows` rows of `columns` cells, the
// plane's rows `stride` apart and the table's `side`. Built for the vector
// units the machine has.
void add_window(int32_t* p, std::size_t stride, const int32_t* c, std::size_t side, int columns,
                int rows, int32_t a);

// Adds a * c around (x, y) to p.
template <int kReach>
void add_correlation(const Correlation<kReach>& t, std::span<int32_t> p, Plane pl, int x, int y,
                     int32_t a) {
  const Window w(pl, x, y, kReach);
  // The window's first cell, in the plane and in the table.
  add_window(p.data() + pl.at(w.x0, w.y0), static_cast<std::size_t>(pl.width),
             &t.c[w.y0 - y + kReach][w.x0 - x + kReach], static_cast<std::size_t>(t.side),
             w.x1 - w.x0 + 1, w.y1 - w.y0 + 1, a);
}

// The working row of correlate_all: a row of the plane with kMostReach cells
// either side.
inline std::size_t row_cells(int width) {
  return static_cast<std::size_t>(width) + std::size_t{2} * kMostReach;
}

// p = c * e over the whole plane: the same sums as `correlated` gives pixel
// by pixel, in a quarter of the multiplies. The table is symmetric in both
// directions, so the rows dy above and below are added first, and each entry
// multiplies the sum of the two cells dx to either side; every loop runs
// along a whole row, on vectors. `row` holds row_cells(width) cells.
template <int kReach>
void correlate_all(const Correlation<kReach>& t, std::span<const int32_t> e, std::span<int32_t> p,
                   Plane pl, std::span<int32_t> row);

// The tone weight of each pixel, in kWeightUnit: kToneWeightOfGray of its gray
// blurred by the binomial 1 4 6 4 1 each way (a blur of about one pixel, the
// edge pixels repeated). `gray` is the gray plane; `w` gets the weights and
// `tmp` holds width * height cells.
void tone_weights(std::span<const uint8_t> gray, Light light, Plane pl, std::span<int32_t> w,
                  std::span<int32_t> tmp);

// The tone term's value of each level.
inline std::array<int32_t, 4> tone_levels(const ToneUnits& u, const std::array<int32_t, 4>& level) {
  return {u.value(level[0]), u.value(level[1]), u.value(level[2]), u.value(level[3])};
}

// Whether a source value v lies within 1/kNearShare of the way from a level
// to the next (not at a level), where the search leaves a pixel as
// diffusion drew it.
inline bool near_level(int32_t v, const std::array<int32_t, 4>& level) {
  for (std::size_t k = 0; k < 3; ++k) {
    if (v < level[k] && v > level[k + 1]) {
      const int64_t span = level[k] - level[k + 1];
      return int64_t{kNearShare} * (level[k] - v) < span ||
             int64_t{kNearShare} * (v - level[k + 1]) < span;
    }
  }
  return false;
}

}  // namespace graypak::halftone_detail
