// The resampler and the last steps of placing: light-linear Lanczos3 on
// patterns whose answer is known (a checkerboard, flat colours, a
// transparent half), nearest's whole pixels, rows streamed and rows shrunk
// by a decoder, every turn, the gravity of a crop as seen on the panel,
// attention, and libvips's linear-light Lanczos3 as the reference on photos.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/pixels/place.h"
#include "core/pixels/resample.h"
#include "core/pixels/tone.h"
#include "tests/random_bytes.h"

#ifdef GRAYPAK_VIPS_REFERENCE
#include <vips/vips.h>
#endif

namespace {

using namespace graypak;
using Bytes = std::vector<uint8_t>;

Picture flat(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  Picture p{w, h, {}};
  for (int i = 0; i < w * h; ++i) {
    p.rgba.insert(p.rgba.end(), {r, g, b, a});
  }
  return p;
}

const uint8_t* at(const Picture& p, int x, int y) {
  return &p.rgba[4 * (static_cast<std::size_t>(y) * p.width + x)];
}

uint8_t* at(Picture& p, int x, int y) {
  return &p.rgba[4 * (static_cast<std::size_t>(y) * p.width + x)];
}

// A layout with no crop and no margins: the whole picture resized to w x h.
Layout whole(const Picture& p, int w, int h) {
  return Layout{0, 0, p.width, p.height, w, h, 0, 0, w, h};
}

Picture resample(const Picture& p, const Layout& l, Resize resize = Resize::lanczos3) {
  Resampler r(p.width, p.height, l, resize);
  const std::size_t stride = 4 * static_cast<std::size_t>(p.width);
  for (int y = 0; y < p.height; ++y) {
    r.push(std::span(p.rgba).subspan(y * stride, stride));
  }
  return r.finish();
}

// The mean absolute difference of the red, green and blue of two pictures of
// one size.
double mean_difference(const Picture& a, const Picture& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    if (i % 4 != 3) {
      sum += std::abs(a.rgba[i] - b.rgba[i]);
    }
  }
  return sum / (3.0 * a.width * a.height);
}

// examples/photo.bmp: 320 x 240, 24-bit, bottom row first, no padding.
Picture photo() {
  constexpr int kW = 320;
  constexpr int kH = 240;
  Bytes file(54 + 3 * kW * kH);
  std::FILE* f = std::fopen(GRAYPAK_SOURCE_DIR "/examples/photo.bmp", "rb");
  EXPECT_NE(f, nullptr);
  if (f == nullptr) {
    return flat(kW, kH, 0, 0, 0);
  }
  EXPECT_EQ(std::fread(file.data(), 1, file.size(), f), file.size());
  std::fclose(f);
  Picture p = flat(kW, kH, 0, 0, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const uint8_t* s = &file[54 + 3 * ((kH - 1 - y) * kW + x)];
      uint8_t* d = at(p, x, y);
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  return p;
}

// --- Lanczos3 in light -----------------------------------------------------

// Black and white pixels in a checkerboard, halved: each output pixel is
// half the light of white, which is code value 188, at the edges and corners
// too. Averaging code values would give 128.
TEST(Lanczos, CheckerboardHalvedIsTheGrayOfItsLight) {
  for (const auto& [w, h] : {std::pair{16, 16}, std::pair{30, 12}, std::pair{2, 2}}) {
    Picture board = flat(w, h, 0, 0, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::memset(at(board, x, y), (x + y) % 2 == 0 ? 0 : 255, 3);
      }
    }
    const Picture half = resample(board, whole(board, w / 2, h / 2));
    ASSERT_EQ(half.rgba.size(), 4u * (w / 2) * (h / 2));
    for (std::size_t i = 0; i < half.rgba.size(); ++i) {
      ASSERT_EQ(half.rgba[i], i % 4 == 3 ? 255 : 188) << w << "x" << h << " byte " << i;
    }
  }
}

// A flat colour comes back exactly, shrunk or enlarged by any ratio and
// whatever its alpha: the weights of every output pixel sum to one.
TEST(Lanczos, FlatColoursStayExact) {
  const Bytes colours[] = {{0, 0, 0, 255},     {255, 255, 255, 255}, {1, 128, 254, 255},
                           {200, 30, 90, 128}, {17, 17, 17, 1},      {255, 0, 0, 77}};
  const std::pair<int, int> sizes[] = {{11, 7}, {90, 50}, {1, 1}, {37, 1}, {3, 100}};
  for (const Bytes& c : colours) {
    const Picture p = flat(37, 23, c[0], c[1], c[2], c[3]);
    for (const auto& [w, h] : sizes) {
      const Picture out = resample(p, whole(p, w, h));
      for (std::size_t i = 0; i < out.rgba.size(); ++i) {
        ASSERT_EQ(out.rgba[i], c[i % 4]) << w << "x" << h << " byte " << i;
      }
    }
  }
}

// A picture whose right half is transparent green (colour bytes that must
// not show): resized, every pixel that is at all visible is exactly the red
// of the left half, the pixels along the edge only more transparent.
TEST(Lanczos, TransparentPixelsLendNoColour) {
  Picture p = flat(40, 20, 255, 0, 0);
  for (int y = 0; y < 20; ++y) {
    for (int x = 20; x < 40; ++x) {
      std::memcpy(at(p, x, y), Bytes{0, 255, 0, 0}.data(), 4);
    }
  }
  for (const auto& [w, h] : {std::pair{13, 7}, std::pair{95, 31}}) {
    const Picture out = resample(p, whole(p, w, h));
    int partly = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* q = at(out, x, y);
        if (q[3] != 0) {
          ASSERT_EQ(q[0], 255) << x << "," << y;
          ASSERT_EQ(q[1], 0) << x << "," << y;
          ASSERT_EQ(q[2], 0) << x << "," << y;
        }
        partly += q[3] != 0 && q[3] != 255 ? 1 : 0;
      }
    }
    EXPECT_GT(partly, 0) << "the edge should be soft";
  }
}

// Lanczos3 written plainly in doubles, for opaque pictures: each output
// pixel straight from the 2-D sum of its source pixels' weights, lines
// mirrored about their end pixels.
Picture plain_lanczos3(const Picture& p, const Layout& l) {
  const auto weights = [](int crop, int out, int i) {
    const double scale = static_cast<double>(crop) / out;
    const double widen = std::max(scale, 1.0);
    const double centre = (i + 0.5) * scale;
    std::vector<double> w(static_cast<std::size_t>(crop), 0.0);
    double total = 0;
    for (int j = static_cast<int>(centre - 3 * widen) - 2; j <= centre + 3 * widen + 2; ++j) {
      const double x = (j + 0.5 - centre) / widen;
      const double pi = 3.14159265358979323846;
      const double v = x == 0 ? 1
                       : std::abs(x) >= 3
                           ? 0
                           : 3 * std::sin(pi * x) * std::sin(pi * x / 3) / (pi * pi * x * x);
      int k = j;
      while (k < 0 || k >= crop) {
        k = crop == 1 ? 0 : k < 0 ? -k : 2 * (crop - 1) - k;
      }
      w[static_cast<std::size_t>(k)] += v;
      total += v;
    }
    std::vector<std::pair<int, double>> taps;
    for (std::size_t k = 0; k < w.size(); ++k) {
      if (w[k] != 0) {
        taps.emplace_back(static_cast<int>(k), w[k] / total);
      }
    }
    return taps;
  };
  Picture out = flat(l.width, l.height, 0, 0, 0);
  for (int y = 0; y < l.height; ++y) {
    const auto wy = weights(l.crop_height, l.height, y);
    for (int x = 0; x < l.width; ++x) {
      const auto wx = weights(l.crop_width, l.width, x);
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (const auto& [v, a] : wy) {
          for (const auto& [u, b] : wx) {
            sum += a * b * srgb_to_linear(at(p, l.crop_x + u, l.crop_y + v)[c]);
          }
        }
        at(out, x, y)[c] =
            linear_to_srgb(static_cast<uint16_t>(std::lround(std::clamp(sum, 0.0, 65535.0))));
      }
    }
  }
  return out;
}

// Shrinking, enlarging and cropping a photo, each output byte within one
// code value of the plain sum: the taps, the window of rows and the float
// arithmetic lose nothing that shows.
TEST(Lanczos, MatchesAPlainSumInDoubles) {
  Picture p = photo();
  const Layout cases[] = {
      {50, 40, 60, 45, 23, 17, 0, 0, 23, 17},    // shrunk by 2.6, cropped
      {100, 100, 15, 9, 47, 31, 0, 0, 47, 31},   // enlarged by 3.1 and 3.4
      {0, 0, 320, 240, 41, 200, 0, 0, 41, 200},  // narrower and taller
      {10, 10, 20, 12, 60, 36, 0, 0, 60, 36},    // by 3: every third row on a source row
      {7, 3, 40, 30, 40, 90, 0, 0, 40, 90},      // across as it is, down by 3
  };
  for (const Layout& l : cases) {
    const Picture ours = resample(p, l);
    const Picture plain = plain_lanczos3(p, l);
    int most = 0;
    for (std::size_t i = 0; i < ours.rgba.size(); ++i) {
      most = std::max(most, std::abs(ours.rgba[i] - plain.rgba[i]));
    }
    EXPECT_LE(most, 1) << l.width << "x" << l.height;
  }
}

// --- Nearest ---------------------------------------------------------------

// A 2 x 2 pixel-art picture on a 7 x 8 panel with nearest: each pixel
// becomes a 3 x 3 block (the largest whole factor that fits), centred, the
// rest transparent.
TEST(Nearest, EnlargesPixelArtByWholeBlocks) {
  const Picture art{2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 128}};
  Placement placement{7, 8, Fit::contain, 0};
  placement.resize = Resize::nearest;
  const Picture panel = picture_on_panel(art, 1, placement);
  ASSERT_EQ(panel.width, 7);
  ASSERT_EQ(panel.height, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 7; ++x) {
      // The 6 x 6 blocks start at 0, 1.
      const bool inside = y >= 1 && y < 7 && x < 6;
      const Bytes want = inside
                             ? Bytes(at(art, x / 3, (y - 1) / 3), at(art, x / 3, (y - 1) / 3) + 4)
                             : Bytes{0, 0, 0, 0};
      ASSERT_EQ(Bytes(at(panel, x, y), at(panel, x, y) + 4), want) << x << "," << y;
    }
  }
}

// Shrinking with nearest picks pixels: every pixel of the result is one of
// the picture's, none a blend.
TEST(Nearest, ShrinkingPicksPixels) {
  std::mt19937 rng(7);
  Picture p = flat(53, 41, 0, 0, 0);
  p.rgba = testing_support::random_bytes(rng, p.rgba.size());
  const Picture out = resample(p, whole(p, 17, 9), Resize::nearest);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      bool found = false;
      for (int i = 0; i < p.width * p.height && !found; ++i) {
        found = std::memcmp(&p.rgba[4 * static_cast<std::size_t>(i)], at(out, x, y), 4) == 0;
      }
      ASSERT_TRUE(found) << x << "," << y;
    }
  }
}

// --- Streaming -------------------------------------------------------------

// Rows pushed one at a time from buffers that are gone by the next push give
// what the whole picture in memory gives; the rows outside the crop are not
// read at all (here they are noise).
TEST(Streaming, RowsPushedOneByOneGiveTheWholePicturesResult) {
  const Picture p = photo();
  std::mt19937 rng(3);
  for (const Resize resize : {Resize::lanczos3, Resize::nearest}) {
    Placement placement{200, 100, Fit::cover, 90};
    placement.resize = resize;
    const Layout l = place(p.width, p.height, 6, placement);
    ASSERT_GT(l.crop_y, 0) << "the case should crop rows";
    Resampler r(p.width, p.height, l, resize);
    for (int y = 0; y < p.height; ++y) {
      Bytes row(at(p, 0, y), at(p, 0, y) + 4 * static_cast<std::size_t>(p.width));
      if (y < l.crop_y || y >= l.crop_y + l.crop_height) {
        row = testing_support::random_bytes(rng, row.size());
      }
      r.push(row);
    }
    EXPECT_EQ(lay_on_panel(r.finish(), 6, 90, l).rgba, picture_on_panel(p, 6, placement).rgba);
  }
}

// A decoder that shrinks by 2, 4 or 8 (averaging code values, sizes rounded
// up) hands out fewer rows; the layout stays in full-size pixels. The result
// stays close to the full-size resize, crop and all: a crop mapped wrongly
// into the shrunk grid would be off by whole features.
TEST(Streaming, RowsShrunkByTheDecoderStayClose) {
  const Picture p = photo();
  const Layout l = place(p.width, p.height, 1, Placement{30, 16, Fit::cover, 0});
  ASSERT_GT(l.crop_y, 0);
  const Picture full = resample(p, l);
  for (const int shrink : {2, 4, 8}) {
    const int sw = (p.width + shrink - 1) / shrink;
    const int sh = (p.height + shrink - 1) / shrink;
    Picture small = flat(sw, sh, 0, 0, 0);
    for (int y = 0; y < sh; ++y) {
      for (int x = 0; x < sw; ++x) {
        for (int c = 0; c < 3; ++c) {
          int sum = 0;
          int n = 0;
          for (int v = y * shrink; v < std::min((y + 1) * shrink, p.height); ++v) {
            for (int u = x * shrink; u < std::min((x + 1) * shrink, p.width); ++u) {
              sum += at(p, u, v)[c];
              ++n;
            }
          }
          at(small, x, y)[c] = static_cast<uint8_t>((sum + n / 2) / n);
        }
      }
    }
    Resampler r(sw, sh, l, Resize::lanczos3, shrink);
    for (int y = 0; y < sh; ++y) {
      r.push(std::span(at(small, 0, y), 4 * static_cast<std::size_t>(sw)));
    }
    const Picture out = r.finish();
    ASSERT_EQ(out.width, full.width);
    ASSERT_EQ(out.height, full.height);
    const double d = mean_difference(out, full);
    std::printf("shrink %d: mean difference %.2f levels\n", shrink, d);
    EXPECT_LE(d, 4.0) << "shrink " << shrink;
  }
}

// A picture cut short: the rows never pushed are transparent, and finish
// still gives a whole picture.
TEST(Streaming, MissingRowsAreTransparent) {
  const Picture p = flat(20, 20, 10, 20, 30);
  Resampler r(20, 20, whole(p, 10, 10), Resize::lanczos3);
  for (int y = 0; y < 10; ++y) {
    r.push(std::span(p.rgba).subspan(80 * static_cast<std::size_t>(y), 80));
  }
  const Picture out = r.finish();
  ASSERT_EQ(out.rgba.size(), 400u);
  EXPECT_EQ(Bytes(at(out, 5, 0), at(out, 5, 0) + 4), (Bytes{10, 20, 30, 255}));
  EXPECT_EQ(at(out, 5, 9)[3], 0);
}

// A row pushed short counts as a transparent one, and a picture opaque at
// the top and transparent below (its rows made while all were opaque, and
// after) shows only its own colour: the fast way back to bytes for opaque
// pictures is left once a row is not.
TEST(Streaming, ShortRowsAndAlphaPartWayDown) {
  const Picture p = flat(24, 24, 10, 200, 30);
  const Bytes clear(96, 0);
  Resampler cut(24, 24, whole(p, 12, 12), Resize::lanczos3);
  Resampler cleared(24, 24, whole(p, 12, 12), Resize::lanczos3);
  for (int y = 0; y < 24; ++y) {
    const auto row = std::span(p.rgba).subspan(96 * static_cast<std::size_t>(y), 96);
    cut.push(y == 11 ? row.first(40) : row);
    cleared.push(y == 11 ? std::span<const uint8_t>(clear) : row);
  }
  const Picture a = cut.finish();
  EXPECT_EQ(a.rgba, cleared.finish().rgba);
  EXPECT_LT(at(a, 3, 5)[3], 255);
  EXPECT_EQ(at(a, 3, 0)[3], 255);

  Picture half = flat(30, 40, 250, 20, 90);
  for (int y = 20; y < 40; ++y) {
    for (int x = 0; x < 30; ++x) {
      std::memcpy(at(half, x, y), Bytes{0, 255, 0, 0}.data(), 4);
    }
  }
  const Picture out = resample(half, whole(half, 15, 20));
  for (int y = 0; y < 20; ++y) {
    const uint8_t* q = at(out, 7, y);
    EXPECT_EQ(q[3] == 0 || (q[0] == 250 && q[1] == 20 && q[2] == 90), true) << y;
    if (y < 7 || y >= 13) {
      EXPECT_EQ(q[3], y < 7 ? 255 : 0) << y;
    }
  }
}

// The memory luimake reserves for the rows under way, worked out from the
// layout before any row comes, is never less than what the resampler then
// holds, shrinking by up to 40, enlarging, cropped and with a decoder's
// shrink; nor more than a few times it.
TEST(Streaming, WindowBytesStayWithinTheirBound) {
  struct Case {
    int w, h;
    Layout l;
    int shrink;
  };
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480, 320, 240, 0, 0, 320, 240}, 1},
      {6000, 4000, {0, 0, 6000, 4000, 160, 100, 0, 0, 160, 100}, 1},
      {750, 500, {0, 0, 3000, 2000, 320, 213, 0, 0, 320, 213}, 4},
      {2, 2, {0, 0, 2, 2, 640, 480, 0, 0, 640, 480}, 1},
      {30, 20, {0, 0, 30, 20, 97, 301, 0, 0, 97, 301}, 1},
      {320, 240, {50, 40, 60, 45, 23, 17, 0, 0, 23, 17}, 1},
      {1, 900, {0, 0, 1, 900, 5, 7, 0, 0, 5, 7}, 1},
      {500, 3, {0, 0, 500, 3, 100, 300, 0, 0, 100, 300}, 1},
  };
  for (const Case& c : cases) {
    const Resampler r(c.w, c.h, c.l, Resize::lanczos3, c.shrink);
    const auto held = static_cast<int64_t>(r.window_bytes());
    const int64_t bound = resampler_window_bytes(c.w, c.h, c.l, Resize::lanczos3, c.shrink);
    std::printf("%dx%d to %dx%d: %lld held, %lld reserved\n", c.w, c.h, c.l.width, c.l.height,
                static_cast<long long>(held), static_cast<long long>(bound));
    EXPECT_GE(bound, held) << c.w << "x" << c.h << " to " << c.l.width << "x" << c.l.height;
    EXPECT_LE(bound, 4 * held + 65536)
        << c.w << "x" << c.h << " to " << c.l.width << "x" << c.l.height;
  }
}

// --- The turn onto the panel -----------------------------------------------

// A 3 x 2 picture of pixels a b c / d e f turned by each EXIF orientation
// and rotation, as the EXIF definitions and a clockwise turn have it; each
// letter stands for the pixel's red byte.
struct TurnCase {
  int orientation;
  int rotate;
  int width;  // as seen
  const char* seen;
};

TEST(LayOnPanel, TurnsByEveryOrientationAndRotation) {
  const TurnCase cases[] = {
      {1, 0, 3, "abcdef"},  {2, 0, 3, "cbafed"},   {3, 0, 3, "fedcba"},   {4, 0, 3, "defabc"},
      {5, 0, 2, "adbecf"},  {6, 0, 2, "daebfc"},   {7, 0, 2, "fcebda"},   {8, 0, 2, "cfbead"},
      {1, 90, 2, "daebfc"}, {1, 180, 3, "fedcba"}, {1, 270, 2, "cfbead"}, {6, 90, 3, "fedcba"},
      {2, 90, 2, "fcebda"}, {8, 270, 3, "fedcba"}, {5, 180, 2, "fcebda"}, {4, 270, 2, "fcebda"},
  };
  Picture p = flat(3, 2, 0, 0, 0);
  for (int i = 0; i < 6; ++i) {
    p.rgba[4 * static_cast<std::size_t>(i)] = static_cast<uint8_t>('a' + i);
  }
  for (const TurnCase& c : cases) {
    const int h = 6 / c.width;
    // On a panel one pixel larger each way, at 1, 1: the margins stay clear.
    const Layout l{0, 0, 3, 2, 3, 2, 1, 1, c.width + 2, h + 2};
    const Picture panel = lay_on_panel(p, c.orientation, c.rotate, l);
    std::string seen;
    int clear = 0;
    for (int y = 0; y < h + 2; ++y) {
      for (int x = 0; x < c.width + 2; ++x) {
        const uint8_t* q = at(panel, x, y);
        if (x >= 1 && y >= 1 && x <= c.width && y <= h) {
          seen += static_cast<char>(q[0]);
        } else {
          clear += q[0] == 0 && q[3] == 0 ? 1 : 0;
        }
      }
    }
    EXPECT_EQ(seen, c.seen) << "orientation " << c.orientation << " rotate " << c.rotate;
    EXPECT_EQ(clear, 2 * (c.width + 2) + 2 * h);
  }
}

// --- Gravity -----------------------------------------------------------------

// For every orientation and rotation, cover with each gravity shows the
// part of the picture as seen that the gravity names: the seen picture's
// top rows for top, its left columns for left, and so on, centred along the
// other side. The picture, 8 x 4 with every pixel different, is cropped
// by 4 pixels along its long side at scale 1.
TEST(Gravity, CropsTheSideAsSeenForEveryTurn) {
  Picture p = flat(8, 4, 0, 0, 0);
  for (int i = 0; i < 32; ++i) {
    p.rgba[4 * static_cast<std::size_t>(i)] = static_cast<uint8_t>(i + 1);
  }
  for (int orientation = 1; orientation <= 8; ++orientation) {
    for (const int rotate : {0, 90, 180, 270}) {
      const bool quarter = turns_quarter(orientation, rotate);
      const int sw = quarter ? 4 : 8;  // the picture as seen
      const int sh = quarter ? 8 : 4;
      Placement all{sw, sh, Fit::stretch, rotate};
      all.resize = Resize::nearest;
      const Picture seen = picture_on_panel(p, orientation, all);
      for (const auto& [gravity, name, good_for] : kGravities) {
        if (gravity == Gravity::attention) {
          continue;
        }
        Placement placement{4, 4, Fit::cover, rotate};
        placement.resize = Resize::nearest;
        placement.gravity = gravity;
        const Picture panel = picture_on_panel(p, orientation, placement);
        // Where the panel's top left lies in the seen picture.
        const bool wide = sw > sh;
        int from = 2;
        if ((wide && gravity == Gravity::left) || (!wide && gravity == Gravity::top)) {
          from = 0;
        } else if ((wide && gravity == Gravity::right) || (!wide && gravity == Gravity::bottom)) {
          from = 4;
        }
        const int ox = wide ? from : 0;
        const int oy = wide ? 0 : from;
        for (int y = 0; y < 4; ++y) {
          for (int x = 0; x < 4; ++x) {
            ASSERT_EQ(at(panel, x, y)[0], at(seen, ox + x, oy + y)[0])
                << "orientation " << orientation << " rotate " << rotate << " gravity " << name
                << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

// A flat picture with one busy, colourful patch off to one side: attention
// shows the patch, for every orientation (the window found in the stored
// picture has to land on the panel through the turn), and centre does not.
TEST(Gravity, AttentionShowsTheBusyPart) {
  std::mt19937 rng(11);
  Picture p = flat(400, 100, 128, 128, 128);
  for (int y = 20; y < 80; ++y) {
    for (int x = 330; x < 390; ++x) {
      uint8_t* q = at(p, x, y);
      q[0] = static_cast<uint8_t>(rng() % 256);
      q[1] = static_cast<uint8_t>(rng() % 256);
      q[2] = static_cast<uint8_t>(rng() % 256);
    }
  }
  const auto patch_pixels = [](const Picture& panel) {
    int n = 0;
    for (std::size_t i = 0; i < panel.rgba.size(); i += 4) {
      n += panel.rgba[i] != 128 || panel.rgba[i + 1] != 128 ? 1 : 0;
    }
    return n;
  };
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const bool quarter = orientation >= 5;
    Placement placement{quarter ? 50 : 100, quarter ? 100 : 50, Fit::cover, 0};
    placement.gravity = Gravity::attention;
    const Layout l = place(p.width, p.height, orientation, placement);
    ASSERT_TRUE(l.attention);
    const Picture shown = picture_on_panel(p, orientation, placement);
    EXPECT_GE(patch_pixels(shown), 30 * 30 * 9 / 10) << "orientation " << orientation;
    placement.gravity = Gravity::centre;
    EXPECT_EQ(patch_pixels(picture_on_panel(p, orientation, placement)), 0)
        << "orientation " << orientation;
  }
}

// --- libvips as the reference ------------------------------------------------

#ifdef GRAYPAK_VIPS_REFERENCE

struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// One libvips operation on `image`, which it replaces by `out` (read after
// the call has set it).
bool step(int status, VipsImage*& out, Image& image) {
  if (status != 0) {
    ADD_FAILURE() << vips_error_buffer();
    return false;
  }
  image.reset(out);
  return true;
}

Picture load(const std::string& path) {
  Image image(vips_image_new_from_file(path.c_str(), nullptr));
  VipsImage* out = nullptr;
  if (!image ||
      !step(vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr), out, image) ||
      !step(vips_cast_uchar(image.get(), &out, nullptr), out, image) ||
      !step(vips_bandjoin_const1(image.get(), &out, 255.0, nullptr), out, image)) {
    ADD_FAILURE() << "cannot load " << path;
    return {};
  }
  std::size_t size = 0;
  auto* pixels = static_cast<uint8_t*>(vips_image_write_to_memory(image.get(), &size));
  Picture p{image->Xsize, image->Ysize, Bytes(pixels, pixels + size)};
  g_free(pixels);
  return p;
}

// The layout's crop of an opaque picture resized by libvips in 16-bit linear
// light by the core's tables, the way luimake did: shrinking by its
// Lanczos3 (vips_resize). vips_resize enlarges by Catmull-Rom cubic with
// pixel centres half an output pixel off, so enlarging is the same cubic by
// vips_affine with the centres aligned: the nearest libvips comes to the
// resampler's Lanczos3 when enlarging.
Picture vips_resized(const Picture& p, const Layout& l) {
  std::vector<uint16_t> up(256);
  for (std::size_t v = 0; v < up.size(); ++v) {
    up[v] = srgb_to_linear(static_cast<uint8_t>(v));
  }
  Bytes down(65536);
  for (std::size_t v = 0; v < down.size(); ++v) {
    down[v] = linear_to_srgb(static_cast<uint16_t>(v));
  }
  const Image to_linear(
      vips_image_new_from_memory_copy(up.data(), 2 * up.size(), 256, 1, 1, VIPS_FORMAT_USHORT));
  const Image to_srgb(
      vips_image_new_from_memory_copy(down.data(), down.size(), 65536, 1, 1, VIPS_FORMAT_UCHAR));
  Image image(vips_image_new_from_memory_copy(p.rgba.data(), p.rgba.size(), p.width, p.height, 4,
                                              VIPS_FORMAT_UCHAR));
  const double hscale = static_cast<double>(l.width) / l.crop_width;
  const double vscale = static_cast<double>(l.height) / l.crop_height;
  VipsImage* out = nullptr;
  if (!step(vips_extract_area(image.get(), &out, l.crop_x, l.crop_y, l.crop_width, l.crop_height,
                              nullptr),
            out, image) ||
      !step(vips_extract_band(image.get(), &out, 0, "n", 3, nullptr), out, image) ||
      !step(vips_maplut(image.get(), &out, to_linear.get(), nullptr), out, image)) {
    return {};
  }
  if ((hscale < 1 || vscale < 1) &&
      !step(vips_resize(image.get(), &out, std::min(hscale, 1.0), "vscale", std::min(vscale, 1.0),
                        "kernel", VIPS_KERNEL_LANCZOS3, nullptr),
            out, image)) {
    return {};
  }
  if (hscale > 1 || vscale > 1) {
    VipsInterpolate* cubic = vips_interpolate_new("bicubic");
    VipsArrayInt* area = vips_array_int_newv(4, 0, 0, l.width, l.height);
    const bool done =
        step(vips_affine(image.get(), &out, std::max(hscale, 1.0), 0.0, 0.0, std::max(vscale, 1.0),
                         "interpolate", cubic, "idx", 0.5, "idy", 0.5, "odx", -0.5, "ody", -0.5,
                         "oarea", area, "extend", VIPS_EXTEND_COPY, nullptr),
             out, image);
    vips_area_unref(VIPS_AREA(area));
    g_object_unref(cubic);
    if (!done) {
      return {};
    }
  }
  if (!step(vips_maplut(image.get(), &out, to_srgb.get(), nullptr), out, image) ||
      !step(vips_bandjoin_const1(image.get(), &out, 255.0, nullptr), out, image)) {
    return {};
  }
  std::size_t size = 0;
  auto* pixels = static_cast<uint8_t*>(vips_image_write_to_memory(image.get(), &size));
  Picture r{image->Xsize, image->Ysize, Bytes(pixels, pixels + size)};
  g_free(pixels);
  return r;
}

// The bench photos and the example photo, shrunk, cropped, enlarged and
// stretched (narrower and taller): shrinking, on average within one gray
// level of libvips's linear-light Lanczos3. Enlarging, libvips has only its
// cubic, a softer kernel than Lanczos3; the difference is the kernels'
// (MatchesAPlainSumInDoubles holds the resampler to Lanczos3 itself), up to
// about one level on the sharpest photo.
TEST(Lanczos, MatchesLibvipsLinearLightLanczos3) {
  ASSERT_EQ(vips_init("test_resample"), 0);
  const std::string dir = GRAYPAK_SOURCE_DIR;
  const std::string files[] = {
      dir + "/bench/quality/pictures/astronaut.png", dir + "/bench/quality/pictures/camera.png",
      dir + "/bench/quality/pictures/chelsea.png",   dir + "/bench/quality/pictures/coffee.png",
      dir + "/bench/quality/pictures/rocket.png",    dir + "/examples/photo.bmp"};
  const Placement sizes[] = {{160, 120, Fit::contain, 0},
                             {100, 75, Fit::contain, 0},
                             {296, 128, Fit::cover, 0},
                             {640, 480, Fit::contain, 0},
                             {77, 300, Fit::stretch, 0}};
  for (const std::string& file : files) {
    const Picture p = load(file);
    ASSERT_GT(p.width, 0);
    std::printf("%-14s", file.substr(file.rfind('/') + 1).c_str());
    for (const Placement& s : sizes) {
      const Layout l = place(p.width, p.height, 1, s);
      const Picture ours = resample(p, l);
      const Picture theirs = vips_resized(p, l);
      ASSERT_EQ(theirs.width, ours.width);
      ASSERT_EQ(theirs.height, ours.height);
      const double d = mean_difference(ours, theirs);
      std::printf("  %dx%d %s %.3f", l.width, l.height, kFits[static_cast<int>(s.fit)].name.data(),
                  d);
      const bool enlarging = l.width > l.crop_width || l.height > l.crop_height;
      EXPECT_LE(d, enlarging ? 1.5 : 1.0) << file << " to " << l.width << "x" << l.height;
    }
    std::printf("\n");
  }
}

#endif

}  // namespace
