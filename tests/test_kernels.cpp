// The fast pixel and codec kernels against plain reference versions kept
// here: the same output for every gray sum, every dither phase, long
// diffusion runs, and random buffers shaped to hit every piece limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/codec/bytemask.h"
#include "core/codec/decode.h"
#include "core/codec/encode.h"
#include "core/codec/payload.h"
#include "core/format/lui.h"
#include "core/format/pack.h"
#include "core/pixels/gray.h"
#include "core/quantize/classic.h"
#include "graypak/run.h"

namespace {

using namespace graypak;
using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Reference versions: one pixel or one byte at a time.

void gray_reference(const Bytes& pixels, Bytes& plane, int width, int height) {
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t stride = 3 * w + static_cast<std::size_t>(padding(width));
  std::size_t i = 0;
  for (std::size_t r = static_cast<std::size_t>(height); r-- > 0;) {
    for (std::size_t x = 0; x < w; ++x) {
      const uint8_t* s = &pixels[r * stride + 3 * x];
      plane[i++] = static_cast<uint8_t>((s[0] + s[1] + s[2]) / 3);
    }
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

Bytes frameconv_reference(const Bytes& levels) {
  Bytes packed(levels.size() / 4);
  for (std::size_t k = 0; k < packed.size(); ++k) {
    packed[k] = static_cast<uint8_t>(levels[4 * k] * 64 + levels[4 * k + 1] * 16 +
                                     levels[4 * k + 2] * 4 + levels[4 * k + 3]);
  }
  return packed;
}

uint8_t popular_reference(const Bytes& buffer) {
  std::array<std::size_t, 256> counts{};
  for (const uint8_t b : buffer) {
    ++counts[b];
  }
  std::size_t best = 0;
  for (std::size_t v = 1; v < 256; ++v) {
    if (counts[v] > counts[best]) {
      best = v;
    }
  }
  return static_cast<uint8_t>(best);
}

// Runs of equal bytes as (value, length), in order.
std::vector<std::pair<uint8_t, std::size_t>> runs_of(const Bytes& bytes) {
  std::vector<std::pair<uint8_t, std::size_t>> runs;
  for (const uint8_t b : bytes) {
    if (!runs.empty() && runs.back().first == b) {
      ++runs.back().second;
    } else {
      runs.emplace_back(b, 1);
    }
  }
  return runs;
}

Bytes rle_reference(const Bytes& packed) {
  Bytes out;
  for (auto [value, n] : runs_of(packed)) {
    for (; n > 0; n -= std::min<std::size_t>(n, 126)) {
      out.push_back(static_cast<uint8_t>(std::min<std::size_t>(n, 126)));
      out.push_back(value);
    }
  }
  return out;
}

Bytes delta1_reference(const Bytes& packed) {
  const uint8_t b = popular_reference(packed);
  Bytes out;
  for (auto [value, n] : runs_of(packed)) {
    for (; n > 0; n -= std::min<std::size_t>(n, 127)) {
      const std::size_t k = std::min<std::size_t>(n, 127);
      if (value == b) {
        out.push_back(static_cast<uint8_t>(256 - k));
      } else {
        out.push_back(static_cast<uint8_t>(k));
        out.push_back(value);
      }
    }
  }
  return out;
}

Bytes delta2_reference(const Bytes& packed) {
  const uint8_t b = popular_reference(packed);
  Bytes out;
  std::size_t i = 0;
  while (i < packed.size()) {
    std::size_t end = i;
    const bool background = packed[i] == b;
    while (end < packed.size() && (packed[end] == b) == background) {
      ++end;
    }
    while (i < end) {
      const std::size_t k = std::min<std::size_t>(end - i, background ? 127 : 126);
      if (background) {
        out.push_back(static_cast<uint8_t>(256 - k));
      } else {
        out.push_back(static_cast<uint8_t>(k));
        out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(i),
                   packed.begin() + static_cast<std::ptrdiff_t>(i + k));
      }
      i += k;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Inputs

Bytes random_bytes(std::mt19937& rng, std::size_t n, unsigned below = 256) {
  Bytes b(n);
  for (uint8_t& x : b) {
    x = static_cast<uint8_t>(rng() % below);
  }
  return b;
}

// k bytes alternating 0xAA, 0x55, ...: no two neighbours equal.
Bytes alternating(std::size_t k) {
  Bytes b(k);
  for (std::size_t i = 0; i < k; ++i) {
    b[i] = i % 2 == 0 ? 0xAA : 0x55;
  }
  return b;
}

// Runs of random lengths (mostly short, some around and past the piece
// limits) over a small alphabet, so that runs of the background value, of
// other values and long literal stretches all occur.
Bytes runs_bytes(std::mt19937& rng, std::size_t n) {
  constexpr std::size_t kLengths[] = {1,   2,   3,   5,   8,   63,  64,  65,  125, 126, 127,
                                      128, 129, 200, 252, 253, 254, 255, 256, 381, 500};
  const unsigned alphabet = 2 + rng() % 5;
  Bytes b;
  while (b.size() < n) {
    const std::size_t len = rng() % 3 == 0 ? kLengths[rng() % std::size(kLengths)] : 1 + rng() % 6;
    b.insert(b.end(), len, static_cast<uint8_t>(rng() % alphabet * 37));
  }
  b.resize(n);
  return b;
}

// ---------------------------------------------------------------------------

// Every sum of three bytes, 0..765, in one row: its gray is the sum / 3. The
// kernel divides by a multiply and a shift, (s * 43691) >> 17.
TEST(GrayKernel, EverySumDividesByThreeExactly) {
  for (unsigned s = 0; s <= 765; ++s) {
    ASSERT_EQ(s * 43691 >> 17, s / 3) << s;
  }
  constexpr int kWidth = 766;
  Bytes pixels(3 * kWidth + static_cast<std::size_t>(padding(kWidth)), 0);
  for (int s = 0; s < kWidth; ++s) {
    pixels[3 * s] = static_cast<uint8_t>(std::min(s, 255));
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
  std::mt19937 rng(1);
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
  std::size_t unseen = 86 * 256;
  Bytes plane;
  int e = 0;
  while (unseen > 0) {
    auto& row = seen[static_cast<std::size_t>(e + 42)];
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

TEST(FrameconvKernel, MatchesReferenceOnLevelsAndOnAnyBytes) {
  std::mt19937 rng(4);
  for (const std::size_t n : {4u, 8u, 60u, 64u, 68u, 252u, 76800u}) {
    for (const unsigned below : {4u, 256u}) {
      const Bytes levels = random_bytes(rng, n, below);
      Bytes got(n / 4);
      frameconv(levels, got, static_cast<int>(n), 1);
      ASSERT_EQ(got, frameconv_reference(levels)) << n;
    }
  }
}

TEST(PopularKernel, MatchesReferenceIncludingTies) {
  std::mt19937 rng(5);
  std::vector<Bytes> buffers = {{}, {7}, {9, 3}, {3, 9, 9, 3}, {200, 1, 1, 200, 5}};
  for (const std::size_t n : {1u, 3u, 4u, 5u, 255u, 256u, 1000u, 19200u}) {
    buffers.push_back(random_bytes(rng, n));
    buffers.push_back(random_bytes(rng, n, 3));
    buffers.push_back(runs_bytes(rng, n));
  }
  // Every value once, then two values twice: the lower one wins.
  Bytes all(256);
  for (std::size_t v = 0; v < 256; ++v) {
    all[v] = static_cast<uint8_t>(255 - v);
  }
  all.insert(all.end(), {201, 17, 201, 17});
  buffers.push_back(all);
  for (const Bytes& b : buffers) {
    ASSERT_EQ(popular(b), popular_reference(b)) << b.size();
  }
}

// The vector byte masks against their plain versions, at every block of
// buffers that end inside and at the end of a block, for every value.
TEST(ByteMasks, VectorAndPlainVersionsAgree) {
  std::mt19937 rng(7);
  for (const std::size_t n : {1u, 63u, 64u, 65u, 127u, 128u, 129u, 1000u, 4096u}) {
    for (const unsigned below : {2u, 3u, 256u}) {
      const Bytes bytes = n < 1000 ? random_bytes(rng, n, below) : runs_bytes(rng, n);
      for (std::size_t base = 0; base < n; base += kMaskBlock) {
        ASSERT_EQ(change_mask(bytes, base), change_mask_plain(bytes, base)) << n << " @" << base;
        for (unsigned v = 0; v < 256; ++v) {
          const auto value = static_cast<uint8_t>(v);
          ASSERT_EQ(equal_mask(bytes, base, value), equal_mask_plain(bytes, base, value))
              << n << " @" << base << " value " << v;
        }
      }
    }
  }
}

// Each encoder, its size function and payload_sizes against the reference
// encodings, on buffers of every small length and on longer ones full of long
// runs.
TEST(CodecKernels, SizesAndPayloadsMatchReference) {
  std::mt19937 rng(6);
  std::vector<Bytes> buffers;
  for (std::size_t n = 0; n <= 300; ++n) {
    buffers.push_back(runs_bytes(rng, n));
  }
  // Runs and literal strings of each length around the piece limits, from
  // every offset around the 64-byte blocks the scans work in.
  for (std::size_t offset = 0; offset <= 130; ++offset) {
    for (const std::size_t length : {63u, 64u, 126u, 127u, 128u, 253u, 254u, 255u}) {
      Bytes b = alternating(offset);
      b.insert(b.end(), length, 0x11);
      const Bytes literal = alternating(length);
      b.insert(b.end(), literal.begin(), literal.end());
      b.insert(b.end(), {0x11, 0x11});
      buffers.push_back(b);
    }
  }
  for (const std::size_t n : {640u, 1000u, 4096u, 19200u}) {
    for (int k = 0; k < 20; ++k) {
      buffers.push_back(runs_bytes(rng, n));
    }
    buffers.push_back(random_bytes(rng, n));
    buffers.push_back(random_bytes(rng, n, 2));
    buffers.emplace_back(n, 0x3C);
  }
  for (const Bytes& packed : buffers) {
    const Bytes rle = rle_reference(packed);
    const Bytes delta1 = delta1_reference(packed);
    const Bytes delta2 = delta2_reference(packed);
    ASSERT_EQ(enc_lu1_size(packed, 0, 0), rle.size()) << packed.size();
    ASSERT_EQ(enc_delta1_size(packed, 0, 0), delta1.size()) << packed.size();
    ASSERT_EQ(encode_delta2_size(packed, 0, 0), delta2.size()) << packed.size();
    const PayloadSizes sizes = payload_sizes(packed, popular_reference(packed));
    ASSERT_EQ(sizes.rle, rle.size()) << packed.size();
    ASSERT_EQ(sizes.delta1, delta1.size()) << packed.size();
    ASSERT_EQ(sizes.delta2, delta2.size()) << packed.size();

    Bytes out(2 * packed.size() + 2);
    ASSERT_EQ(Bytes(out.begin(), out.begin() + enc_lu1(packed, out, 0, 0)), rle);
    ASSERT_EQ(Bytes(out.begin(), out.begin() + enc_delta1(packed, out, 0, 0)), delta1);
    ASSERT_EQ(Bytes(out.begin(), out.begin() + encode_delta2(packed, out, 0, 0)), delta2);

    // encode_payload stores what choose_method picks from those sizes.
    const Method method = choose_method(packed.size(), rle.size(), delta1.size(), delta2.size());
    const Bytes* want = method == Method::rle      ? &rle
                        : method == Method::delta1 ? &delta1
                        : method == Method::delta2 ? &delta2
                                                   : &packed;
    const Payload p = encode_payload(packed, out);
    ASSERT_EQ(p.method, method) << packed.size();
    ASSERT_EQ(Bytes(out.begin(), out.begin() + p.length), *want);
    const bool delta = method == Method::delta1 || method == Method::delta2;
    ASSERT_EQ(p.background, delta ? popular_reference(packed) : 0);
  }
}

}  // namespace
