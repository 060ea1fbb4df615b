// The new quantizers: solid display grays, the share of the two levels around
// a gray, serpentine order, bounded error, the search's error model,
// determinism and a few golden outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/quantize/halftone.h"
#include "core/quantize/table.h"

namespace {

using graypak::Light;
using graypak::Quantizer;
using Bytes = std::vector<uint8_t>;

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
// picture with smooth and sharp parts well below it.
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
  for (const Light light : kLights) {
    for (const auto& [what, gray] : pictures) {
      const Bytes start = quantized(named("floyd"), gray, kW, kH, light);
      const Bytes searched = quantized(named("search"), gray, kW, kH, light);
      const double before = graypak::model_error(gray, start, kW, kH, light);
      const double after = graypak::model_error(gray, searched, kW, kH, light);
      EXPECT_LE(after, before) << label(named("search"), light) << " " << what;
      if (std::string_view(what) == "fixture") {
        EXPECT_LT(after, before * 0.9) << label(named("search"), light);
      }
    }
  }
}

// The search ends where no pixel's level can change to another that fits its
// gray and lower the modelled error, as model_error computes it directly:
// the error the search keeps track of is the one it claims to lower. (On a
// picture this small it runs until it finds nothing to change.)
TEST(Halftone, SearchEndsWhereNoSingleChangeLowersTheError) {
  constexpr int kW = 21;
  constexpr int kH = 19;
  const Bytes gray = fixture(kW, kH);
  for (const Light light : kLights) {
    const Bytes levels = quantized(named("search"), gray, kW, kH, light);
    const double error = graypak::model_error(gray, levels, kW, kH, light);
    for (std::size_t i = 0; i < levels.size(); ++i) {
      // The levels the search may use: the two around the gray, or a
      // display gray's own.
      const int darker = 3 - gray[i] / 85;
      const int lighter = gray[i] % 85 == 0 ? darker : darker - 1;
      for (int t = lighter; t <= darker; ++t) {
        Bytes changed = levels;
        changed[i] = static_cast<uint8_t>(t);
        EXPECT_GE(graypak::model_error(gray, changed, kW, kH, light), error)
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
       {3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 0,
        3, 3, 3, 1, 0, 0, 2, 1, 1, 1, 0, 1,
        3, 3, 0, 0, 1, 0, 1, 1, 1, 1, 0, 0,
        3, 3, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1,
        3, 2, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0,
        3, 3, 2, 1, 0, 1, 1, 1, 1, 1, 1, 0,
        3, 3, 2, 2, 2, 2, 1, 2, 1, 0, 1, 0}},
  }};
  // clang-format on
  for (const auto& [name, want] : golden) {
    EXPECT_EQ(quantized(named(name), gray, 12, 7, Light::linear), want) << name;
  }
  // What a caller gets with the default quantizer and options: the search in
  // balanced light.
  // clang-format off
  const Bytes by_default = {
      3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 0,
      3, 3, 3, 1, 0, 0, 1, 1, 1, 1, 0, 1,
      3, 3, 0, 0, 1, 0, 1, 1, 1, 1, 0, 0,
      3, 3, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1,
      3, 2, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0,
      3, 3, 2, 1, 0, 1, 1, 1, 1, 1, 1, 0,
      3, 3, 2, 2, 2, 2, 1, 2, 1, 0, 1, 0};
  // clang-format on
  const graypak::HalftoneOptions defaults;
  EXPECT_EQ(quantized(graypak::quantizers()[0], gray, 12, 7, defaults.light), by_default);
}

}  // namespace
