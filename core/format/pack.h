// Packing: four pixels of the level plane to a byte. (The way back is the
// decoder's: decode_lui hands out the level plane.)
#pragma once

#include <cstdint>
#include <span>

namespace graypak {

// Packs the level plane four pixels to a byte, the first pixel in bits 7..6.
// `packed` holds width * height / 4 bytes; the pixels follow one another
// across row ends.
void frameconv(std::span<const uint8_t> levels, std::span<uint8_t> packed, int width, int height);

}  // namespace graypak
