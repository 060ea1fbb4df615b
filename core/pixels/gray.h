// Gray conversion: the pixel rows of a 24-bit bitmap become the gray plane.
#pragma once

#include <cstdint>
#include <span>

namespace graypak {

// The classic gray of a pixel: the plain average of its three channels,
// rounded down. (s * 43691) >> 17 equals s / 3 for every sum s <= 765; the
// multiply lets a loop over pixels run on vectors. Every program's average
// gray is this one.
constexpr uint8_t average_gray(uint8_t b, uint8_t g, uint8_t r) {
  const auto sum = static_cast<uint16_t>(b + g + r);
  return static_cast<uint8_t>(static_cast<uint16_t>(uint32_t{sum} * 43691u >> 16) >> 1);
}

// Bytes (0..3) that end a 24-bit bitmap row of 3 * width bytes, so that every
// row starts at a multiple of 4.
int padding(int width);

// Gray plane (top row first) from a bottom-up BGR pixel buffer: average_gray,
// 0 black to 255 white. `pixels` holds height rows of 3 * width + padding(width)
// bytes; `plane` holds width * height bytes, all written.
void gray(std::span<const uint8_t> pixels, std::span<uint8_t> plane, int width, int height);

}  // namespace graypak
