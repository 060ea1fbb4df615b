// Gray conversion of bitmap rows, written for the compiler to vectorise.
#include "core/pixels/gray.h"

#include <cstddef>

#include "core/vectorize.h"

namespace graypak {

int padding(int width) { return (4 - 3 * width % 4) % 4; }

namespace {

// The multiply is the quotient for every sum three channels can make.
static_assert([] {
  for (unsigned s = 0; s <= 765; ++s) {
    const unsigned b = s < 255 ? s : 255;
    const unsigned g = s - b < 255 ? s - b : 255;
    if (average_gray(static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                     static_cast<uint8_t>(s - b - g)) != s / 3) {
      return false;
    }
  }
  return true;
}());

// One row of gray values.
GRAYPAK_VECTOR_CLONES
void gray_row(const uint8_t* __restrict src, uint8_t* __restrict dst, std::size_t width) {
  for (std::size_t x = 0; x < width; ++x) {
    dst[x] = average_gray(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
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
