// The file format's own pieces: the 20-byte header and the packing of four
// levels to a byte (and its vector kernel against a plain version).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/format/lui.h"
#include "core/format/pack.h"
#include "tests/random_bytes.h"

namespace {

using namespace graypak;
using Bytes = std::vector<uint8_t>;
using testing_support::random_bytes;

TEST(Header, BigEndianFields) {
  const auto h = lui_header(320, 240, Method::delta2, 0xAB, 0x4B00);
  // Width 320 (0x0140) and height 240 (0x00F0) are 16-bit big-endian, delta2 is stored as the
  // 16-bit value 3, and the size 0x4B00 fills the last two bytes.
  const Bytes want = {'l', 'u', 'i', 'm', 0x01, 0x40, 0x00, 0xF0, 'l',  'u',
                      'd', '1', 0,   3,   0xAB, 0,    0,    0,    0x4B, 0x00};
  EXPECT_EQ(Bytes(h.begin(), h.end()), want);
}

// Plain packing: levels 0,1,2,3 give 0*64 + 1*16 + 2*4 + 3 = 0x1B, so the first level lands in the
// top two bits.
Bytes frameconv_reference(const Bytes& levels) {
  Bytes packed(levels.size() / 4);
  for (std::size_t k = 0; k < packed.size(); ++k) {
    packed[k] = static_cast<uint8_t>(levels[4 * k] * 64 + levels[4 * k + 1] * 16 +
                                     levels[4 * k + 2] * 4 + levels[4 * k + 3]);
  }
  return packed;
}

TEST(Frameconv, PacksFirstPixelIntoTopBits) {
  struct Case {
    Bytes levels;
    int width, height;
    Bytes want;
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 3, 2, 1, 0}, 8, 1, {0x1B, 0xE4}},
      {{1, 0, 0, 0, 0, 0, 0, 2, 3, 3, 3, 3, 0, 1, 0, 1}, 8, 2, {0x40, 0x02, 0xFF, 0x11}},
      {Bytes(8, 3), 4, 2, {0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    // Filled with 0x5A so any output byte frameconv leaves unwritten shows up as a mismatch.
    Bytes packed(c.levels.size() / 4, 0x5A);
    graypak::frameconv(c.levels, packed, c.width, c.height);
    EXPECT_EQ(packed, c.want);
  }
}

TEST(FrameconvKernel, MatchesReferenceOnLevelsAndOnAnyBytes) {
  std::mt19937 rng(4);
  for (const std::size_t n : {4u, 8u, 60u, 64u, 68u, 252u, 76800u}) {
    // Below 4 gives real levels; below 256 gives any byte, where the kernel must match the
    // reference's truncation to 8 bits.
    for (const unsigned below : {4u, 256u}) {
      const Bytes levels = random_bytes(rng, n, below);
      Bytes got(n / 4);
      frameconv(levels, got, static_cast<int>(n), 1);
      ASSERT_EQ(got, frameconv_reference(levels)) << n;
    }
  }
}

}  // namespace
