// Pixel stages: gray conversion, ordered dithering, error diffusion, packing.
#include "utils.h"

#include <array>
#include <cstddef>

#include "graypak.h"
#include "vectorize.h"

namespace graypak {

// The loops below are written for the compiler to vectorise (see vectorize.h).

namespace {

// One row of gray values. (s * 43691) >> 17 equals s / 3 for every sum
// s <= 765; the multiply lets the loop run on vectors.
GRAYPAK_VECTOR_CLONES
void gray_row(const uint8_t* __restrict src, uint8_t* __restrict dst, std::size_t width) {
  for (std::size_t x = 0; x < width; ++x) {
    const auto sum = static_cast<uint16_t>(src[3 * x] + src[3 * x + 1] + src[3 * x + 2]);
    dst[x] = static_cast<uint8_t>(static_cast<uint16_t>(uint32_t{sum} * 43691u >> 16) >> 1);
  }
}

}  // namespace

void gray(std::span<const uint8_t> pixels, std::span<uint8_t> plane, int width, int height) {
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t stride = 3 * w + static_cast<std::size_t>(padding(width));
  uint8_t* dst = plane.data();
  // The bitmap stores its bottom row first; the plane starts with the top row.
  for (std::size_t r = static_cast<std::size_t>(height); r-- > 0; dst += w) {
    gray_row(pixels.data() + r * stride, dst, w);
  }
}

namespace {

// 8x8 ordered-dither thresholds (0..63, each once), indexed [pixel phase][row phase].
constexpr std::array<std::array<uint8_t, 8>, 8> kDitherTable = {{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

// v < t, with v = gray >> 2, is gray < 4 * t. For each row phase, the 4 * t
// values along a row repeat every 8 pixels; 64 of them from any pixel phase
// let the inner loop of dither compare whole vectors.
constexpr std::size_t kLimitSpan = 64;
constexpr auto kDitherLimits = [] {
  std::array<std::array<uint8_t, kLimitSpan + 8>, 8> limits{};
  for (std::size_t b = 0; b < 8; ++b) {
    for (std::size_t k = 0; k < kLimitSpan + 8; ++k) {
      limits[b][k] = static_cast<uint8_t>(4 * kDitherTable[k % 8][b]);
    }
  }
  return limits;
}();

// Target grays of the diffusion; target j is written as level 3 - j.
constexpr std::array<int, 4> kTargets = {0, 85, 171, 255};

// The diffusion's adjusted value v = gray + carried error lies in -42..298.
constexpr int kMinAdjusted = -42;
constexpr int kMaxAdjusted = 298;
constexpr std::size_t kAdjustedCount = kMaxAdjusted - kMinAdjusted + 1;

constexpr int distance(int a, int b) { return a < b ? b - a : a - b; }

// The nearest target to v; a tie keeps the darker one (the lower gray).
constexpr int nearest_target(int v) {
  int best = 0;
  for (int j = 1; j < 4; ++j) {
    if (distance(v, kTargets[j]) < distance(v, kTargets[best])) {
      best = j;
    }
  }
  return best;
}

// The carried error lies in -42..43, 86 values.
constexpr int kMinError = kMinAdjusted;
constexpr std::size_t kErrorCount = 86;

// The diffusion as tables. level[v + 42] is the level an adjusted value v
// becomes. next[g][e + 42] is the error that gray g passes on when it arrives
// with error e, plus 42: the next pixel's row of the table is known before
// this pixel's error is, so each pixel waits only for one table read.
struct DiffusionTables {
  std::array<uint8_t, kAdjustedCount> level{};
  std::array<std::array<uint8_t, kErrorCount>, 256> next{};
};

constexpr DiffusionTables make_diffusion_tables() {
  DiffusionTables t;
  std::array<uint8_t, kAdjustedCount> passed_on{};  // by adjusted value, plus 42
  for (int v = kMinAdjusted; v <= kMaxAdjusted; ++v) {
    const int j = nearest_target(v);
    const auto i = static_cast<std::size_t>(v - kMinAdjusted);
    t.level[i] = static_cast<uint8_t>(3 - j);
    passed_on[i] = static_cast<uint8_t>(v - kTargets[j] - kMinError);
  }
  for (std::size_t g = 0; g < 256; ++g) {
    for (std::size_t e = 0; e < kErrorCount; ++e) {
      t.next[g][e] = passed_on[g + e];
    }
  }
  return t;
}

constexpr DiffusionTables kDiffusion = make_diffusion_tables();

// Every error passed on is one the table has a column for.
static_assert([] {
  for (const auto& row : kDiffusion.next) {
    for (const uint8_t e : row) {
      if (e >= kErrorCount) {
        return false;
      }
    }
  }
  return true;
}());

}  // namespace

GRAYPAK_VECTOR_CLONES
void dither(std::span<uint8_t> plane, int width, int height) {
  const std::size_t w = static_cast<std::size_t>(width);
  uint8_t* p = plane.data();
  std::size_t a = 0;  // pixel phase: runs on across rows
  for (int y = 0; y < height; ++y) {
    const uint8_t* limit = kDitherLimits[static_cast<std::size_t>(y) % 8].data() + a;
    std::size_t x = 0;
    for (; x + kLimitSpan <= w; x += kLimitSpan) {
      for (std::size_t k = 0; k < kLimitSpan; ++k) {
        p[x + k] = p[x + k] < limit[k] ? 3 : 0;
      }
    }
    for (std::size_t k = 0; x + k < w; ++k) {
      p[x + k] = p[x + k] < limit[k] ? 3 : 0;
    }
    p += w;
    a = (a + w) % 8;
  }
}

int abs(int x) { return x < 0 ? -x : x; }

void diffuse(std::span<uint8_t> plane, int width, int height) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  uint8_t* p = plane.data();
  // The error plus 42; it starts at 0 and is carried on across row ends,
  // never reset.
  std::size_t e = -kMinError;
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t g = p[i];
    p[i] = kDiffusion.level[g + e];
    e = kDiffusion.next[g][e];
  }
}

GRAYPAK_VECTOR_CLONES
void frameconv(std::span<const uint8_t> levels, std::span<uint8_t> packed, int width, int height) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 4;
  const uint8_t* l = levels.data();
  uint8_t* out = packed.data();
  for (std::size_t k = 0; k < n; ++k) {
    out[k] =
        static_cast<uint8_t>(l[4 * k] * 64 + l[4 * k + 1] * 16 + l[4 * k + 2] * 4 + l[4 * k + 3]);
  }
}

}  // namespace graypak
