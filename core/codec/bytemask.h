// Bit masks over 64 bytes at a time: where a byte equals a value, and where a
// byte differs from the one before it. The codec walks runs and literal
// strings through them, one set bit at a time. On x86-64 a block is compared
// 16 bytes per instruction; the plain versions are the reference the tests
// hold those to, and what other machines use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace graypak {

constexpr std::size_t kMaskBlock = 64;

// Bit k is set when bytes[base + k] == value, for k < min(64, size - base).
inline uint64_t equal_mask_plain(std::span<const uint8_t> bytes, std::size_t base, uint8_t value) {
  uint64_t mask = 0;
  for (std::size_t k = 0; k < kMaskBlock && base + k < bytes.size(); ++k) {
    mask |= static_cast<uint64_t>(bytes[base + k] == value) << k;
  }
  return mask;
}

// Bit k is set when bytes[base + k] differs from the byte before it, for
// k < min(64, size - base); byte 0 has none before it and is never marked.
inline uint64_t change_mask_plain(std::span<const uint8_t> bytes, std::size_t base) {
  uint64_t mask = 0;
  for (std::size_t k = base == 0 ? 1 : 0; k < kMaskBlock && base + k < bytes.size(); ++k) {
    mask |= static_cast<uint64_t>(bytes[base + k] != bytes[base + k - 1]) << k;
  }
  return mask;
}

#if defined(__SSE2__)

// The 16 comparison results of a and b as bits, from byte 0.
inline uint64_t equal_bits(__m128i a, __m128i b) {
  return static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}

inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline uint64_t equal_mask(std::span<const uint8_t> bytes, std::size_t base, uint8_t value) {
  if (bytes.size() - base < kMaskBlock) {
    return equal_mask_plain(bytes, base, value);
  }
  const uint8_t* p = bytes.data() + base;
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  return equal_bits(load16(p), v) | equal_bits(load16(p + 16), v) << 16 |
         equal_bits(load16(p + 32), v) << 32 | equal_bits(load16(p + 48), v) << 48;
}

inline uint64_t change_mask(std::span<const uint8_t> bytes, std::size_t base) {
  if (base == 0 || bytes.size() - base < kMaskBlock) {
    return change_mask_plain(bytes, base);
  }
  const uint8_t* p = bytes.data() + base;
  const uint64_t same = equal_bits(load16(p), load16(p - 1)) |
                        equal_bits(load16(p + 16), load16(p + 15)) << 16 |
                        equal_bits(load16(p + 32), load16(p + 31)) << 32 |
                        equal_bits(load16(p + 48), load16(p + 47)) << 48;
  return ~same;
}

#else

inline uint64_t equal_mask(std::span<const uint8_t> bytes, std::size_t base, uint8_t value) {
  return equal_mask_plain(bytes, base, value);
}

inline uint64_t change_mask(std::span<const uint8_t> bytes, std::size_t base) {
  return change_mask_plain(bytes, base);
}

#endif

}  // namespace graypak
