// The three quantizers: the gray plane is rewritten in place into the level
// plane, one byte 0..3 per pixel, level 0 the lightest and 3 the darkest.
#pragma once

#include <cstdint>
#include <span>

namespace graypak {

// Which quantizer a run uses.
enum class DitherMode : uint8_t { none = 0, ordered = 1, diffuse = 2 };

// Plain quantization: gray g becomes level 3 - g / 64.
void twobit(std::span<uint8_t> plane);

// Ordered dithering with the 8x8 threshold table: levels 0 and 3 only. The
// pixel phase runs on across rows; the row phase advances once per row.
void dither(std::span<uint8_t> plane, int width, int height);

// One-dimensional error diffusion to the target grays 0, 85, 171, 255. The
// error is carried from each pixel to the next, across row ends.
void diffuse(std::span<uint8_t> plane, int width, int height);

// The quantizer `mode` over the width * height plane.
void quantize(DitherMode mode, std::span<uint8_t> plane, int width, int height);

}  // namespace graypak
