// Two-dimensional error diffusion in serpentine order: Floyd-Steinberg,
// Atkinson and Sierra Lite.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "halftone.h"
#include "halftone_light.h"

namespace graypak {

namespace {

using halftone_detail::level_values;
using halftone_detail::nearest_level;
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

// The levels a gray may be drawn with: the two around it, or a display
// gray's own and the two beside it. Without this bound the carried error
// now and then pushes a pixel past a level: Sierra Lite, which hands half of
// a pixel's error to the next one, drew some flat grays just above 85 with a
// few stray black dots.
struct Range {
  uint8_t lightest = 0;
  uint8_t darkest = 3;
};

constexpr std::array<Range, 256> make_ranges(Light light) {
  const auto& value = values(light);
  const auto level = level_values(light);
  std::array<Range, 256> ranges{};
  for (std::size_t g = 0; g < 256; ++g) {
    const int32_t v = value[g];
    Range r{3, 0};
    for (uint8_t t = 0; t < 4; ++t) {
      if ((t == 3 || v >= level[t + 1]) && (t == 0 || v <= level[t - 1])) {
        r.lightest = std::min(r.lightest, t);
        r.darkest = std::max(r.darkest, t);
      }
    }
    ranges[g] = r;
  }
  return ranges;
}

// Indexed by Light.
constexpr std::array<std::array<Range, 256>, 3> kRanges = {
    make_ranges(Light::linear), make_ranges(Light::gamma), make_ranges(Light::balanced)};

static_assert(kRanges[0][100].lightest == 1 && kRanges[0][100].darkest == 2);
static_assert(kRanges[1][170].lightest == 0 && kRanges[1][170].darkest == 2);

}  // namespace

std::size_t diffusion_scratch_size(int width) {
  return kRows * (static_cast<std::size_t>(width) + 2 * kPad);
}

namespace {

template <const Kernel& k>
void diffuse_with(std::span<uint8_t> plane, int width, int height, Light light,
                  std::span<int32_t> scratch) {
  const auto& value = values(light);
  const auto level = level_values(light);
  const auto& ranges = kRanges[static_cast<std::size_t>(light)];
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
      const Range r = ranges[row[x]];
      const int32_t v = value[row[x]] + error[x];
      const uint8_t l = std::clamp(nearest_level(level, v), r.lightest, r.darkest);
      row[x] = l;
      spread<k>(below, x, dir, v - level[l]);
    }
  }
}

}  // namespace

void diffuse2d(Halftone method, std::span<uint8_t> plane, int width, int height, Light light,
               std::span<int32_t> scratch) {
  switch (method) {
    case Halftone::atkinson:
      diffuse_with<kAtkinson>(plane, width, height, light, scratch);
      break;
    case Halftone::sierra:
      diffuse_with<kSierraLite>(plane, width, height, light, scratch);
      break;
    default:
      diffuse_with<kFloyd>(plane, width, height, light, scratch);
      break;
  }
}

}  // namespace graypak
