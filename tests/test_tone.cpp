// The tone stage (compositing, gray, the tone curve) and the quantizer table.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/pixels/gray.h"
#include "core/pixels/tone.h"
#include "core/quantize/classic.h"
#include "core/quantize/halftone.h"
#include "core/quantize/table.h"

namespace {

using namespace graypak;
using Bytes = std::vector<uint8_t>;

// Composites one RGBA pixel over `background` into a one-byte plane and returns that byte. Calls
// that omit `background` get a default-constructed Rgb, which the half-transparent tests below
// composite against.
uint8_t gray_of(Bytes rgba, GrayMode mode, Rgb background = {}) {
  Bytes plane(1);
  composite_gray(rgba, plane, background, mode);
  return plane[0];
}

TEST(Tone, OpaqueAverageIsGraypaksGray) {
  // Fixed seed 7 makes the 4096 pixels the same on every run. Every fourth byte is alpha and is
  // set to 255, so no pixel is blended with the background.
  std::mt19937 rng(7);
  Bytes rgba(4 * 4096);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    rgba[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(rng());
  }
  Bytes plane(4096);
  tone(rgba, plane, {.background = {}, .gray = GrayMode::average});
  for (std::size_t i = 0; i < plane.size(); ++i) {
    // Average mode must equal the floored integer mean, for example 10 + 11 + 13 = 34, and 34 / 3
    // gives 11.
    const unsigned sum = rgba[4 * i] + rgba[4 * i + 1] + rgba[4 * i + 2];
    ASSERT_EQ(plane[i], sum / 3) << i;
  }
}

TEST(Tone, GraysPassThroughLinearLightUnchanged) {
  for (int v = 0; v < 256; ++v) {
    const auto g = static_cast<uint8_t>(v);
    // The round trip through linear light must return every one of the 256 code values exactly,
    // not just approximately.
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
  // Pure red averages to exactly 255 / 3 = 85, so this check needs no tolerance.
  EXPECT_EQ(gray_of({255, 0, 0, 255}, GrayMode::average), 85);
}

TEST(Tone, HalfTransparentBlackOverWhiteIsHalfTheLight) {
  // Half the light is sRGB 188, not the 128 that mixing code values gives.
  EXPECT_NEAR(gray_of({0, 0, 0, 128}, GrayMode::luma), 188, 1);
  // Average mode also mixes in linear light, so it gives the same 188 as luma.
  EXPECT_NEAR(gray_of({0, 0, 0, 128}, GrayMode::average), 188, 1);
  // The mirror case, half-transparent white over black, must also land on 188.
  EXPECT_NEAR(gray_of({255, 255, 255, 128}, GrayMode::luma, {0, 0, 0}), 188, 1);
}

TEST(Tone, CurveOfEachAdjustment) {
  // A histogram with zero counts at every gray. It is the same for every case, so each curve
  // depends only on its options.
  const std::array<uint32_t, 256> none{};
  struct Case {
    const char* name;
    ToneOptions options;
    std::vector<std::pair<int, int>> points;  // gray in, gray out
  };
  // Worked numbers for the cases. Invert maps 100 to 255 - 100 = 155. Gamma 2 maps 64 to about
  // 128. Contrast 50 scales the distance from 128 by 1.5, so 64 goes to 32 and 200 to 236.
  // Brightness 20 adds 51, a fifth of 255, so 100 goes to 151 and 230 clamps at 255. Brightness
  // then invert turns 100 into 151, then 104, which shows brightness is applied before inversion.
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
    // Pixels 0 to 4 are 0 and pixels 5 to 9 are 255. Every later pixel is 100 + i % 51, which
    // spans 100 to 150.
    const auto g = static_cast<uint8_t>(i < 5 ? 0 : i < 10 ? 255 : 100 + i % 51);
    rgba.insert(rgba.end(), {g, g, g, 255});
  }
  Bytes plane(1000);
  tone(rgba, plane, {.background = {}, .normalize = true});
  EXPECT_EQ(plane[0], 0);
  EXPECT_EQ(plane[5], 255);
  // For i = 51, 51 % 51 = 0, so this pixel's gray is 100, the low end of the range.
  EXPECT_EQ(plane[51], 0);    // gray 100
  EXPECT_EQ(plane[50], 255);  // gray 150
  // (125 - 100) * 255 / 50 = 127.5, which is expected to round up to 128.
  EXPECT_EQ(plane[25], 128);  // gray 125, halfway

  // A flat picture has nothing to stretch and stays as it is.
  Bytes flat;
  for (int i = 0; i < 100; ++i) {
    flat.insert(flat.end(), {90, 90, 90, 255});
  }
  Bytes flat_plane(100);
  // Every pixel is 90, so there is no spread to stretch.
  tone(flat, flat_plane, {.background = {}, .gray = GrayMode::average, .normalize = true});
  EXPECT_EQ(flat_plane, Bytes(100, 90));
}

// Each row of the table runs the quantizer its name says: graypak's three
// as graypak runs them, the halftones as their functions do in the light asked
// for; and the rows are told apart by their pictures.
TEST(QuantizerTable, EachNameRunsItsQuantizer) {
  std::mt19937 rng(3);
  // A width of 37 is odd and not a multiple of 8, so row ends are exercised too.
  Bytes plane(37 * 5);
  for (uint8_t& g : plane) {
    g = static_cast<uint8_t>(rng());
  }
  const std::pair<const char*, DitherMode> classic[] = {{"ordered", DitherMode::ordered},
                                                        {"nodither", DitherMode::none},
                                                        {"diffuse", DitherMode::diffuse}};
  for (const auto& [name, mode] : classic) {
    const Quantizer* q = find_quantizer(name);
    ASSERT_NE(q, nullptr) << name;
    Bytes by_table = plane;
    Bytes direct = plane;
    run_quantizer(*q, by_table, 37, 5);
    // The table's row must give byte-for-byte the same output as calling quantize with the
    // matching mode.
    quantize(mode, direct, 37, 5);
    EXPECT_EQ(by_table, direct) << name;
    // graypak's three know nothing of light.
    EXPECT_FALSE(q->mixes_light) << name;
    Bytes in_gamma = plane;
    // Even when gamma light is asked for, the output must stay identical to the direct call.
    run_quantizer(*q, in_gamma, 37, 5, {.light = Light::gamma});
    EXPECT_EQ(in_gamma, direct) << name;
  }
  // The halftones, each called directly in every light.
  using Direct = void (*)(std::span<uint8_t>, Light);
  // Each lambda makes the direct call the table row should be equivalent to, using the same 37 by
  // 5 size. Each allocates its own scratch from the size helpers.
  const std::pair<const char*, Direct> halftones[] = {
      {"ordered8", [](std::span<uint8_t> p, Light l) { ordered8(p, 37, 5, l); }},
      {"bluenoise", [](std::span<uint8_t> p, Light l) { bluenoise(p, 37, 5, l); }},
      {"floyd",
       [](std::span<uint8_t> p, Light l) {
         std::vector<int32_t> scratch(diffusion_scratch_size(37));
         diffuse2d(Diffusion::floyd, p, 37, 5, l, scratch);
       }},
      {"atkinson",
       [](std::span<uint8_t> p, Light l) {
         std::vector<int32_t> scratch(diffusion_scratch_size(37));
         diffuse2d(Diffusion::atkinson, p, 37, 5, l, scratch);
       }},
      {"sierra",
       [](std::span<uint8_t> p, Light l) {
         std::vector<int32_t> scratch(diffusion_scratch_size(37));
         diffuse2d(Diffusion::sierra, p, 37, 5, l, scratch);
       }},
      {"search",
       [](std::span<uint8_t> p, Light l) {
         std::vector<int32_t> scratch(search_scratch_size(37, 5));
         search(p, 37, 5, {.light = l}, scratch);
       }},
  };
  for (const auto& [name, direct_run] : halftones) {
    const Quantizer* q = find_quantizer(name);
    ASSERT_NE(q, nullptr) << name;
    EXPECT_TRUE(q->mixes_light) << name;
    // Every light is checked separately, so a row cannot ignore its light setting and still pass.
    for (const Light light : {Light::linear, Light::gamma, Light::balanced}) {
      Bytes by_table = plane;
      Bytes direct = plane;
      run_quantizer(*q, by_table, 37, 5, {.light = light});
      direct_run(direct, light);
      EXPECT_EQ(by_table, direct) << name;
    }
  }
  // Every table row is run with default options on the same plane, and each result is kept for the
  // pairwise check below.
  std::vector<Bytes> results;
  for (const Quantizer& q : quantizers()) {
    EXPECT_FALSE(q.good_for.empty()) << q.name;
    // The lookup by name must return this exact row, which fails if an earlier row has the same
    // name.
    EXPECT_EQ(find_quantizer(q.name), &q) << "names are unique";
    results.push_back(plane);
    run_quantizer(q, results.back(), 37, 5);
  }
  // No two rows may produce identical output for this plane.
  for (std::size_t a = 0; a < results.size(); ++a) {
    for (std::size_t b = a + 1; b < results.size(); ++b) {
      EXPECT_NE(results[a], results[b]) << quantizers()[a].name << " " << quantizers()[b].name;
    }
  }
  EXPECT_EQ(quantizers()[0].name, "search");  // the default
  // Lookup is case-sensitive: "Search" does not find "search".
  EXPECT_EQ(find_quantizer("Search"), nullptr);
}

}  // namespace
