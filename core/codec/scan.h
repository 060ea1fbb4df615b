// Walking a byte buffer by stretches: maximal runs of equal bytes, or of
// bytes equal or not to one value, found through the 64-byte masks of
// bytemask.h one set bit at a time. The encoders and the size count share it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/codec/bytemask.h"

namespace graypak::scan {

constexpr std::size_t kBlock = kMaskBlock;

// Calls stretch(first, end) for every stretch of `bytes`, in order, where
// starts(base) gives the stretches starting in the 64 bytes from base as a
// bit mask (never byte 0). The starts are taken one set bit at a time, so the
// only branches are one per stretch and one per 64 bytes.
template <class Starts, class Stretch>
void for_each_stretch(std::span<const uint8_t> bytes, Starts starts, Stretch stretch) {
  const std::size_t n = bytes.size();
  if (n == 0) {
    return;
  }
  std::size_t first = 0;
  for (std::size_t base = 0; base < n; base += kBlock) {
    for (uint64_t m = starts(base); m != 0; m &= m - 1) {
      const std::size_t i = base + static_cast<std::size_t>(std::countr_zero(m));
      stretch(first, i);
      first = i;
    }
  }
  stretch(first, n);
}

// Where runs of equal bytes start.
inline auto run_starts(std::span<const uint8_t> bytes) {
  return [bytes](std::size_t base) { return change_mask(bytes, base); };
}

// Where stretches of bytes equal to b and of bytes not equal to b start: where
// "equals b" differs from the byte before.
inline auto background_starts(std::span<const uint8_t> bytes, uint8_t b) {
  return [bytes, b](std::size_t base) {
    const uint64_t equal = equal_mask(bytes, base, b);
    const uint64_t before = base > 0 && bytes[base - 1] == b ? 1 : 0;
    const std::size_t count = std::min(kBlock, bytes.size() - base);
    const uint64_t valid = count == kBlock ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    const uint64_t first = base == 0 ? ~uint64_t{1} : ~uint64_t{0};
    return (equal ^ (equal << 1 | before)) & valid & first;
  };
}

// Calls piece(value, count) for every run of equal bytes, cut from its start
// into pieces of at most `limit` bytes. RLE and delta 1 share it.
template <class Piece>
void for_each_piece(std::span<const uint8_t> packed, std::size_t limit, Piece piece) {
  for_each_stretch(packed, run_starts(packed), [&](std::size_t first, std::size_t end) {
    const uint8_t value = packed[first];
    std::size_t count = end - first;
    for (; count > limit; count -= limit) {
      piece(value, limit);
    }
    piece(value, count);
  });
}

// Calls on_long(first, end) for every stretch that covers a whole aligned
// 64-byte block, among them every stretch longer than 126 bytes: only those
// can take more than one piece. starts(base) gives the stretch starts in the
// block at base as a bit mask, as for for_each_stretch; a block whose only
// start, if any, is its first byte lies inside one stretch, which is followed
// through the blocks with no start at all to its end.
template <class Starts, class Long>
void for_each_long_stretch(std::span<const uint8_t> bytes, Starts starts, Long on_long) {
  const std::size_t n = bytes.size();
  const auto highest = [](uint64_t m) {
    return 63 - static_cast<std::size_t>(std::countl_zero(m));
  };
  std::size_t first = 0;  // where the stretch running into the block starts
  std::size_t base = 0;
  while (base + kBlock <= n) {
    const uint64_t m = starts(base);
    if ((m & ~uint64_t{1}) != 0) {
      first = base + highest(m);
      base += kBlock;
      continue;
    }
    if (m != 0) {
      first = base;
    }
    std::size_t next = base + kBlock;
    uint64_t after = 0;
    while (next < n && (after = starts(next)) == 0) {
      next += kBlock;
    }
    if (next >= n) {
      on_long(first, n);
      return;
    }
    on_long(first, next + static_cast<std::size_t>(std::countr_zero(after)));
    base = next;
  }
}

}  // namespace graypak::scan
