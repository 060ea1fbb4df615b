// Pixel stages: gray conversion, the three quantizers and packing.
#include <gtest/gtest.h>

#include <vector>

#include "core/format/pack.h"
#include "core/pixels/gray.h"
#include "core/quantize/classic.h"
#include "graypak/run.h"

namespace {

using graypak::DitherMode;
using Bytes = std::vector<uint8_t>;

Bytes dithered(Bytes plane, int width, int height) {
  graypak::dither(plane, width, height);
  return plane;
}

Bytes diffused(Bytes plane, int width, int height) {
  graypak::diffuse(plane, width, height);
  return plane;
}

TEST(Gray, WorkedExampleFlipsRowsAndTruncates) {
  const Bytes pixels = {0,   0,   0,  255, 255, 255, 10, 20, 31, 1,   1,   2,
                        200, 100, 50, 64,  64,  64,  63, 64, 64, 191, 192, 192};
  Bytes plane(8);
  graypak::gray(pixels, plane, 4, 2);
  EXPECT_EQ(plane, (Bytes{116, 64, 63, 191, 0, 255, 20, 1}));
  graypak::twobit(plane);
  EXPECT_EQ(plane, (Bytes{2, 2, 3, 1, 3, 0, 3, 3}));
  Bytes packed(2);
  graypak::frameconv(plane, packed, 4, 2);
  EXPECT_EQ(packed, (Bytes{0xAD, 0xCF}));
}

TEST(Gray, SumsAreNotBytesAndQuotientTruncates) {
  const Bytes pixels = {255, 255, 254, 1, 1, 0, 0, 0, 2, 100, 100, 101};
  Bytes plane(4);
  graypak::gray(pixels, plane, 4, 1);
  EXPECT_EQ(plane, (Bytes{254, 0, 0, 100}));
}

TEST(Twobit, ThresholdsFallAt64_128_192) {
  Bytes plane = {0, 63, 64, 127, 128, 191, 192, 255};
  graypak::twobit(plane);
  EXPECT_EQ(plane, (Bytes{3, 3, 2, 2, 1, 1, 0, 0}));
}

// Ordered dithering: the pixel phase runs on across rows, so rows of a width
// that leaves 4 modulo 8 alternate between two halves of the table.
TEST(Dither, WorkedExamplesAndPhases) {
  struct Case {
    Bytes plane;
    int width, height;
    Bytes want;
  };
  const Case cases[] = {
      {Bytes(12, 128), 4, 3, {0, 3, 0, 3, /**/ 3, 0, 3, 0, /**/ 0, 3, 0, 3}},
      {Bytes(16, 128), 8, 2, {0, 3, 0, 3, 0, 3, 0, 3, /**/ 0, 0, 3, 0, 3, 0, 3, 0}},
      // v = 0 everywhere: level 0 only where both phases are 0.
      {Bytes(12 * 9, 3), 12, 9,
       [] {
         Bytes w(12 * 9, 3);
         w[0] = w[8] = w[12 * 8] = w[12 * 8 + 8] = 0;
         return w;
       }()},
      {Bytes(8, 252), 8, 1, Bytes(8, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dithered(c.plane, c.width, c.height), c.want) << c.width << "x" << c.height;
  }
}

TEST(Dither, ConstantGrayGives63MinusVDarkPixelsPer64Phases) {
  for (int v = 0; v < 64; ++v) {
    const Bytes out = dithered(Bytes(64, static_cast<uint8_t>(4 * v + 1)), 8, 8);
    int dark = 0;
    for (const uint8_t l : out) {
      ASSERT_TRUE(l == 0 || l == 3);
      dark += l == 3;
    }
    EXPECT_EQ(dark, 63 - v) << v;
  }
}

TEST(Dither, EachCallStartsAtPhaseZero) {
  Bytes plane(32, 128);
  EXPECT_EQ(dithered(plane, 4, 8), dithered(plane, 4, 8));
  EXPECT_EQ(dithered(Bytes(4, 0), 4, 1), (Bytes{0, 3, 3, 3}));
}

TEST(Diffuse, WorkedExamplesTiesAndCarriedError) {
  struct Case {
    Bytes plane;
    int width, height;
    Bytes want;
  };
  const Case cases[] = {
      // The error of a row's last pixel reaches the next row's first.
      {{0, 0, 0, 100, 100, 100, 100, 100}, 4, 2, {3, 3, 3, 2, 2, 1, 2, 2}},
      // Ties at 128 and 213 go to the darker target.
      {Bytes(8, 128), 4, 2, {2, 1, 2, 1, 2, 1, 2, 1}},
      {Bytes(8, 213), 8, 1, {1, 0, 1, 0, 1, 0, 1, 0}},
      {Bytes(8, 42), 8, 1, {3, 2, 3, 2, 3, 2, 3, 2}},
      {Bytes(8, 64), 8, 1, {2, 2, 3, 2, 2, 2, 3, 2}},
      {Bytes(4, 0), 4, 1, {3, 3, 3, 3}},
      {Bytes(4, 255), 4, 1, {0, 0, 0, 0}},
      // The error passes unchanged through black and white pixels.
      {{43, 0, 0, 150}, 4, 1, {2, 3, 3, 2}},
      {{128, 255, 255, 100}, 4, 1, {2, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(diffused(c.plane, c.width, c.height), c.want);
  }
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
    Bytes packed(c.levels.size() / 4, 0x5A);
    graypak::frameconv(c.levels, packed, c.width, c.height);
    EXPECT_EQ(packed, c.want);
  }
}

TEST(Padding, BytesToTheNextMultipleOfFour) {
  EXPECT_EQ(graypak::padding(1), 1);
  EXPECT_EQ(graypak::padding(2), 2);
  EXPECT_EQ(graypak::padding(3), 3);
  EXPECT_EQ(graypak::padding(4), 0);
  EXPECT_EQ(graypak::padding(320), 0);
}

}  // namespace
