// Gray conversion: the pixel rows of a 24-bit bitmap become the gray plane.
#pragma once

#include <cstdint>
#include <span>

namespace graypak {

// Bytes (0..3) that end a 24-bit bitmap row of 3 * width bytes, so that every
// row starts at a multiple of 4.
int padding(int width);

// Gray plane (top row first) from a bottom-up BGR pixel buffer: (b + g + r) / 3,
// 0 black to 255 white. `pixels` holds height rows of 3 * width + padding(width)
// bytes; `plane` holds width * height bytes, all written.
void gray(std::span<const uint8_t> pixels, std::span<uint8_t> plane, int width, int height);

}  // namespace graypak
