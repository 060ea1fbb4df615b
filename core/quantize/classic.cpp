// Plain quantization and ordered dithering, and the choice among the three
// quantizers. The loops are written for the compiler to vectorise.
#include "core/quantize/classic.h"

#include <array>
#include <cstddef>

#include "core/vectorize.h"

namespace graypak {

void twobit(std::span<uint8_t> plane) {
  for (uint8_t& g : plane) {
    g = static_cast<uint8_t>(3 - (g >> 6));
  }
}

namespace {

// 8x8 ordered-dither thresholds (0..63, each once), indexed [pixel phase][row phase].
constexpr std::array<std::array<uint8_t, 8>, 8> kDitherTable = {{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

// v < t, with v = gray >> 2, is gray < 4 * t. For each row phase, the 4 * t
// values along a row repeat every 8 pixels; 64 of them from any pixel phase
// let the inner loop of dither compare whole vectors.
constexpr std::size_t kLimitSpan = 64;
constexpr auto kDitherLimits = [] {
  std::array<std::array<uint8_t, kLimitSpan + 8>, 8> limits{};
  for (std::size_t b = 0; b < 8; ++b) {
    for (std::size_t k = 0; k < kLimitSpan + 8; ++k) {
      limits[b][k] = static_cast<uint8_t>(4 * kDitherTable[k % 8][b]);
    }
  }
  return limits;
}();

}  // namespace

GRAYPAK_VECTOR_CLONES
void dither(std::span<uint8_t> plane, int width, int height) {
  const std::size_t w = static_cast<std::size_t>(width);
  uint8_t* p = plane.data();
  std::size_t a = 0;  // pixel phase: runs on across rows
  for (int y = 0; y < height; ++y) {
    const uint8_t* limit = kDitherLimits[static_cast<std::size_t>(y) % 8].data() + a;
    std::size_t x = 0;
    for (; x + kLimitSpan <= w; x += kLimitSpan) {
      for (std::size_t k = 0; k < kLimitSpan; ++k) {
        p[x + k] = p[x + k] < limit[k] ? 3 : 0;
      }
    }
    for (std::size_t k = 0; x + k < w; ++k) {
      p[x + k] = p[x + k] < limit[k] ? 3 : 0;
    }
    p += w;
    a = (a + w) % 8;
  }
}

void quantize(DitherMode mode, std::span<uint8_t> plane, int width, int height) {
  switch (mode) {
    case DitherMode::none:
      twobit(plane);
      break;
    case DitherMode::ordered:
      dither(plane, width, height);
      break;
    case DitherMode::diffuse:
      diffuse(plane, width, height);
      break;
  }
}

}  // namespace graypak
