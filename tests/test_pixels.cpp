// The pixel stages: the bitmap's row padding, graypak's gray (and its
// vector kernel against a plain version), and luimake's tone stage
// (compositing, gray, the tone curve).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/format/pack.h"
#include "core/pixels/gray.h"
#include "core/pixels/tone.h"
#include "core/quantize/classic.h"
#include "graypak/run.h"
#include "tests/random_bytes.h"

namespace {

using namespace graypak;
using Bytes = std::vector<uint8_t>;
using testing_support::random_bytes;

// padding takes a width in pixels and gives the bytes that bring a row of three bytes a pixel to a
// multiple of four, which comes to the width mod 4: width 3 is 9 bytes, padded by 3 to 12.
TEST(Padding, BytesToTheNextMultipleOfFour) {
  EXPECT_EQ(graypak::padding(1), 1);
  EXPECT_EQ(graypak::padding(2), 2);
  EXPECT_EQ(graypak::padding(3), 3);
  EXPECT_EQ(graypak::padding(4), 0);
  EXPECT_EQ(graypak::padding(320), 0);
}

// A 4x2 picture of three bytes a pixel, 12 bytes a row with no padding; the second row of the
// input comes out first in the plane.
TEST(Gray, WorkedExampleFlipsRowsAndTruncates) {
  const Bytes pixels = {0,   0,   0,  255, 255, 255, 10, 20, 31, 1,   1,   2,
                        200, 100, 50, 64,  64,  64,  63, 64, 64, 191, 192, 192};
  Bytes plane(8);
  graypak::gray(pixels, plane, 4, 2);
  // Each gray is the channel sum divided by 3, truncated: the first plane byte is (200+100+50)/3 =
  // 116.67, so 116, and (191+192+192)/3 gives 191.
  EXPECT_EQ(plane, (Bytes{116, 64, 63, 191, 0, 255, 20, 1}));
  graypak::twobit(plane);
  // twobit maps each gray to a level in place, white 255 to 0 and black 0 to 3; 63 and 64 land on
  // different levels, 3 and 2.
  EXPECT_EQ(plane, (Bytes{2, 2, 3, 1, 3, 0, 3, 3}));
  Bytes packed(2);
  graypak::frameconv(plane, packed, 4, 2);
  // frameconv packs four levels to a byte, the first pixel in the top two bits: 2,2,3,1 is 10 10
  // 11 01, which is 0xAD.
  EXPECT_EQ(packed, (Bytes{0xAD, 0xCF}));
}

// Three channels can sum to 764, beyond a byte, so the sum must be taken wider before dividing;
// 764 / 3 gives 254, and 2 / 3 gives 0.
TEST(Gray, SumsAreNotBytesAndQuotientTruncates) {
  const Bytes pixels = {255, 255, 254, 1, 1, 0, 0, 0, 2, 100, 100, 101};
  Bytes plane(4);
  graypak::gray(pixels, plane, 4, 1);
  EXPECT_EQ(plane, (Bytes{254, 0, 0, 100}));
}

// A plain loop that the vector kernel must match byte for byte, walking rows from the last stored
// to the first.
void gray_reference(const Bytes& pixels, Bytes& plane, int width, int height) {
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t stride = 3 * w + static_cast<std::size_t>(padding(width));
  std::size_t i = 0;
  // r-- > 0 tests before decrementing, so the unsigned counter visits height-1 down to 0 without
  // wrapping.
  for (std::size_t r = static_cast<std::size_t>(height); r-- > 0;) {
    for (std::size_t x = 0; x < w; ++x) {
      const uint8_t* s = &pixels[r * stride + 3 * x];
      plane[i++] = static_cast<uint8_t>((s[0] + s[1] + s[2]) / 3);
    }
  }
}

// Every sum of three bytes, 0..765, in one row: its gray is the sum / 3. The
// kernel divides by a multiply and a shift, (s * 43691) >> 17.
TEST(GrayKernel, EverySumDividesByThreeExactly) {
  // Checks the identity for all 766 sums; at the top, 765 * 43691 = 33423615, which over 2^17 is
  // 255 with a remainder of 255, and the product stays well inside 32 bits.
  for (unsigned s = 0; s <= 765; ++s) {
    ASSERT_EQ(s * 43691 >> 17, s / 3) << s;
  }
  constexpr int kWidth = 766;
  // One row of 766 pixels; 766 mod 4 leaves 2 padding bytes, left zero.
  Bytes pixels(std::size_t{3} * kWidth + static_cast<std::size_t>(padding(kWidth)), 0);
  for (int s = 0; s < kWidth; ++s) {
    // Pixel s spreads s over its channels, filling the first to 255, then the second, then the
    // third: s = 600 gives 255, 255, 90.
    pixels[std::size_t{3} * s] = static_cast<uint8_t>(std::min(s, 255));
    pixels[3 * s + 1] = static_cast<uint8_t>(std::clamp(s - 255, 0, 255));
    pixels[3 * s + 2] = static_cast<uint8_t>(std::max(s - 510, 0));
  }
  Bytes plane(kWidth);
  gray(pixels, plane, kWidth, 1);
  for (int s = 0; s < kWidth; ++s) {
    ASSERT_EQ(plane[s], s / 3) << s;
  }
}

TEST(GrayKernel, MatchesReferenceOnRandomPixels) {
  // A fixed seed keeps the random planes the same on every run.
  std::mt19937 rng(1);
  // The widths cover every padding from 0 to 3 and either side of 32 and 64; 76800 puts a whole
  // 320x240 picture in one row.
  const std::pair<int, int> sizes[] = {{1, 1},    {3, 2},     {4, 1},  {5, 7},
                                       {31, 3},   {32, 5},    {33, 4}, {64, 9},
                                       {100, 10}, {320, 240}, {4, 80}, {76800, 1}};
  for (const auto& [w, h] : sizes) {
    const std::size_t stride = 3 * static_cast<std::size_t>(w) + padding(w);
    const Bytes pixels = random_bytes(rng, stride * static_cast<std::size_t>(h));
    Bytes want(static_cast<std::size_t>(w) * h);
    Bytes got(want.size());
    gray_reference(pixels, want, w, h);
    gray(pixels, got, w, h);
    ASSERT_EQ(got, want) << w << "x" << h;
  }
}

// ---------------------------------------------------------------------------
// The tone stage.

uint8_t gray_of(Bytes rgba, GrayMode mode, Rgb background = {}) {
  // Composites a single RGBA pixel over the background and returns its gray.
  Bytes plane(1);
  composite_gray(rgba, plane, background, mode);
  return plane[0];
}

TEST(Tone, OpaqueAverageIsGraypaksGray) {
  std::mt19937 rng(7);
  Bytes rgba(std::size_t{4} * 4096);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    // Every alpha byte is 255, so compositing leaves the colour as it is and the average must
    // equal the truncated mean that gray gives.
    rgba[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(rng());
  }
  Bytes plane(4096);
  tone(rgba, plane, {.background = {}, .gray = GrayMode::average});
  for (std::size_t i = 0; i < plane.size(); ++i) {
    const unsigned sum = rgba[4 * i] + rgba[4 * i + 1] + rgba[4 * i + 2];
    ASSERT_EQ(plane[i], sum / 3) << i;
  }
}

TEST(Tone, GraysPassThroughLinearLightUnchanged) {
  for (int v = 0; v < 256; ++v) {
    const auto g = static_cast<uint8_t>(v);
    // Every code value survives the trip to linear light and back, so a neutral gray comes out as
    // it went in.
    ASSERT_EQ(linear_to_srgb(srgb_to_linear(g)), g);
    ASSERT_EQ(gray_of({g, g, g, 255}, GrayMode::luma), g);
    // Fully transparent: the background alone, whatever the colour.
    ASSERT_EQ(gray_of({0, 255, 0, 0}, GrayMode::luma, {g, g, g}), g);
  }
}

TEST(Tone, LumaWeighsGreenOverRedOverBlue) {
  // Rec. 709 luminance of the primaries, 0.2126, 0.7152 and 0.0722, as sRGB.
  EXPECT_NEAR(gray_of({255, 0, 0, 255}, GrayMode::luma), 127, 1);
  EXPECT_NEAR(gray_of({0, 255, 0, 255}, GrayMode::luma), 220, 1);
  EXPECT_NEAR(gray_of({0, 0, 255, 255}, GrayMode::luma), 76, 1);
  // Average mode has no weights: each primary at full gives 255 / 3 = 85.
  EXPECT_EQ(gray_of({255, 0, 0, 255}, GrayMode::average), 85);
}

TEST(Tone, HalfTransparentBlackOverWhiteIsHalfTheLight) {
  // Half the light is sRGB 188, not the 128 that mixing code values gives.
  EXPECT_NEAR(gray_of({0, 0, 0, 128}, GrayMode::luma), 188, 1);
  // Average mode also blends in linear light, so it gives the same 188.
  EXPECT_NEAR(gray_of({0, 0, 0, 128}, GrayMode::average), 188, 1);
  // Alpha 128 is just over half, so white over black lands as near 188 as black over white.
  EXPECT_NEAR(gray_of({255, 255, 255, 128}, GrayMode::luma, {0, 0, 0}), 188, 1);
}

TEST(Tone, CurveOfEachAdjustment) {
  // 256 zero counts for tone_curve's second argument; no case here sets normalize.
  const std::array<uint32_t, 256> none{};
  struct Case {
    const char* name;
    ToneOptions options;
    std::vector<std::pair<int, int>> points;  // gray in, gray out
  };
  // Traced: contrast 50 scales the distance from 128 by 1.5 and clamps, 64 to 32 and 200 to 236;
  // brightness 20 adds 51, 20 % of 255, so 100 gives 151 and 230 clamps at 255; gamma 2 gives 255
  // * sqrt(64/255) = 127.7, rounded to 128; brightness comes before inversion, 255 - 151 = 104.
  const Case cases[] = {
      {"default", {}, {{0, 0}, {1, 1}, {127, 127}, {254, 254}, {255, 255}}},
      {"invert", {.background = {}, .invert = true}, {{0, 255}, {100, 155}, {255, 0}}},
      {"gamma 2", {.background = {}, .gamma = 2.0}, {{0, 0}, {64, 128}, {255, 255}}},
      {"contrast 50",
       {.background = {}, .contrast = 50},
       {{64, 32}, {200, 236}, {0, 0}, {255, 255}}},
      {"brightness 20", {.background = {}, .brightness = 20}, {{100, 151}, {230, 255}}},
      {"brightness -100", {.background = {}, .brightness = -100}, {{255, 0}}},
      {"brightness then invert",
       {.background = {}, .brightness = 20, .invert = true},
       {{100, 104}}},
  };
  for (const Case& c : cases) {
    const auto curve = tone_curve(c.options, none);
    for (const auto& [in, out] : c.points) {
      EXPECT_EQ(curve[static_cast<std::size_t>(in)], out) << c.name << ", gray " << in;
    }
  }
}

TEST(Tone, NormalizeStretchesAllButHalfAPercentAtEachEnd) {
  // 1000 pixels: 5 stray black and 5 stray white ones (0.5 %, left out), the
  // rest from 100 to 150.
  Bytes rgba;
  for (int i = 0; i < 1000; ++i) {
    // Pixels 0 to 4 are black, 5 to 9 white, the rest 100 + i % 51, so index 51 holds 100, index
    // 50 holds 150 and index 25 holds 125.
    const auto g = static_cast<uint8_t>(i < 5 ? 0 : i < 10 ? 255 : 100 + i % 51);
    rgba.insert(rgba.end(), {g, g, g, 255});
  }
  Bytes plane(1000);
  tone(rgba, plane, {.background = {}, .normalize = true});
  // The strays, outside the kept range, clamp to 0 and 255; the range 100..150 stretches to
  // 0..255, so 125 is 25 / 50 of 255, 127.5, which rounds to 128.
  EXPECT_EQ(plane[0], 0);
  EXPECT_EQ(plane[5], 255);
  EXPECT_EQ(plane[51], 0);    // gray 100
  EXPECT_EQ(plane[50], 255);  // gray 150
  EXPECT_EQ(plane[25], 128);  // gray 125, halfway

  // A flat picture has nothing to stretch and stays as it is.
  Bytes flat;
  for (int i = 0; i < 100; ++i) {
    flat.insert(flat.end(), {90, 90, 90, 255});
  }
  Bytes flat_plane(100);
  // Every pixel is 90, so the kept range is a single gray with no width to stretch; the plane must
  // keep 90.
  tone(flat, flat_plane, {.background = {}, .gray = GrayMode::average, .normalize = true});
  EXPECT_EQ(flat_plane, Bytes(100, 90));
}

}  // namespace
