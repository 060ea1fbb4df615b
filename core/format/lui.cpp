// The .lui header.
#include "core/format/lui.h"

namespace graypak {

// Lays the fields out in the order check_header reads them, each number big-endian in two bytes.
// Only the low 16 bits of width, height, method and payload_length are kept, so the caller must
// keep them at most 0xFFFF.
std::array<uint8_t, kHeaderSize> lui_header(int width, int height, Method method,
                                            uint8_t background, std::size_t payload_length) {
  const auto hi = [](std::size_t v) { return static_cast<uint8_t>(v >> 8 & 0xFF); };
  const auto lo = [](std::size_t v) { return static_cast<uint8_t>(v & 0xFF); };
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const auto m = static_cast<std::size_t>(method);
  return {'l',
          'u',
          'i',
          'm',
          hi(w),
          lo(w),
          hi(h),
          lo(h),
          'l',
          'u',
          'd',
          '1',
          hi(m),
          lo(m),
          background,
          0,
          0,
          0,
          hi(payload_length),
          lo(payload_length)};
}

}  // namespace graypak
