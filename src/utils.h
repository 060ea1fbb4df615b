// Pixel stages: the pixel buffer becomes the gray plane, the gray plane is
// quantized in place into the level plane (levels 0 = lightest .. 3 = darkest),
// and the level plane is packed four pixels to a byte.
#pragma once

#include <cstdint>
#include <span>

namespace graypak {

// Gray plane (top row first) from a bottom-up BGR pixel buffer: (b + g + r) / 3.
// `pixels` holds height rows of 3 * width + padding(width) bytes; `plane` holds
// width * height bytes, all written.
void gray(std::span<const uint8_t> pixels, std::span<uint8_t> plane, int width, int height);

// Ordered dithering with the 8x8 threshold table, in place: levels 0 and 3 only.
// The pixel phase runs on across rows; the row phase advances once per row.
void dither(std::span<uint8_t> plane, int width, int height);

// One-dimensional error diffusion to the targets 0, 85, 171, 255, in place.
// The error is carried from each pixel to the next, across row ends.
void diffuse(std::span<uint8_t> plane, int width, int height);

// Absolute value, used for the distances in `diffuse`.
int abs(int x);

// Packs the level plane four pixels to a byte, the first pixel in bits 7..6.
// `packed` holds width * height / 4 bytes; width is a multiple of 4.
void frameconv(std::span<const uint8_t> levels, std::span<uint8_t> packed, int width, int height);

}  // namespace graypak
