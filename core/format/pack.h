// Packing: four pixels of the level plane to a byte, and back.
#pragma once

#include <cstdint>
#include <span>

namespace graypak {

// Packs the level plane four pixels to a byte, the first pixel in bits 7..6.
// `packed` holds width * height / 4 bytes; the pixels follow one another
// across row ends.
void frameconv(std::span<const uint8_t> levels, std::span<uint8_t> packed, int width, int height);

// The level plane (one byte 0..3 per pixel) of a packed image; `levels` holds
// 4 * packed.size() bytes. The inverse of frameconv.
void unpack_levels(std::span<const uint8_t> packed, std::span<uint8_t> levels);

}  // namespace graypak
