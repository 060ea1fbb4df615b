// The quantizers: graypak's three (worked examples, and their vector kernels
// against plain versions kept here), the halftones (solid display grays, the
// share of the two levels around a gray, serpentine order, bounded error,
// the search's error model, determinism and a few golden outputs), and the
// table that names them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/grays.h"
#include "core/quantize/classic.h"
#include "core/quantize/halftone.h"
#include "core/quantize/table.h"
#include "tests/random_bytes.h"

namespace {

using namespace graypak;
using Bytes = std::vector<uint8_t>;
using testing_support::random_bytes;

// ---------------------------------------------------------------------------
// graypak's three.

Bytes dithered(Bytes plane, int width, int height) {
  graypak::dither(plane, width, height);
  return plane;
}

Bytes diffused(Bytes plane, int width, int height) {
  graypak::diffuse(plane, width, height);
  return plane;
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
      {Bytes(std::size_t{12} * 9, 3), 12, 9,
       [] {
         Bytes w(std::size_t{12} * 9, 3);
         w[0] = w[8] = w[std::size_t{12} * 8] = w[std::size_t{12} * 8 + 8] = 0;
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
      dark += l == 3 ? 1 : 0;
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

constexpr uint8_t kDitherTable[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

Bytes dither_reference(Bytes plane, int width, int height) {
  std::size_t i = 0;
  unsigned a = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x, ++i) {
      plane[i] = (plane[i] >> 2) < kDitherTable[a][y % 8] ? 3 : 0;
      a = (a + 1) % 8;
    }
  }
  return plane;
}

Bytes diffuse_reference(Bytes plane) {
  constexpr int kTargets[4] = {0, 85, 171, 255};
  int e = 0;
  for (uint8_t& g : plane) {
    const int v = g + e;
    int best = 0;
    for (int j = 1; j < 4; ++j) {
      if (std::abs(v - kTargets[j]) < std::abs(v - kTargets[best])) {
        best = j;
      }
    }
    g = static_cast<uint8_t>(3 - best);
    e = v - kTargets[best];
  }
  return plane;
}

// Both dither phases: every width 4..64 in steps of 4 (the pixel phase at the
// start of a row is then 0 or 4), over more than eight rows, and wider rows
// that cross the 64-pixel blocks of the kernel.
TEST(DitherKernel, MatchesReferenceForEveryWidthAndPhase) {
  std::mt19937 rng(2);
  std::vector<int> widths;
  for (int w = 4; w <= 64; w += 4) {
    widths.push_back(w);
  }
  widths.insert(widths.end(), {1, 3, 7, 68, 124, 128, 132, 320});
  for (const int w : widths) {
    for (const int h : {1, 9, 17}) {
      const Bytes plane = random_bytes(rng, static_cast<std::size_t>(w) * h);
      Bytes got = plane;
      dither(got, w, h);
      ASSERT_EQ(got, dither_reference(plane, w, h)) << w << "x" << h;
    }
  }
}

TEST(DiffuseKernel, MatchesReferenceOnLongPlanes) {
  std::mt19937 rng(3);
  std::vector<Bytes> planes = {random_bytes(rng, 200000), random_bytes(rng, 4096, 2),
                               random_bytes(rng, 4096, 4)};
  // Long stretches of the extremes push the error to both ends of its range.
  Bytes extremes;
  while (extremes.size() < 100000) {
    const uint8_t v = rng() % 2 == 0 ? rng() % 8 : 255 - rng() % 8;
    extremes.insert(extremes.end(), 1 + rng() % 40, v);
  }
  planes.push_back(extremes);
  for (int v = 0; v < 256; ++v) {
    planes.emplace_back(300, static_cast<uint8_t>(v));
  }
  for (const Bytes& plane : planes) {
    Bytes got = plane;
    diffuse(got, static_cast<int>(got.size()), 1);
    ASSERT_EQ(got, diffuse_reference(plane)) << plane.size() << " pixels from " << int{plane[0]};
  }
}

// A plane on which every gray arrives with every carried error, -42..43, at
// least once: a walk that takes an unvisited gray for the current error while
// there is one, and a random gray otherwise.
TEST(DiffuseKernel, MatchesReferenceForEveryGrayAndCarriedError) {
  constexpr int kTargets[4] = {0, 85, 171, 255};
  std::mt19937 rng(5);
  std::vector<std::vector<bool>> seen(86, std::vector<bool>(256));
  std::size_t unseen = std::size_t{86} * 256;
  Bytes plane;
  int e = 0;
  while (unseen > 0) {
    const int carried = e + 42;
    auto& row = seen[static_cast<std::size_t>(carried)];
    int g = static_cast<int>(rng() % 256);
    for (int k = 0; k < 256; ++k) {
      if (!row[static_cast<std::size_t>(k)]) {
        g = k;
        break;
      }
    }
    unseen -= row[static_cast<std::size_t>(g)] ? 0 : 1;
    row[static_cast<std::size_t>(g)] = true;
    plane.push_back(static_cast<uint8_t>(g));
    const int v = g + e;
    int best = 0;
    for (int j = 1; j < 4; ++j) {
      best = std::abs(v - kTargets[j]) < std::abs(v - kTargets[best]) ? j : best;
    }
    e = v - kTargets[best];
  }
  Bytes got = plane;
  diffuse(got, static_cast<int>(got.size()), 1);
  EXPECT_EQ(got, diffuse_reference(plane)) << plane.size() << " pixels";
}

// ---------------------------------------------------------------------------
// The halftones.

constexpr std::array<Light, 3> kLights = {Light::linear, Light::gamma, Light::balanced};

const Quantizer& named(std::string_view name) {
  const Quantizer* q = graypak::find_quantizer(name);
  if (q == nullptr) {
    throw std::invalid_argument(std::string(name) + " is not in the table");
  }
  return *q;
}

// The rows of the table that mix in the light: the halftones.
std::vector<const Quantizer*> halftones() {
  std::vector<const Quantizer*> rows;
  for (const Quantizer& q : graypak::quantizers()) {
    if (q.mixes_light) {
      rows.push_back(&q);
    }
  }
  return rows;
}

constexpr std::array<std::string_view, 3> kDiffusers = {"floyd", "atkinson", "sierra"};

Bytes quantized(const Quantizer& q, Bytes plane, int width, int height, Light light,
                int32_t scratch_fill = 0) {
  std::vector<int32_t> scratch(q.scratch_size(width, height), scratch_fill);
  q.run(plane, width, height, {.light = light}, scratch);
  return plane;
}

std::size_t area(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

std::string label(const Quantizer& q, Light light) {
  constexpr std::array<const char*, 3> kNames = {" linear", " gamma", " balanced"};
  return std::string(q.name) + kNames[static_cast<std::size_t>(light)];
}

// The light of a gray on the sRGB curve, worked out here apart from the
// quantizers' own table.
double light_of(int gray) {
  const double c = gray / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The value a gray is mixed by in `light`, worked out here apart from the
// quantizers' own tables: its light, that light to the power 1/1.15, or the
// stored gray itself.
double mixed_value(int gray, Light light) {
  switch (light) {
    case Light::linear:
      return light_of(gray);
    case Light::balanced:
      return std::pow(light_of(gray), 1 / 1.15);
    case Light::gamma:
      break;
  }
  return gray / 255.0;
}

// A deterministic picture with smooth and sharp parts: a ramp, a bright disc
// and a little noise.
Bytes fixture(int width, int height) {
  Bytes p(area(width, height));
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int dx = x - width / 3;
      const int dy = y - height / 2;
      int g = 255 * x / width + static_cast<int>((seed >> 16) % 17) - 8;
      if (dx * dx + dy * dy < width * height / 12) {
        g = 230 - y;
      }
      p[area(width, y) + static_cast<std::size_t>(x)] = static_cast<uint8_t>(std::clamp(g, 0, 255));
    }
  }
  return p;
}

// The display has the grays 255, 170, 85 and 0, so each must come out as its
// own level alone, with no dots of the levels beside it, at any size.
TEST(Halftone, DisplayGraysComeOutSolid) {
  const std::array<std::array<int, 2>, 3> sizes = {{{1, 1}, {13, 9}, {4, 33}}};
  for (const Quantizer* info : halftones()) {
    for (const Light light : kLights) {
      for (const auto& [w, h] : sizes) {
        for (int g = 0; g <= 255; g += 85) {
          const Bytes out =
              quantized(*info, Bytes(area(w, h), static_cast<uint8_t>(g)), w, h, light);
          EXPECT_EQ(out, Bytes(out.size(), 3 - g / 85))
              << label(*info, light) << " gray " << g << " " << w << "x" << h;
        }
      }
    }
  }
}

// A display gray beside other tones is drawn as its own level alone, up to
// its edges: a bar of 170 on light paper, as in a settings screen, and a
// black box in a dark gray. The error of the tones around it must not put
// dots of a neighbouring level into it.
TEST(Halftone, DisplayGraysBesideOtherTonesStaySolid) {
  constexpr int kW = 40;
  constexpr int kH = 24;
  Bytes plane(area(kW, kH), 236);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t& g = plane[area(kW, y) + static_cast<std::size_t>(x)];
      if (y >= 4 && y < 8 && x >= 6 && x < 34) {
        g = 170;
      } else if (y >= 12) {
        g = x >= 10 && x < 30 && y >= 15 && y < 21 ? 0 : 40;
      }
    }
  }
  for (const Quantizer* info : halftones()) {
    for (const Light light : kLights) {
      const Bytes out = quantized(*info, plane, kW, kH, light);
      for (std::size_t i = 0; i < plane.size(); ++i) {
        if (plane[i] % 85 == 0) {
          EXPECT_EQ(out[i], 3 - plane[i] / 85) << label(*info, light) << " pixel " << i;
        }
      }
    }
  }
}

// With a panel's own grays, every halftone aims at them: a flat gray that is
// one of them comes out as its level alone; one between two of them mixes
// those two levels in the share of its light (of its value in the light
// asked for) between theirs, held as the usual grays are below; and one
// lighter than the lightest or darker than the darkest is that level alone.
// The grays are uneven and the test grays sit where the usual levels would
// draw them otherwise: 200 lies between the usual 170 and 255 but is the
// panel's lightest level here.
TEST(Halftone, AimsAtThePanelsGrays) {
  constexpr LevelGrays kPanel = {200, 150, 60, 20};
  constexpr int kSide = 64;
  struct Case {
    int gray;
    int lighter;  // the level drawn with it, or the lighter of two
    int darker;
  };
  const Case cases[] = {{200, 0, 0}, {150, 1, 1}, {60, 2, 2},  {20, 3, 3}, {230, 0, 0},
                        {5, 3, 3},   {175, 0, 1}, {100, 1, 2}, {35, 2, 3}};
  for (const Quantizer* info : halftones()) {
    const bool ordered = info->name == "ordered8" || info->name == "bluenoise";
    const double tolerance = ordered ? 1.0 / 128 + 1e-3 : info->name == "search" ? 0.025 : 0.01;
    for (const Light light : kLights) {
      for (const Case& c : cases) {
        const std::string what = label(*info, light) + " gray " + std::to_string(c.gray);
        Bytes out(area(kSide, kSide), static_cast<uint8_t>(c.gray));
        run_quantizer(*info, out, kSide, kSide, {light, kPanel});
        const auto n_lighter = std::count(out.begin(), out.end(), c.lighter);
        const auto n_darker = std::count(out.begin(), out.end(), c.darker);
        if (c.lighter == c.darker) {
          EXPECT_EQ(n_lighter, kSide * kSide) << what;
          continue;
        }
        EXPECT_EQ(n_lighter + n_darker, kSide * kSide) << what;
        const auto u = static_cast<std::size_t>(c.lighter);
        const double share = (mixed_value(c.gray, light) - mixed_value(kPanel[u + 1], light)) /
                             (mixed_value(kPanel[u], light) - mixed_value(kPanel[u + 1], light));
        if (info->name != "atkinson") {
          EXPECT_NEAR(static_cast<double>(n_lighter) / (kSide * kSide), share, tolerance) << what;
        }
      }
    }
  }
}

// Every flat gray between two display grays is drawn with those two levels
// only, the lighter one on the share of the pixels that keeps the tone: by
// light in linear mode, by gray value in gamma mode, by light to the power
// 1/1.15 in balanced mode. Ordered tables repeat within the 64x64 patch, so
// their share is exact to half a threshold rank (plus the rounding of the
// value tables). Diffusion loses a little at the borders, under 1%. Within
// 2% of a display gray the search may leave out the last few lone dots,
// which its eye model counts as more than the light they add, so it is held
// to 2.5%. Atkinson passes on only 3/4 of the error and so drifts towards
// the nearer level; its share is not checked.
TEST(Halftone, FlatGrayMixesItsTwoLevelsInProportion) {
  constexpr int kSide = 64;
  for (const Quantizer* info : halftones()) {
    const bool ordered = info->name == "ordered8" || info->name == "bluenoise";
    const double tolerance = ordered ? 1.0 / 128 + 1e-4 : info->name == "search" ? 0.025 : 0.01;
    for (const Light light : kLights) {
      for (int g = 1; g < 255; ++g) {
        if (g % 85 == 0) {
          continue;
        }
        const int lighter = g / 85 * 85 + 85;
        const int darker = lighter - 85;
        const double share = (mixed_value(g, light) - mixed_value(darker, light)) /
                             (mixed_value(lighter, light) - mixed_value(darker, light));
        const Bytes out = quantized(*info, Bytes(area(kSide, kSide), static_cast<uint8_t>(g)),
                                    kSide, kSide, light);
        const auto n_lighter = std::count(out.begin(), out.end(), 3 - lighter / 85);
        const auto n_darker = std::count(out.begin(), out.end(), 3 - darker / 85);
        const std::string what = label(*info, light) + " gray " + std::to_string(g);
        EXPECT_EQ(n_lighter + n_darker, kSide * kSide) << what;
        const bool keeps_share = info->name != "atkinson";
        if (keeps_share) {
          EXPECT_NEAR(static_cast<double>(n_lighter) / (kSide * kSide), share, tolerance) << what;
        }
      }
    }
  }
}

Bytes mirrored(Bytes row) {
  std::reverse(row.begin(), row.end());
  return row;
}

// Rows run alternately left to right and right to left. Above a row of black,
// which is exact and passes no error on, a row is quantized right to left, as
// its mirror image is left to right; two rows of black bring it back to left
// to right. The fixture row has two pairs of dark grays near the rounding
// point between black and 85 (the first pair for linear and balanced light,
// the second for gamma), where the error a pixel is handed decides which of
// the pair gets the dot, so the two directions put it in different places;
// the test first checks that they do.
TEST(Halftone, DiffusionRowsAlternateDirection) {
  const Bytes row = {0, 59, 57, 0, 0, 0, 0, 42, 41, 0, 0, 0, 0};
  const int w = static_cast<int>(row.size());
  for (const std::string_view name : kDiffusers) {
    const Quantizer* m = &named(name);
    for (const Light light : kLights) {
      const Bytes forward = quantized(*m, row, w, 1, light);
      const Bytes backward = mirrored(quantized(*m, mirrored(row), w, 1, light));
      ASSERT_NE(forward, backward) << label(*m, light) << ": the fixture must tell the directions";
      Bytes two(row.size(), 0);
      two.insert(two.end(), row.begin(), row.end());
      const Bytes out2 = quantized(*m, two, w, 2, light);
      EXPECT_EQ(Bytes(out2.begin() + w, out2.end()), backward) << label(*m, light);
      Bytes three(2 * row.size(), 0);
      three.insert(three.end(), row.begin(), row.end());
      const Bytes out3 = quantized(*m, three, w, 3, light);
      EXPECT_EQ(Bytes(out3.begin() + std::ptrdiff_t{2} * w, out3.end()), forward)
          << label(*m, light);
    }
  }
}

// Over rows of 65536 pixels of one gray, the carried error neither grows nor
// wraps around: every pixel keeps to the two levels around the gray, and the
// end of each row has the same mixture as its start.
TEST(Halftone, DiffusionErrorStaysBoundedOverLongRows) {
  constexpr int kWidth = 1 << 16;
  constexpr int kHeight = 4;
  constexpr int kWindow = 4096;
  for (const std::string_view name : kDiffusers) {
    const Quantizer* m = &named(name);
    for (const Light light : kLights) {
      for (const int g : {30, 128, 222}) {
        const Bytes out =
            quantized(*m, Bytes(std::size_t{kWidth} * kHeight, g), kWidth, kHeight, light);
        const auto lighter = static_cast<uint8_t>(2 - g / 85);
        const std::string what = label(*m, light) + " gray " + std::to_string(g);
        for (int y = 0; y < kHeight; ++y) {
          const auto row = out.begin() + std::ptrdiff_t{kWidth} * y;
          EXPECT_TRUE(std::all_of(row, row + kWidth,
                                  [&](uint8_t l) { return l == lighter || l == lighter + 1; }))
              << what << " row " << y;
          const auto first = std::count(row, row + kWindow, lighter);
          const auto last = std::count(row + kWidth - kWindow, row + kWidth, lighter);
          EXPECT_LE(std::abs(first - last), kWindow / 100) << what << " row " << y;
        }
      }
    }
  }
}

// The search starts from floyd and takes a change only when it lowers the
// modelled error: on any picture it ends at most at floyd's error, and on a
// picture with smooth and sharp parts well below it. The same for a panel
// whose middle grays lie next to black and white, where one level's step
// spans almost all of the light: the tone term's sums must still fit their
// 32 bits (the sanitizers of CI would see them wrap).
TEST(Halftone, SearchNeverRaisesTheModelledError) {
  constexpr int kW = 41;
  constexpr int kH = 29;
  Bytes ramp(area(kW, kH));
  Bytes noise(area(kW, kH));
  uint32_t seed = 7;
  for (std::size_t i = 0; i < ramp.size(); ++i) {
    ramp[i] = static_cast<uint8_t>(i * 255 / ramp.size());
    seed = seed * 1103515245u + 12345u;
    noise[i] = static_cast<uint8_t>(seed >> 24);
  }
  const std::array<std::pair<const char*, Bytes>, 4> pictures = {
      {{"fixture", fixture(kW, kH)},
       {"ramp", ramp},
       {"noise", noise},
       {"flat", Bytes(ramp.size(), 60)}}};
  for (const LevelGrays grays : {kUsualGrays, LevelGrays{255, 254, 1, 0}}) {
    for (const Light light : kLights) {
      const HalftoneOptions options{light, grays};
      for (const auto& [what, gray] : pictures) {
        Bytes start = gray;
        Bytes searched = gray;
        run_quantizer(named("floyd"), start, kW, kH, options);
        run_quantizer(named("search"), searched, kW, kH, options);
        const double before = graypak::model_error(gray, start, kW, kH, options);
        const double after = graypak::model_error(gray, searched, kW, kH, options);
        EXPECT_LE(after, before) << label(named("search"), light) << " " << what << " grays "
                                 << int{grays[1]};
        if (std::string_view(what) == "fixture") {
          EXPECT_LT(after, before * 0.9) << label(named("search"), light);
        }
      }
    }
  }
}

// The search ends where no pixel's level can change to another that fits its
// gray and lower the modelled error, as model_error computes it directly:
// the error the search keeps track of is the one it claims to lower. (On a
// picture this small it runs until it finds nothing to change.) Pixels
// within 5% of a display gray, which the search leaves as diffusion drew
// them, are not asked (a margin of 1% keeps clear of the rounding of the
// quantizers' tables).
TEST(Halftone, SearchEndsWhereNoSingleChangeLowersTheError) {
  constexpr int kW = 21;
  constexpr int kH = 19;
  const Bytes gray = fixture(kW, kH);
  for (const Light light : kLights) {
    const Bytes levels = quantized(named("search"), gray, kW, kH, light);
    const double error = graypak::model_error(gray, levels, kW, kH, {.light = light});
    for (std::size_t i = 0; i < levels.size(); ++i) {
      // The levels the search may use: the two around the gray, or a
      // display gray's own.
      const int darker = 3 - gray[i] / 85;
      const int lighter = gray[i] % 85 == 0 ? darker : darker - 1;
      const int below = 255 - 85 * darker;
      const double share = (mixed_value(gray[i], light) - mixed_value(below, light)) /
                           (mixed_value(below + 85, light) - mixed_value(below, light));
      if (lighter != darker && (share < 0.06 || share > 0.94)) {
        continue;
      }
      for (int t = lighter; t <= darker; ++t) {
        Bytes changed = levels;
        changed[i] = static_cast<uint8_t>(t);
        EXPECT_GE(graypak::model_error(gray, changed, kW, kH, {.light = light}), error)
            << label(named("search"), light) << " pixel " << i << " to level " << t;
      }
    }
  }
}

// The same input gives the same levels, whatever the working memory held.
TEST(Halftone, EveryQuantizerIsDeterministic) {
  const Bytes gray = fixture(37, 23);
  for (const Quantizer* info : halftones()) {
    for (const Light light : kLights) {
      EXPECT_EQ(quantized(*info, gray, 37, 23, light, 0),
                quantized(*info, gray, 37, 23, light, 0x5A5A5A5A))
          << label(*info, light);
    }
  }
}

// Golden levels of each quantizer in linear light, and of the default, on a
// 12x7 fixture, taken from one run; its first row was worked through by hand for ordered8 (ranks
// 0 32 8 40 ... against the light's share of the lighter level) and for floyd
// (rounding half way between the lights of neighbouring levels, 7/16 of the
// error carried to the right). They catch any accidental change.
TEST(Halftone, GoldenOutputs) {
  const Bytes gray = fixture(12, 7);
  // clang-format off
  const std::array<std::pair<std::string_view, Bytes>, 6> golden = {{
      {"ordered8",
       {3, 3, 2, 2, 2, 2, 1, 1, 0, 1, 0, 0,
        3, 3, 3, 0, 1, 0, 2, 1, 1, 1, 1, 0,
        3, 3, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0,
        3, 3, 1, 0, 1, 0, 1, 1, 2, 1, 1, 0,
        3, 3, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0,
        3, 3, 3, 0, 1, 0, 2, 1, 1, 1, 1, 0,
        3, 3, 2, 3, 2, 2, 1, 1, 1, 1, 0, 0}},
      {"bluenoise",
       {3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1,
        3, 3, 3, 1, 0, 0, 2, 2, 1, 1, 1, 0,
        3, 3, 0, 0, 1, 0, 1, 1, 1, 1, 0, 0,
        3, 3, 0, 0, 1, 0, 0, 1, 2, 1, 1, 1,
        3, 3, 1, 0, 1, 0, 1, 1, 1, 1, 0, 1,
        3, 3, 2, 1, 0, 0, 2, 1, 1, 1, 1, 0,
        3, 3, 3, 3, 2, 2, 2, 1, 1, 0, 1, 0}},
      {"floyd",
       {3, 3, 3, 2, 2, 2, 1, 2, 1, 1, 0, 1,
        3, 3, 2, 1, 0, 0, 2, 1, 1, 1, 1, 0,
        3, 3, 0, 0, 1, 0, 1, 1, 1, 1, 0, 0,
        3, 3, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0,
        3, 3, 1, 0, 0, 0, 1, 1, 1, 1, 0, 1,
        3, 2, 2, 1, 0, 1, 1, 1, 1, 1, 1, 0,
        3, 3, 2, 2, 2, 2, 1, 2, 1, 0, 1, 0}},
      {"atkinson",
       {3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0,
        3, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, 0,
        3, 3, 0, 1, 1, 0, 0, 2, 1, 1, 0, 0,
        3, 3, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0,
        3, 3, 0, 0, 1, 0, 0, 1, 1, 1, 1, 0,
        3, 3, 3, 1, 0, 1, 2, 1, 1, 1, 0, 0,
        3, 3, 3, 3, 2, 2, 2, 1, 1, 1, 1, 0}},
      {"sierra",
       {3, 3, 3, 2, 2, 2, 1, 2, 1, 1, 0, 1,
        3, 3, 3, 0, 0, 1, 1, 1, 1, 1, 1, 0,
        3, 3, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0,
        3, 3, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0,
        3, 3, 1, 0, 0, 1, 0, 2, 1, 1, 0, 1,
        3, 3, 3, 0, 1, 0, 1, 1, 1, 1, 1, 0,
        3, 3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0}},
      {"search",
       {3, 3, 2, 2, 3, 2, 2, 1, 1, 1, 1, 0,
        3, 3, 3, 1, 0, 0, 1, 1, 1, 1, 0, 1,
        3, 3, 0, 0, 1, 0, 1, 1, 2, 0, 1, 0,
        3, 3, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0,
        3, 2, 1, 0, 0, 0, 1, 1, 1, 1, 0, 1,
        3, 3, 2, 1, 0, 1, 1, 1, 1, 0, 1, 0,
        3, 3, 2, 2, 2, 2, 1, 2, 1, 1, 1, 0}},
  }};
  // clang-format on
  for (const auto& [name, want] : golden) {
    EXPECT_EQ(quantized(named(name), gray, 12, 7, Light::linear), want) << name;
  }
  // What a caller gets with the default quantizer and options: the search in
  // linear light, aiming at the usual grays.
  Bytes by_default = gray;
  run_quantizer(graypak::quantizers()[0], by_default, 12, 7);
  EXPECT_EQ(by_default, golden[5].second);
}

// ---------------------------------------------------------------------------
// The table.

// Each row of the table runs the quantizer its name says: graypak's three
// as graypak runs them, the halftones as their functions do in the light asked
// for; and the rows are told apart by their pictures.
TEST(QuantizerTable, EachNameRunsItsQuantizer) {
  std::mt19937 rng(3);
  Bytes plane(std::size_t{37} * 5);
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
    quantize(mode, direct, 37, 5);
    EXPECT_EQ(by_table, direct) << name;
    // graypak's three know nothing of light.
    EXPECT_FALSE(q->mixes_light) << name;
    Bytes in_gamma = plane;
    run_quantizer(*q, in_gamma, 37, 5, {.light = Light::gamma});
    EXPECT_EQ(in_gamma, direct) << name;
    // Nor of a panel's grays: they keep graypak's thresholds.
    Bytes other_grays = plane;
    run_quantizer(*q, other_grays, 37, 5, {.grays = {230, 160, 90, 20}});
    EXPECT_EQ(other_grays, direct) << name;
  }
  // The halftones, each called directly in every light.
  using Direct = void (*)(std::span<uint8_t>, Light);
  const std::pair<const char*, Direct> halftones[] = {
      {"ordered8", [](std::span<uint8_t> p, Light l) { ordered8(p, 37, 5, {.light = l}); }},
      {"bluenoise", [](std::span<uint8_t> p, Light l) { bluenoise(p, 37, 5, {.light = l}); }},
      {"floyd",
       [](std::span<uint8_t> p, Light l) {
         std::vector<int32_t> scratch(diffusion_scratch_size(37));
         diffuse2d(Diffusion::floyd, p, 37, 5, {.light = l}, scratch);
       }},
      {"atkinson",
       [](std::span<uint8_t> p, Light l) {
         std::vector<int32_t> scratch(diffusion_scratch_size(37));
         diffuse2d(Diffusion::atkinson, p, 37, 5, {.light = l}, scratch);
       }},
      {"sierra",
       [](std::span<uint8_t> p, Light l) {
         std::vector<int32_t> scratch(diffusion_scratch_size(37));
         diffuse2d(Diffusion::sierra, p, 37, 5, {.light = l}, scratch);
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
    for (const Light light : {Light::linear, Light::gamma, Light::balanced}) {
      Bytes by_table = plane;
      Bytes direct = plane;
      run_quantizer(*q, by_table, 37, 5, {.light = light});
      direct_run(direct, light);
      EXPECT_EQ(by_table, direct) << name;
    }
  }
  std::vector<Bytes> results;
  for (const Quantizer& q : quantizers()) {
    EXPECT_FALSE(q.good_for.empty()) << q.name;
    EXPECT_EQ(find_quantizer(q.name), &q) << "names are unique";
    results.push_back(plane);
    run_quantizer(q, results.back(), 37, 5);
  }
  for (std::size_t a = 0; a < results.size(); ++a) {
    for (std::size_t b = a + 1; b < results.size(); ++b) {
      EXPECT_NE(results[a], results[b]) << quantizers()[a].name << " " << quantizers()[b].name;
    }
  }
  EXPECT_EQ(quantizers()[0].name, "search");  // the default
  EXPECT_EQ(find_quantizer("Search"), nullptr);
}

}  // namespace
