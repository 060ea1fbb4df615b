// Ordered dithering between neighbouring levels, with an 8x8 recursive table
// or the 64x64 blue-noise table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/quantize/bluenoise_table.h"
#include "core/quantize/halftone.h"
#include "core/quantize/halftone_light.h"

namespace graypak {

namespace {

using halftone_detail::Allowed;
using halftone_detail::allowed_levels;
using halftone_detail::level_values;
using halftone_detail::values;

// The recursive 8x8 table: each doubling puts the four copies of the smaller
// table in the order 0 2 / 3 1, so every run of ranks spreads as far apart as
// the size allows.
constexpr std::array<std::array<uint16_t, 8>, 8> make_bayer8() {
  std::array<std::array<uint16_t, 8>, 8> t{};
  constexpr std::array<uint16_t, 4> kQuadrant = {0, 2, 3, 1};
  for (std::size_t k = 1; k < 8; k *= 2) {
    for (std::size_t y = 2 * k; y-- > 0;) {
      for (std::size_t x = 2 * k; x-- > 0;) {
        const std::size_t q = (y / k) * 2 + x / k;
        t[y][x] = static_cast<uint16_t>(4 * t[y % k][x % k] + kQuadrant[q]);
      }
    }
  }
  return t;
}

constexpr auto kBayer8 = make_bayer8();

// How a gray is dithered: pixels whose rank is below `lighter` get level
// dark - 1, the others level `dark`.
struct Step {
  uint8_t dark = 3;
  uint16_t lighter = 0;
};

// For each gray, the two levels around it and how many of `ranks` threshold
// ranks go to the lighter one, rounded: the share of the lighter level is the
// gray's place between the two in the options' light. A gray at a level, or
// beyond the lightest or darkest, is that level alone. The levels depend on
// the panel's grays, so each call works the steps out.
std::array<Step, 256> make_steps(const HalftoneOptions& options, int ranks) {
  const auto& value = values(options.light);
  const auto level = level_values(options.light, options.grays);
  std::array<Step, 256> steps{};
  for (std::size_t g = 0; g < 256; ++g) {
    const int32_t v = value[g];
    const Allowed a = allowed_levels(v, level);
    steps[g].dark = a.darkest;
    if (a.lightest != a.darkest) {
      const int64_t span = level[a.lightest] - level[a.darkest];
      const int64_t above = v - level[a.darkest];
      steps[g].lighter = static_cast<uint16_t>((2 * above * ranks + span) / (2 * span));
    }
  }
  return steps;
}

template <std::size_t N>
void ordered(std::span<uint8_t> plane, int width, int height,
             const std::array<std::array<uint16_t, N>, N>& ranks,
             const std::array<Step, 256>& steps) {
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  for (std::size_t y = 0; y < h; ++y) {
    const auto& rank_row = ranks[y % N];
    uint8_t* row = plane.data() + y * w;
    for (std::size_t x = 0; x < w; ++x) {
      const Step s = steps[row[x]];
      row[x] = static_cast<uint8_t>(s.dark - (rank_row[x % N] < s.lighter ? 1 : 0));
    }
  }
}

}  // namespace

void ordered8(std::span<uint8_t> plane, int width, int height, const HalftoneOptions& options) {
  ordered(plane, width, height, kBayer8, make_steps(options, 64));
}

void bluenoise(std::span<uint8_t> plane, int width, int height, const HalftoneOptions& options) {
  ordered(plane, width, height, kBlueNoise, make_steps(options, 64 * 64));
}

}  // namespace graypak
