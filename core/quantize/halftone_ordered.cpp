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
// gray's place between the two in `light`.
constexpr std::array<Step, 256> make_steps(Light light, int ranks) {
  const auto level = level_values(light);
  std::array<Step, 256> steps{};
  for (std::size_t g = 0; g < 256; ++g) {
    const int32_t v = values(light)[g];
    std::size_t l = 0;
    while (l < 2 && v < level[l + 1]) {
      ++l;
    }
    const int64_t span = level[l] - level[l + 1];
    const int64_t above = v - level[l + 1];
    steps[g].dark = static_cast<uint8_t>(l + 1);
    steps[g].lighter = static_cast<uint16_t>((2 * above * ranks + span) / (2 * span));
  }
  return steps;
}

// Indexed by Light.
constexpr std::array<std::array<Step, 256>, 3> make_step_tables(int ranks) {
  return {make_steps(Light::linear, ranks), make_steps(Light::gamma, ranks),
          make_steps(Light::balanced, ranks)};
}

constexpr auto kSteps8 = make_step_tables(64);
constexpr auto kStepsBlue = make_step_tables(64 * 64);

// The display's own grays take no part of a neighbouring level.
static_assert(kSteps8[1][170].dark == 1 && kSteps8[1][170].lighter == 0);
static_assert(kStepsBlue[0][0].dark == 3 && kStepsBlue[0][0].lighter == 0);
static_assert(kStepsBlue[0][255].dark == 1 && kStepsBlue[0][255].lighter == 4096);
static_assert(kSteps8[2][85].dark == 2 && kSteps8[2][85].lighter == 0);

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

constexpr std::size_t table_index(Light light) { return static_cast<std::size_t>(light); }

}  // namespace

void ordered8(std::span<uint8_t> plane, int width, int height, Light light) {
  ordered(plane, width, height, kBayer8, kSteps8[table_index(light)]);
}

void bluenoise(std::span<uint8_t> plane, int width, int height, Light light) {
  ordered(plane, width, height, kBlueNoise, kStepsBlue[table_index(light)]);
}

}  // namespace graypak
