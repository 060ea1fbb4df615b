// Gray conversion of bitmap rows, written for the compiler to vectorise.
#include "core/gray.h"

#include <cstddef>

#include "core/vectorize.h"

namespace graypak {

int padding(int width) { return (4 - 3 * width % 4) % 4; }

namespace {

// One row of gray values. (s * 43691) >> 17 equals s / 3 for every sum
// s <= 765; the multiply lets the loop run on vectors.
GRAYPAK_VECTOR_CLONES
void gray_row(const uint8_t* __restrict src, uint8_t* __restrict dst, std::size_t width) {
  for (std::size_t x = 0; x < width; ++x) {
    const auto sum = static_cast<uint16_t>(src[3 * x] + src[3 * x + 1] + src[3 * x + 2]);
    dst[x] = static_cast<uint8_t>(static_cast<uint16_t>(uint32_t{sum} * 43691u >> 16) >> 1);
  }
}

}  // namespace

void gray(std::span<const uint8_t> pixels, std::span<uint8_t> plane, int width, int height) {
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t stride = 3 * w + static_cast<std::size_t>(padding(width));
  uint8_t* dst = plane.data();
  // The bitmap stores its bottom row first; the plane starts with the top row.
  for (std::size_t r = static_cast<std::size_t>(height); r-- > 0; dst += w) {
    gray_row(pixels.data() + r * stride, dst, w);
  }
}

}  // namespace graypak
