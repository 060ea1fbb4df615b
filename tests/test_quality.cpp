// The quality measure: PSNR, SSIM and the eye's blur.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "core/quality/quality.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Floats = std::vector<float>;

std::size_t area(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

Bytes flat(int width, int height, uint8_t value) { return Bytes(area(width, height), value); }

double light_of(double gray) {
  const double c = gray / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// A plane with structure in it: stripes and a ramp.
Floats pattern(int width, int height) {
  Floats p(area(width, height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      p[area(width, y) + static_cast<std::size_t>(x)] =
          static_cast<float>((x / 3 + y / 5) % 2 == 0 ? 40 + 4 * x : 200 - 2 * y);
    }
  }
  return p;
}

TEST(Psnr, IdenticalPlanesAndAKnownDifference) {
  const Floats a = pattern(20, 10);
  EXPECT_EQ(graypak::psnr(a, a), std::numeric_limits<double>::infinity());
  Floats b = a;
  for (float& v : b) {
    v += 5;
  }
  EXPECT_NEAR(graypak::psnr(a, b), 20 * std::log10(255.0 / 5), 1e-9);
  // One pixel in 100 off by 50: the same mean square error.
  Floats c = a;
  c[7] += 50;
  c[0] = a[0];
  EXPECT_NEAR(graypak::psnr(a, c), 10 * std::log10(255.0 * 255.0 * 200 / 2500), 1e-9);
}

TEST(Ssim, OneForIdenticalSymmetricAndBounded) {
  const Floats a = pattern(24, 16);
  EXPECT_NEAR(graypak::ssim(a, a, 24, 16), 1.0, 1e-12);
  Floats inverse = a;
  for (float& v : inverse) {
    v = 255 - v;
  }
  Floats noisy = a;
  uint32_t seed = 7;
  for (float& v : noisy) {
    seed = seed * 1103515245u + 12345u;
    v += static_cast<float>(static_cast<int>((seed >> 16) % 41) - 20);
  }
  const double s_noisy = graypak::ssim(a, noisy, 24, 16);
  EXPECT_DOUBLE_EQ(s_noisy, graypak::ssim(noisy, a, 24, 16));
  EXPECT_LT(s_noisy, 0.99);
  EXPECT_GT(s_noisy, 0.0);
  // The inverse has the same structure with the opposite sign.
  const double s_inverse = graypak::ssim(a, inverse, 24, 16);
  EXPECT_LT(s_inverse, -0.5);
  EXPECT_GE(s_inverse, -1.0);
}

// The map says where two pictures differ: low at a local change, 1 where
// both are the same over the whole window.
TEST(Ssim, MapIsLowOnlyWhereThePicturesDiffer) {
  constexpr int kW = 40;
  constexpr int kH = 30;
  const Floats a = pattern(kW, kH);
  Floats b = a;
  for (int y = 5; y < 9; ++y) {
    for (int x = 5; x < 9; ++x) {
      b[area(kW, y) + static_cast<std::size_t>(x)] += 60;
    }
  }
  Floats map(area(kW, kH));
  graypak::ssim_map(a, b, map, kW, kH);
  EXPECT_LT(map[area(kW, 7) + 7], 0.9);
  EXPECT_NEAR(map[area(kW, 25) + 35], 1.0, 1e-6);
}

// The blur keeps its weights summing to 1: a flat plane stays flat up to the
// borders, and a single lit pixel spreads its light without losing any, the
// same amount to each side.
TEST(Viewed, BlurKeepsFlatAreasAndTotalLight) {
  constexpr int kW = 15;
  constexpr int kH = 11;
  Floats seen(area(kW, kH));
  graypak::viewed(flat(kW, kH, 123), seen, kW, kH);
  for (const float v : seen) {
    EXPECT_NEAR(v, 123.0, 1e-3);
  }
  Bytes dot = flat(kW, kH, 0);
  dot[5 * kW + 7] = 255;
  graypak::viewed(dot, seen, kW, kH);
  double total = 0;
  for (const float v : seen) {
    total += light_of(v);
  }
  EXPECT_NEAR(total, 1.0, 1e-4);
  EXPECT_NEAR(seen[5 * kW + 5], seen[5 * kW + 9], 1e-4);
  EXPECT_NEAR(seen[3 * kW + 7], seen[7 * kW + 7], 1e-4);
  EXPECT_GT(seen[5 * kW + 7], seen[5 * kW + 8]);
}

TEST(Quality, LevelsAgainstTheirSource) {
  constexpr int kW = 16;
  constexpr int kH = 8;
  const Bytes light_gray = flat(kW, kH, 1);  // shown as 170
  const auto same = graypak::quality(flat(kW, kH, 170), light_gray, kW, kH);
  EXPECT_EQ(same.psnr, std::numeric_limits<double>::infinity());
  EXPECT_NEAR(same.ssim, 1.0, 1e-12);
  const auto off = graypak::quality(flat(kW, kH, 160), light_gray, kW, kH);
  EXPECT_NEAR(off.psnr, 20 * std::log10(255.0 / 10), 0.01);
}

// What the blur is for: half black and half white pixels are seen as the
// gray of half the light, 188, not as black or white, so a checkerboard
// scores far better against that gray than plain black does, and better than
// against the gray 128 that adding stored values would predict.
TEST(Quality, ADitherIsSeenAsTheGrayOfItsLight) {
  constexpr int kW = 16;
  constexpr int kH = 16;
  Bytes checker(area(kW, kH));
  for (int i = 0; i < kW * kH; ++i) {
    checker[static_cast<std::size_t>(i)] = ((i % kW) + (i / kW)) % 2 == 0 ? 0 : 3;
  }
  const double as_188 = graypak::quality(flat(kW, kH, 188), checker, kW, kH).psnr;
  EXPECT_GT(as_188, graypak::quality(flat(kW, kH, 188), flat(kW, kH, 3), kW, kH).psnr + 20);
  EXPECT_GT(as_188, graypak::quality(flat(kW, kH, 128), checker, kW, kH).psnr + 10);
  const graypak::View stored{.sigma = 0.8, .linear = false};
  EXPECT_GT(graypak::quality(flat(kW, kH, 128), checker, kW, kH, stored).psnr,
            graypak::quality(flat(kW, kH, 188), checker, kW, kH, stored).psnr);
}

// The levels are shown as the panel's own grays when it has them: a level
// plane of 1 against a source of 150 is exact on a panel whose level 1 is
// 150, and ten levels off on one whose level 1 is 160.
TEST(Quality, ShowsThePanelsGrays) {
  constexpr int kW = 16;
  constexpr int kH = 8;
  const graypak::LevelGrays panel = {240, 150, 60, 10};
  const auto same = graypak::quality(flat(kW, kH, 150), flat(kW, kH, 1), kW, kH, {}, panel);
  EXPECT_EQ(same.psnr, std::numeric_limits<double>::infinity());
  const auto off =
      graypak::quality(flat(kW, kH, 150), flat(kW, kH, 1), kW, kH, {}, {240, 160, 60, 10});
  EXPECT_NEAR(off.psnr, 20 * std::log10(255.0 / 10), 0.01);
  Bytes shown(4);
  graypak::shown_grays(Bytes{3, 2, 1, 0}, shown, panel);
  EXPECT_EQ(shown, (Bytes{10, 60, 150, 240}));
}

// The columns of a halftone against its source, each averaged down in light:
// a plane of display grays drawn exactly has no error; a stretch of 8
// columns drawn a level too light is 85 levels off there, half of that over
// the 16-column run that holds it; a checkerboard of black and white is the
// gray of half the light, 188 to half a level, and 60 levels from the 128 of
// half the stored value; and a picture narrower than the run is one run.
TEST(WorstBand, ColumnsAveragedInLight) {
  constexpr int kW = 40;
  constexpr int kH = 6;
  Bytes exact(area(kW, kH));
  Bytes levels(area(kW, kH));
  for (std::size_t i = 0; i < exact.size(); ++i) {
    levels[i] = static_cast<uint8_t>(i % kW % 4);
    exact[i] = static_cast<uint8_t>(255 - 85 * levels[i]);
  }
  EXPECT_EQ(graypak::worst_band(exact, levels, kW, kH), 0.0);
  Bytes lighter = Bytes(area(kW, kH), 1);
  for (int y = 0; y < kH; ++y) {
    for (int x = 20; x < 28; ++x) {
      lighter[area(kW, y) + static_cast<std::size_t>(x)] = 0;
    }
  }
  EXPECT_NEAR(graypak::worst_band(flat(kW, kH, 170), lighter, kW, kH), 85.0 * 8 / 16, 1e-9);
  Bytes checker(area(kW, kH));
  for (std::size_t i = 0; i < checker.size(); ++i) {
    checker[i] = (i % kW + i / kW) % 2 == 0 ? 0 : 3;
  }
  EXPECT_NEAR(graypak::worst_band(flat(kW, kH, 188), checker, kW, kH), 0.0, 0.5);
  EXPECT_GT(graypak::worst_band(flat(kW, kH, 128), checker, kW, kH), 59.0);
  EXPECT_NEAR(graypak::worst_band(flat(8, 2, 160), flat(8, 2, 1), 8, 2), 10.0, 1e-9);
}

// The ramp runs from 0 to 255 across, rounded, the same in every row.
TEST(WorstBand, RampFromBlackToWhite) {
  Bytes r(area(320, 3));
  graypak::ramp(r, 320, 3);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[319], 255);
  EXPECT_EQ(r[160], 128);        // 255 * 160 / 319 = 127.9
  EXPECT_EQ(r[2 * 320 + 1], 1);  // 0.8
  EXPECT_EQ(r[320 + 160], r[160]);
}

}  // namespace
