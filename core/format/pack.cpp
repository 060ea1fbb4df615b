// Packing of the level plane, written for the compiler to vectorise.
#include "core/format/pack.h"

#include <cstddef>

#include "core/vectorize.h"

namespace graypak {

GRAYPAK_VECTOR_CLONES
void frameconv(std::span<const uint8_t> levels, std::span<uint8_t> packed, int width, int height) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 4;
  const uint8_t* l = levels.data();
  uint8_t* out = packed.data();
  for (std::size_t k = 0; k < n; ++k) {
    out[k] =
        static_cast<uint8_t>(l[4 * k] * 64 + l[4 * k + 1] * 16 + l[4 * k + 2] * 4 + l[4 * k + 3]);
  }
}

}  // namespace graypak
