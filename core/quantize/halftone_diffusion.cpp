// Two-dimensional error diffusion in serpentine order: Floyd-Steinberg,
// Atkinson and Sierra Lite.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "core/quantize/halftone.h"
#include "core/quantize/halftone_light.h"

namespace graypak {

namespace {

using halftone_detail::Allowed;
using halftone_detail::allowed_levels;
using halftone_detail::level_values;
using halftone_detail::values;

// Where a share of a pixel's error goes, for a row run left to right.
struct Tap {
  int dx = 0;
  int dy = 0;
  int32_t weight = 0;
};

struct Kernel {
  std::array<Tap, 6> taps{};
  std::size_t count = 0;
  int32_t divisor = 1;
  // Whether the shares add up to the whole error. Such kernels give the last
  // tap what the rounding of the others left, so no error is ever lost; the
  // Atkinson kernel passes on only 6/8 of it, on purpose, for its contrast.
  bool whole = true;
};

constexpr Kernel kFloyd = {{{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}}, 4, 16, true};
constexpr Kernel kAtkinson = {
    {{{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}}, 6, 8, false};
constexpr Kernel kSierraLite = {{{{1, 0, 2}, {-1, 1, 1}, {0, 1, 1}}}, 3, 4, true};

// Error rows: the current one and the two below, each with two cells either
// side for the taps that fall off the picture.
constexpr std::size_t kRows = 3;
constexpr std::size_t kPad = 2;

// Spreads `error` over the taps around cell `at`, mirrored when the row runs
// right to left; below[d] is the error row d rows down. The kernel is a
// template argument so that the taps unroll and the divisions become shifts
// and multiplies.
template <const Kernel& k>
void spread(const std::array<int32_t*, kRows>& below, std::ptrdiff_t at, int dir, int32_t error) {
  int32_t left = error;
  for (std::size_t t = 0; t < k.count; ++t) {
    const Tap& tap = k.taps[t];
    const bool last = k.whole && t + 1 == k.count;
    const int32_t share = last ? left : error * tap.weight / k.divisor;
    left -= share;
    below[static_cast<std::size_t>(tap.dy)][at + std::ptrdiff_t{tap.dx} * dir] += share;
  }
}

// The levels a gray may be drawn with are the two around it, or a display
// gray's own alone. Without this bound the carried error now and then pushes
// a pixel past a level: Sierra Lite, which hands half of a pixel's error to
// the next one, drew some flat grays just above 85 with a few stray black
// dots; and the error of the tones beside a flat display gray put dots of a
// neighbouring level along its edges, speckling the bars and boxes of a user
// interface.
//
// A pixel's level is the number of cuts above twice its value: the cuts are
// twice the midpoints between neighbouring levels, falling from level to
// level, and counting them needs no branch for the diffuser to mispredict.
// A value half way between two levels gets the lighter one. The bound is
// folded into the cuts of each gray: a cut below its lightest level always
// counts, one at or past its darkest never does. Clamping the level after
// rounding gave the same levels but lay on the chain from one pixel's error
// to the next, and took a third more time. The cuts depend on the panel's
// grays, so each call works them out, 256 grays of three.
using Cuts = std::array<int32_t, 3>;

std::array<Cuts, 256> make_cuts(const std::array<uint16_t, 256>& value,
                                const std::array<int32_t, 4>& level) {
  std::array<Cuts, 256> cuts{};
  for (std::size_t g = 0; g < 256; ++g) {
    const Allowed a = allowed_levels(value[g], level);
    for (std::size_t k = 0; k < 3; ++k) {
      cuts[g][k] = k < a.lightest   ? std::numeric_limits<int32_t>::max()
                   : k >= a.darkest ? std::numeric_limits<int32_t>::min()
                                    : level[k] + level[k + 1];
    }
  }
  return cuts;
}

// The level nearest to `value` among those `cuts` allow.
uint8_t nearest_allowed(const Cuts& cuts, int32_t value) {
  return static_cast<uint8_t>((2 * value < cuts[0] ? 1 : 0) + (2 * value < cuts[1] ? 1 : 0) +
                              (2 * value < cuts[2] ? 1 : 0));
}

}  // namespace

std::size_t diffusion_scratch_size(int width) {
  return kRows * (static_cast<std::size_t>(width) + 2 * kPad);
}

namespace {

template <const Kernel& k>
void diffuse_with(std::span<uint8_t> plane, int width, int height, const HalftoneOptions& options,
                  std::span<int32_t> scratch) {
  const auto& value = values(options.light);
  const auto level = level_values(options.light, options.grays);
  const std::array<Cuts, 256> cuts = make_cuts(value, level);
  const auto w = static_cast<std::size_t>(width);
  const std::size_t stride = w + 2 * kPad;
  std::array<int32_t*, kRows> rows{};
  for (std::size_t r = 0; r < kRows; ++r) {
    rows[r] = scratch.data() + r * stride + kPad;
    std::fill_n(rows[r] - kPad, stride, 0);
  }
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    // The row two below starts clean; it last held the row above this one.
    std::fill_n(rows[(y + 2) % kRows] - kPad, stride, 0);
    const std::array<int32_t*, kRows> below = {rows[y % kRows], rows[(y + 1) % kRows],
                                               rows[(y + 2) % kRows]};
    const int32_t* error = below[0];
    uint8_t* row = plane.data() + y * w;
    // Alternate directions, so the error does not pile up along one side
    // and draw diagonal worms.
    const int dir = y % 2 == 0 ? 1 : -1;
    for (std::size_t i = 0; i < w; ++i) {
      const auto x = static_cast<std::ptrdiff_t>(dir > 0 ? i : w - 1 - i);
      const int32_t v = value[row[x]] + error[x];
      const uint8_t l = nearest_allowed(cuts[row[x]], v);
      row[x] = l;
      spread<k>(below, x, dir, v - level[l]);
    }
  }
}

}  // namespace

void diffuse2d(Diffusion kernel, std::span<uint8_t> plane, int width, int height,
               const HalftoneOptions& options, std::span<int32_t> scratch) {
  switch (kernel) {
    case Diffusion::floyd:
      diffuse_with<kFloyd>(plane, width, height, options, scratch);
      break;
    case Diffusion::atkinson:
      diffuse_with<kAtkinson>(plane, width, height, options, scratch);
      break;
    case Diffusion::sierra:
      diffuse_with<kSierraLite>(plane, width, height, options, scratch);
      break;
  }
}

}  // namespace graypak
