// Pixel stages: gray conversion, ordered dithering, error diffusion, packing.
#include "utils.h"

#include <array>
#include <cstddef>

#include "graypak.h"

namespace graypak {

void gray(std::span<const uint8_t> pixels, std::span<uint8_t> plane, int width, int height) {
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t stride = 3 * w + static_cast<std::size_t>(padding(width));
  std::size_t i = 0;
  // The bitmap stores its bottom row first; the plane starts with the top row.
  for (std::size_t r = static_cast<std::size_t>(height); r-- > 0;) {
    const uint8_t* src = pixels.data() + r * stride;
    for (std::size_t x = 0; x < w; ++x, src += 3) {
      const int sum = src[0] + src[1] + src[2];
      plane[i++] = static_cast<uint8_t>(sum / 3);
    }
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

// Target grays of the diffusion; target j is written as level 3 - j.
constexpr std::array<int, 4> kTargets = {0, 85, 171, 255};

}  // namespace

void dither(std::span<uint8_t> plane, int width, int height) {
  std::size_t i = 0;
  unsigned a = 0;  // pixel phase: runs on across rows
  for (int y = 0; y < height; ++y) {
    const unsigned b = static_cast<unsigned>(y) % 8;  // row phase
    for (int x = 0; x < width; ++x, ++i) {
      const unsigned v = plane[i] >> 2;
      plane[i] = v < kDitherTable[a][b] ? 3 : 0;
      a = (a + 1) % 8;
    }
  }
}

int abs(int x) { return x < 0 ? -x : x; }

void diffuse(std::span<uint8_t> plane, int width, int height) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  int e = 0;  // carried on to the next pixel, across row ends, never reset
  for (std::size_t i = 0; i < n; ++i) {
    const int v = plane[i] + e;
    int best = 0;
    int best_distance = 999;
    for (int j = 0; j < 4; ++j) {
      const int d = abs(v - kTargets[j]);
      if (d < best_distance) {  // strict: a tie keeps the darker target
        best_distance = d;
        best = j;
      }
    }
    plane[i] = static_cast<uint8_t>(3 - best);
    e = v - kTargets[best];
  }
}

void frameconv(std::span<const uint8_t> levels, std::span<uint8_t> packed, int width, int height) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 4;
  const uint8_t* l = levels.data();
  for (std::size_t k = 0; k < n; ++k, l += 4) {
    packed[k] = static_cast<uint8_t>(l[0] * 64 + l[1] * 16 + l[2] * 4 + l[3]);
  }
}

}  // namespace graypak
