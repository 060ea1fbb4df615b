// The resampler: the layout's crop of a picture, its rows pushed top first,
// resized separably (down first: each row as it comes added into the output
// rows that take it, then each finished row across) in linear light with
// premultiplied alpha; or taken pixel for pixel by nearest. Then the turn
// onto the panel.
//
// Everything is float arithmetic in a fixed order, with no fused
// multiply-add (-ffp-contract=off, CMakeLists.txt) and weights from + - * /
// alone, so that the page's WebAssembly and every native build give the
// same bytes.
#include "core/pixels/resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "core/pixels/tone.h"
#include "core/vectorize.h"

#if GRAYPAK_X86_AVX2
#include <immintrin.h>
#endif

namespace graypak {

namespace {

constexpr double kPi = 3.14159265358979323846;

// sin(pi x), by a Taylor series on x reduced to [-1/2, 1/2] (its terms to
// the 19th power, the first left out below 1e-13): no library call whose
// last bit could differ from one platform to another.
double sin_pi(double x) {
  const double n = std::floor(x + 0.5);
  const double t = kPi * (x - n);
  const double t2 = t * t;
  double sum = 1.0;
  for (int k = 19; k >= 3; k -= 2) {
    sum = 1.0 - sum * t2 / (k * (k - 1));
  }
  const double s = t * sum;
  return static_cast<int64_t>(n) % 2 == 0 ? s : -s;
}

double lanczos3(double x) {
  if (x == 0) {
    return 1;
  }
  if (x <= -3 || x >= 3) {
    return 0;
  }
  // sin 3a = 3 sin a - 4 sin^3 a: one series for both sines.
  const double s = sin_pi(x / 3);
  return 3 * (3 * s - 4 * s * s * s) * s / (kPi * kPi * x * x);
}

// Index `i` of a line of `n` pixels mirrored about its end pixels (-1 is 1,
// n is n - 2), so that a fine pattern keeps its phase at the edges: a
// checkerboard halved is the same gray in its corners as in its middle.
int mirrored(int i, int n) {
  if (n == 1) {
    return 0;
  }
  const int period = 2 * (n - 1);
  i %= period;
  if (i < 0) {
    i += period;
  }
  return i < n ? i : period - i;
}

// The source pixels and weights of every output pixel along one axis. The
// part shown runs from `a` to `b` in source coordinates (pixel j covers j to
// j + 1), inside pixels lo..hi-1, which are all the resampler reads.
struct Taps {
  std::vector<int> first;  // per output pixel, from lo
  std::vector<int> count;
  std::vector<float> weights;  // `most` per output pixel, the unused ones zero
  int most = 0;
};

// Lanczos3, widened by the scale when shrinking so that every source pixel
// counts; the weights of each output pixel sum to 1.
Taps lanczos_taps(double a, double b, int lo, int hi, int out) {
  const int n = hi - lo;
  const double scale = (b - a) / out;
  const double widen = std::max(scale, 1.0);
  const double reach = 3 * widen;
  std::vector<double> sums(static_cast<std::size_t>(n), 0.0);
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(out));
  Taps t;
  t.first.resize(rows.size());
  t.count.resize(rows.size());
  for (int i = 0; i < out; ++i) {
    const double centre = a + (i + 0.5) * scale;
    const int from = static_cast<int>(std::floor(centre - reach - 0.5));
    const int to = static_cast<int>(std::ceil(centre + reach - 0.5));
    int least = n;
    int last = -1;
    double total = 0;
    for (int j = from; j <= to; ++j) {
      const double w = lanczos3((j + 0.5 - centre) / widen);
      if (w == 0) {
        continue;
      }
      const int k = mirrored(j - lo, n);
      sums[static_cast<std::size_t>(k)] += w;
      total += w;
      least = std::min(least, k);
      last = std::max(last, k);
    }
    auto& row = rows[static_cast<std::size_t>(i)];
    for (int k = least; k <= last; ++k) {
      row.push_back(sums[static_cast<std::size_t>(k)] / total);
      sums[static_cast<std::size_t>(k)] = 0;
    }
    t.first[static_cast<std::size_t>(i)] = least;
    t.count[static_cast<std::size_t>(i)] = last - least + 1;
    t.most = std::max(t.most, last - least + 1);
  }
  t.weights.assign(rows.size() * static_cast<std::size_t>(t.most), 0.0F);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t k = 0; k < rows[i].size(); ++k) {
      t.weights[i * static_cast<std::size_t>(t.most) + k] = static_cast<float>(rows[i][k]);
    }
  }
  return t;
}

// The source pixel of every output pixel along one axis, from lo: the one
// under its centre.
std::vector<int> nearest_taps(double a, double b, int lo, int hi, int out) {
  const double scale = (b - a) / out;
  std::vector<int> index(static_cast<std::size_t>(out));
  for (int i = 0; i < out; ++i) {
    const int j = static_cast<int>(std::floor(a + (i + 0.5) * scale));
    index[static_cast<std::size_t>(i)] = std::clamp(j, lo, hi - 1) - lo;
  }
  return index;
}

// A byte of each channel in linear light as a float: red, green and blue
// code values 0..65535 (256 entries each), then alpha 0..1.
const std::array<float, 1024>& light_floats() {
  static const std::array<float, 1024> table = [] {
    std::array<float, 1024> t{};
    for (std::size_t v = 0; v < 256; ++v) {
      const float l = srgb_to_linear(static_cast<uint8_t>(v));
      t[v] = l;
      t[256 + v] = l;
      t[512 + v] = l;
      t[768 + v] = static_cast<float>(v) / 255.0F;
    }
    return t;
  }();
  return table;
}

#if GRAYPAK_X86_AVX2
// Four pixels at a time: their bytes, each offset to its channel's part of
// the table, gathered eight at once. Returns the alphas' bytes and-ed together.
[[gnu::target("avx2")]] unsigned gather_light(const uint8_t* rgba, std::size_t n, float* out,
                                              const float* lin) {
  const __m256i part = _mm256_setr_epi32(0, 256, 512, 768, 0, 256, 512, 768);
  __m256i all = _mm256_set1_epi32(-1);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 4 * i));
    const __m256i first = _mm256_or_si256(_mm256_cvtepu8_epi32(bytes), part);
    const __m256i second =
        _mm256_or_si256(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(bytes, bytes)), part);
    all = _mm256_and_si256(all, _mm256_and_si256(first, second));
    _mm256_storeu_ps(out + 4 * i, _mm256_i32gather_ps(lin, first, 4));
    _mm256_storeu_ps(out + 4 * i + 8, _mm256_i32gather_ps(lin, second, 4));
  }
  unsigned opaque = static_cast<unsigned>(_mm256_extract_epi32(all, 3)) &
                    static_cast<unsigned>(_mm256_extract_epi32(all, 7)) & 255U;
  for (; i < n; ++i) {
    for (std::size_t c = 0; c < 4; ++c) {
      out[4 * i + c] = lin[c << 8 | rgba[4 * i + c]];
    }
    opaque &= rgba[4 * i + 3];
  }
  return opaque;
}
#endif

// A row of RGBA bytes in linear light, premultiplied: every byte looked up
// by its channel, then the colours of the pixels that are not opaque times
// their alpha (a row that is all opaque, as every row of a photo, skips it).
// Whether the row is all opaque.
bool to_linear(const uint8_t* __restrict rgba, std::size_t n, float* __restrict out) {
  const float* lin = light_floats().data();
  unsigned opaque = 255;
#if GRAYPAK_X86_AVX2
  if (__builtin_cpu_supports("avx2")) {
    opaque = gather_light(rgba, n, out, lin);
  } else
#endif
  {
    for (std::size_t i = 0; i < n; ++i) {
      const uint8_t* p = rgba + 4 * i;
      float* v = out + 4 * i;
      v[0] = lin[p[0]];
      v[1] = lin[256 + p[1]];
      v[2] = lin[512 + p[2]];
      v[3] = lin[768 + p[3]];
      opaque &= p[3];
    }
  }
  if (opaque == 255) {
    return true;
  }
  for (std::size_t i = 0; i < n; ++i) {
    float* v = out + 4 * i;
    v[0] *= v[3];
    v[1] *= v[3];
    v[2] *= v[3];
  }
  return false;
}

// Rows in light that the vertical pass gathers before adding them in: each
// output row's sums are then read and written once per batch, not per row.
constexpr std::size_t kBatch = 8;

// Floats of a row the vertical pass takes at a time: 16 pixels, a few
// vectors' worth.
constexpr std::size_t kTile = 64;

// One output row's part of a batch: its rows `from` to `from + count - 1`
// of the batch, their weights `w`, added into `sum`, or starting it if the
// first of them is its first row (`fresh`).
struct Part {
  float* sum;
  const float* w;
  std::size_t from;
  std::size_t count;
  bool fresh;
};

// Eight floats: two pixels, or two taps of one (`across`), or a part of a
// tile (`down`).
using PixelPair = float __attribute__((vector_size(32)));
using Pixel = float __attribute__((vector_size(16)));

// Down: a batch of rows in light, `stride` floats apart, into the output
// rows that take them, a tile of every row at a time, its sums held in
// registers through the part's rows. `n` is a multiple of kTile. Each value
// is summed in the order of its rows (a fresh one from zero, which adds
// nothing), whatever the vector width and however the rows were batched.
GRAYPAK_VECTOR_CLONES
void down(const float* batch, std::size_t stride, const Part* parts, std::size_t count,
          std::size_t n) {
  constexpr std::size_t kVectors = kTile / 8;
  for (std::size_t b = 0; b < n; b += kTile) {
    for (std::size_t k = 0; k < count; ++k) {
      const Part& part = parts[k];
      const float* in = batch + part.from * stride + b;
      float* s = part.sum + b;
      PixelPair t[kVectors];
      for (std::size_t v = 0; v < kVectors; ++v) {
        t[v] = PixelPair{0, 0, 0, 0, 0, 0, 0, 0};
        if (!part.fresh) {
          std::memcpy(&t[v], s + 8 * v, sizeof t[v]);
        }
      }
      for (std::size_t j = 0; j < part.count; ++j) {
        const float* row = in + j * stride;
        const float wj = part.w[j];
        for (std::size_t v = 0; v < kVectors; ++v) {
          PixelPair r;
          std::memcpy(&r, row + 8 * v, sizeof r);
          t[v] += wj * r;
        }
      }
      std::memcpy(s, t, sizeof t);
    }
  }
}

// Each output pixel's weights for `across`, in pairs of taps, each weight
// four times over (once per channel): 8 floats a pair, `pairs` pairs (an
// even number) per output pixel, the weights past its taps zero.
struct PairedWeights {
  std::vector<float> w;
  std::size_t pairs = 0;
};

PairedWeights paired(const Taps& t) {
  PairedWeights p;
  const auto most = static_cast<std::size_t>(t.most);
  p.pairs = (most + 3) / 4 * 2;
  p.w.assign(t.count.size() * p.pairs * 8, 0.0F);
  for (std::size_t x = 0; x < t.count.size(); ++x) {
    for (std::size_t k = 0; k < static_cast<std::size_t>(t.count[x]); ++k) {
      for (std::size_t c = 0; c < 4; ++c) {
        p.w[x * p.pairs * 8 + k * 4 + c] = t.weights[x * most + k];
      }
    }
  }
  return p;
}

// Pixels in linear light, premultiplied, are four floats: red, green, blue
// in 0..65535 times alpha, and alpha in 0..1. A PixelPair in `across` is a
// pair of taps at once, the even tap in the first half and the odd one in
// the second.

// Across: each output pixel the weighted sum of its source pixels, four
// channels and two taps at a time, in two sums (the taps 4k and 4k + 1, and
// 4k + 2 and 4k + 3), added in a fixed order at the end, so that every
// vector width sums alike. Every pixel takes `groups` groups of four taps,
// the most any takes (the weights past its own taps are zero), so that the
// loop is unrolled whole for the usual counts (`G`; 0 for any other).
template <std::size_t G>
[[gnu::always_inline]] inline void across_groups(const float* in, const int* first, const float* w,
                                                 std::size_t groups, float* out, std::size_t n) {
  const std::size_t g = G > 0 ? G : groups;
  for (std::size_t x = 0; x < n; ++x) {
    const float* p = in + 4 * static_cast<std::size_t>(first[x]);
    const float* wx = w + x * g * 16;
    PixelPair a = {0, 0, 0, 0, 0, 0, 0, 0};
    PixelPair b = a;
    for (std::size_t k = 0; k < g; ++k) {
      PixelPair pixels;
      PixelPair weights;
      std::memcpy(&pixels, p + 16 * k, sizeof pixels);
      std::memcpy(&weights, wx + 16 * k, sizeof weights);
      a += weights * pixels;
      std::memcpy(&pixels, p + 16 * k + 8, sizeof pixels);
      std::memcpy(&weights, wx + 16 * k + 8, sizeof weights);
      b += weights * pixels;
    }
    const PixelPair sum = a + b;
    Pixel even;
    Pixel odd;
    std::memcpy(&even, &sum, sizeof even);
    std::memcpy(&odd, reinterpret_cast<const char*>(&sum) + sizeof even, sizeof odd);
    const Pixel pixel = even + odd;
    std::memcpy(out + 4 * x, &pixel, sizeof pixel);
  }
}

// `in` reaches as far as the last output pixel's first tap and `groups`
// groups of four taps from it (zeros past the crop).
GRAYPAK_VECTOR_CLONES
void across(const float* in, const Taps& t, const PairedWeights& pw, float* out, std::size_t n) {
  const int* first = t.first.data();
  const float* w = pw.w.data();
  const std::size_t groups = pw.pairs / 2;
  switch (groups) {
    case 1:
      return across_groups<1>(in, first, w, groups, out, n);
    case 2:
      return across_groups<2>(in, first, w, groups, out, n);
    case 3:
      return across_groups<3>(in, first, w, groups, out, n);
    case 4:
      return across_groups<4>(in, first, w, groups, out, n);
    case 5:
      return across_groups<5>(in, first, w, groups, out, n);
    case 6:
      return across_groups<6>(in, first, w, groups, out, n);
    case 7:
      return across_groups<7>(in, first, w, groups, out, n);
    case 8:
      return across_groups<8>(in, first, w, groups, out, n);
    default:
      return across_groups<0>(in, first, w, groups, out, n);
  }
}

// A linear value rounded to 0..65535, halves up: the half added first, then
// clamped to a half past each end, truncates to the nearest code (and so
// written, the compiler vectorises a row of it).
inline int32_t to_code(float v) {
  float r = v + 0.5F;
  r = r < 0.5F ? 0.5F : r;
  r = r > 65535.5F ? 65535.5F : r;
  return static_cast<int32_t>(r);
}

// The code values of a row in linear light, every channel's.
GRAYPAK_VECTOR_CLONES
void to_codes(const float* __restrict in, std::size_t n, int32_t* __restrict codes) {
  for (std::size_t i = 0; i < n; ++i) {
    codes[i] = to_code(in[i]);
  }
}

// A row of a picture whose every source pixel was opaque (its alpha sums to
// one, but for the last bits of rounding) back to RGBA bytes.
void opaque_to_bytes(const float* in, std::size_t n, int32_t* codes, uint8_t* out) {
  const auto& srgb = srgb_table();
  to_codes(in, 4 * n, codes);
  for (std::size_t i = 0; i < n; ++i) {
    const int32_t* c = codes + 4 * i;
    uint8_t* p = out + 4 * i;
    p[0] = srgb[c[0]];
    p[1] = srgb[c[1]];
    p[2] = srgb[c[2]];
    p[3] = 255;
  }
}

// A row in linear light, premultiplied, back to RGBA bytes. An opaque pixel
// (alpha exactly 1, as every pixel of an opaque picture is) needs no
// unmixing.
void to_bytes(const float* in, std::size_t n, uint8_t* out) {
  const auto& srgb = srgb_table();
  for (std::size_t i = 0; i < n; ++i) {
    const float* v = in + 4 * i;
    uint8_t* p = out + 4 * i;
    if (v[3] == 1.0F) {
      p[0] = srgb[to_code(v[0])];
      p[1] = srgb[to_code(v[1])];
      p[2] = srgb[to_code(v[2])];
      p[3] = 255;
      continue;
    }
    const float alpha = std::min(v[3], 1.0F) * 255.0F + 0.5F;
    if (alpha < 1.0F) {
      std::memset(p, 0, 4);
      continue;
    }
    const float unmix = 1.0F / v[3];
    p[0] = srgb[to_code(v[0] * unmix)];
    p[1] = srgb[to_code(v[1] * unmix)];
    p[2] = srgb[to_code(v[2] * unmix)];
    p[3] = static_cast<uint8_t>(alpha);
  }
}

}  // namespace

struct Resampler::State {
  Resize resize = Resize::lanczos3;
  int picture_width = 0;
  int picture_height = 0;
  int x_lo = 0;  // the source pixels read: columns x_lo..x_hi-1, rows y_lo..y_hi-1
  int x_hi = 0;
  int y_lo = 0;
  int y_hi = 0;
  int rows_in = 0;   // rows pushed so far
  int next_out = 0;  // the first output row not yet made
  Picture out;
  // Nearest: the source column and row of every output pixel.
  std::vector<int> column;
  std::vector<int> row_of;
  // Lanczos3: the taps; the batch of pushed rows in light; the sums of the
  // output rows under way, row i in slot i % slots, each as wide as the crop
  // in light; and the output row resized across. For every source row,
  // `reach` is one past the last output row whose first tap it is or
  // follows.
  Taps across_taps;
  PairedWeights across_weights;
  Taps down_taps;
  std::vector<int> reach;
  std::size_t slots = 0;
  std::size_t stride = 0;  // floats a row in light: the crop, as far as `across` reads, whole tiles
  std::vector<float> light;
  std::vector<float> window;
  std::vector<float> made;
  std::vector<int32_t> codes;
  std::vector<uint8_t> bytes;
  bool opaque = true;  // every row pushed so far
  std::vector<Part> parts;

  void push_nearest(const uint8_t* rgba, int r);
  void push_lanczos(const uint8_t* rgba, int r);
};

Resampler::Resampler(int picture_width, int picture_height, const Layout& layout, Resize resize,
                     int shrink)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.resize = resize;
  s.picture_width = std::max(picture_width, 1);
  s.picture_height = std::max(picture_height, 1);
  s.out.width = std::max(layout.width, 0);
  s.out.height = std::max(layout.height, 0);
  // Rows are made in order and added at the end; finish() fills any never
  // made (a row pushed short, with rows after it missing).
  s.out.rgba.reserve(4 * static_cast<std::size_t>(s.out.width) * s.out.height);
  if (s.out.width == 0 || s.out.height == 0) {
    return;
  }
  // The crop in the pixels the rows come in, at least a sliver of a pixel.
  const double unit = std::max(shrink, 1);
  const double pw = s.picture_width;
  const double ph = s.picture_height;
  const double ax = std::clamp(layout.crop_x / unit, 0.0, pw - 1);
  const double bx = std::clamp((layout.crop_x + layout.crop_width) / unit, ax + 1e-6, pw);
  const double ay = std::clamp(layout.crop_y / unit, 0.0, ph - 1);
  const double by = std::clamp((layout.crop_y + layout.crop_height) / unit, ay + 1e-6, ph);
  s.x_lo = static_cast<int>(std::floor(ax));
  s.x_hi = std::clamp(static_cast<int>(std::ceil(bx)), s.x_lo + 1, s.picture_width);
  s.y_lo = static_cast<int>(std::floor(ay));
  s.y_hi = std::clamp(static_cast<int>(std::ceil(by)), s.y_lo + 1, s.picture_height);
  if (resize == Resize::nearest) {
    s.column = nearest_taps(ax, bx, s.x_lo, s.x_hi, s.out.width);
    s.row_of = nearest_taps(ay, by, s.y_lo, s.y_hi, s.out.height);
    return;
  }
  s.across_taps = lanczos_taps(ax, bx, s.x_lo, s.x_hi, s.out.width);
  s.down_taps = lanczos_taps(ay, by, s.y_lo, s.y_hi, s.out.height);
  s.across_weights = paired(s.across_taps);
  const auto crop = static_cast<std::size_t>(s.x_hi - s.x_lo);
  s.stride = (4 * (crop + 2 * s.across_weights.pairs) + kTile - 1) / kTile * kTile;
  s.light.assign(kBatch * s.stride, 0.0F);
  // The output rows a batch adds into run from the first not yet made to
  // `reach` of its last row (some between may skip a row: a row aligned
  // with a source row when enlarging has that one tap, the rest weighing
  // exactly nothing, and starts after its neighbours). The slots hold that
  // run at its longest; rows are made in order, once every row before is
  // done, after the batch that holds their last row.
  const auto rows = static_cast<std::size_t>(s.y_hi - s.y_lo);
  const Taps& d = s.down_taps;
  s.reach.assign(rows, 0);
  for (std::size_t i = 0; i < d.first.size(); ++i) {
    int& r = s.reach[static_cast<std::size_t>(d.first[i])];
    r = std::max(r, static_cast<int>(i) + 1);
  }
  std::size_t made = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    if (r > 0) {
      s.reach[r] = std::max(s.reach[r], s.reach[r - 1]);
    }
    if ((r + 1) % kBatch != 0 && r + 1 != rows) {
      continue;
    }
    s.slots = std::max(s.slots, static_cast<std::size_t>(s.reach[r]) - made);
    while (made < d.first.size() &&
           static_cast<std::size_t>(d.first[made]) + static_cast<std::size_t>(d.count[made]) <=
               r + 1) {
      ++made;
    }
  }
  s.window.assign(s.slots * s.stride, 0.0F);
  s.made.resize(4 * static_cast<std::size_t>(s.out.width));
  s.codes.resize(4 * static_cast<std::size_t>(s.out.width));
  s.bytes.resize(4 * static_cast<std::size_t>(s.out.width));
  s.parts.resize(s.slots);
}

Resampler::~Resampler() = default;
Resampler::Resampler(Resampler&&) noexcept = default;
Resampler& Resampler::operator=(Resampler&&) noexcept = default;

// Copies the row's pixels into every output row that takes it.
void Resampler::State::push_nearest(const uint8_t* rgba, int r) {
  const auto w = static_cast<std::size_t>(out.width);
  while (next_out < out.height && row_of[static_cast<std::size_t>(next_out)] == r) {
    for (std::size_t x = 0; x < w; ++x) {
      const uint8_t* from = rgba + 4 * static_cast<std::size_t>(x_lo + column[x]);
      out.rgba.insert(out.rgba.end(), from, from + 4);
    }
    ++next_out;
  }
}

// Takes the row into the batch in light; once the batch is full (or the
// row is the crop's last), adds it into every output row that takes its
// rows, then resizes across and makes every output row whose last source
// row is in.
void Resampler::State::push_lanczos(const uint8_t* rgba, int r) {
  const auto w = static_cast<std::size_t>(out.width);
  const auto most = static_cast<std::size_t>(down_taps.most);
  const auto in_batch = static_cast<std::size_t>(r) % kBatch;
  opaque = to_linear(rgba + 4 * static_cast<std::size_t>(x_lo),
                     static_cast<std::size_t>(x_hi - x_lo), light.data() + in_batch * stride) &&
           opaque;
  if (in_batch + 1 != kBatch && r + 1 != y_hi - y_lo) {
    return;
  }
  const int r0 = r - static_cast<int>(in_batch);
  std::size_t count = 0;
  for (int i = next_out; i < reach[static_cast<std::size_t>(r)]; ++i) {
    const auto o = static_cast<std::size_t>(i);
    const int first = down_taps.first[o];
    const int from = std::max(first, r0);
    const int to = std::min(first + down_taps.count[o] - 1, r);
    if (from > to) {
      continue;
    }
    parts[count++] =
        Part{window.data() + stride * (o % slots),
             down_taps.weights.data() + o * most + static_cast<std::size_t>(from - first),
             static_cast<std::size_t>(from - r0), static_cast<std::size_t>(to - from + 1),
             from == first};
  }
  down(light.data(), stride, parts.data(), count, stride);
  while (next_out < out.height) {
    const auto i = static_cast<std::size_t>(next_out);
    if (down_taps.first[i] + down_taps.count[i] - 1 > r) {
      break;
    }
    across(window.data() + stride * (i % slots), across_taps, across_weights, made.data(), w);
    if (opaque) {
      opaque_to_bytes(made.data(), w, codes.data(), bytes.data());
    } else {
      to_bytes(made.data(), w, bytes.data());
    }
    out.rgba.insert(out.rgba.end(), bytes.begin(), bytes.end());
    ++next_out;
  }
}

void Resampler::push(std::span<const uint8_t> rgba) {
  State& s = *state_;
  const int y = s.rows_in;
  if (y >= s.picture_height) {
    return;
  }
  ++s.rows_in;
  if (y < s.y_lo || y >= s.y_hi || s.next_out >= s.out.height) {
    return;
  }
  std::vector<uint8_t> clear;
  if (rgba.size() < 4 * static_cast<std::size_t>(s.picture_width)) {
    // A row too short counts as transparent, as a missing one does.
    clear.assign(4 * static_cast<std::size_t>(s.picture_width), 0);
    rgba = clear;
  }
  if (s.resize == Resize::nearest) {
    s.push_nearest(rgba.data(), y - s.y_lo);
  } else {
    s.push_lanczos(rgba.data(), y - s.y_lo);
  }
}

Picture Resampler::finish() {
  State& s = *state_;
  if (s.next_out < s.out.height) {
    const std::vector<uint8_t> clear(4 * static_cast<std::size_t>(s.picture_width), 0);
    while (s.rows_in < s.picture_height) {
      push(clear);
    }
  }
  s.out.rgba.resize(4 * static_cast<std::size_t>(s.out.width) * s.out.height);
  return std::move(s.out);
}

std::size_t Resampler::window_bytes() const {
  const State& s = *state_;
  return sizeof(float) * (s.window.size() + s.light.size() + s.made.size()) +
         sizeof(Part) * s.parts.size();
}

int64_t resampler_window_bytes(int picture_width, int picture_height, const Layout& layout,
                               Resize resize, int shrink) {
  if (resize != Resize::lanczos3 || layout.width <= 0 || layout.height <= 0) {
    return 0;
  }
  // The crop in the pixels the rows come in, a pixel more each side for
  // its rounding.
  const double unit = std::max(shrink, 1);
  const double crop_w = std::min(layout.crop_width / unit + 2, std::max(picture_width, 1) + 0.0);
  const double crop_h = std::min(layout.crop_height / unit + 2, std::max(picture_height, 1) + 0.0);
  // Across: up to 6 x widen taps and 2 more, rounded up to groups of four.
  const double widen_x = std::max(crop_w / layout.width, 1.0);
  const double taps_x = 6 * widen_x + 2 + 7;
  const double stride = 4 * (crop_w + taps_x) + kTile;
  // Down: the output rows whose taps meet a batch, or wait for one that does.
  const double scale_y = crop_h / layout.height;
  const double reach = 3 * std::max(scale_y, 1.0) + 1;
  const double slots = std::min((kBatch + 2 * reach) / scale_y + 3, layout.height + 0.0);
  const double bytes =
      sizeof(float) * (stride * (slots + kBatch) + 4.0 * layout.width) + sizeof(Part) * slots;
  return static_cast<int64_t>(std::ceil(bytes));
}

Picture lay_on_panel(const Picture& resized, int orientation, int rotate, const Layout& layout) {
  const Layout l =
      layout.attention ? attention_window(resized, orientation, rotate, layout) : layout;
  Picture panel;
  panel.width = std::max(l.panel_width, 0);
  panel.height = std::max(l.panel_height, 0);
  const Point origin = turned({0, 0}, resized.width, resized.height, orientation, rotate);
  const bool upright = !turns_quarter(orientation, rotate) && origin.x == 0 && origin.y == 0;
  if (upright && l.x <= 0 && l.y <= 0 && l.x + resized.width >= panel.width &&
      l.y + resized.height >= panel.height) {
    // Upright and covering the panel (no margins): its rows, clipped, one
    // after the other.
    panel.rgba.reserve(4 * static_cast<std::size_t>(panel.width) * panel.height);
    for (int y = 0; y < panel.height; ++y) {
      const auto* from = &resized.rgba[4 * (static_cast<std::size_t>(y - l.y) * resized.width +
                                            static_cast<std::size_t>(-l.x))];
      panel.rgba.insert(panel.rgba.end(), from, from + 4 * static_cast<std::size_t>(panel.width));
    }
    return panel;
  }
  panel.rgba.assign(4 * static_cast<std::size_t>(panel.width) * panel.height, 0);
  if (upright) {
    // Not turned nor mirrored (most pictures; without a quarter turn the
    // corner stays put only then): the rows that land on the panel, each
    // clipped to it, copied whole.
    const int x0 = std::max(l.x, 0);
    const int x1 = std::min(l.x + resized.width, panel.width);
    for (int y = std::max(l.y, 0); y < std::min(l.y + resized.height, panel.height) && x0 < x1;
         ++y) {
      std::memcpy(&panel.rgba[4 * (static_cast<std::size_t>(y) * panel.width + x0)],
                  &resized.rgba[4 * (static_cast<std::size_t>(y - l.y) * resized.width +
                                     static_cast<std::size_t>(x0 - l.x))],
                  4 * static_cast<std::size_t>(x1 - x0));
    }
    return panel;
  }
  for (int y = 0; y < resized.height; ++y) {
    for (int x = 0; x < resized.width; ++x) {
      const Point q = turned({x, y}, resized.width, resized.height, orientation, rotate);
      const int px = l.x + q.x;
      const int py = l.y + q.y;
      if (px >= 0 && py >= 0 && px < panel.width && py < panel.height) {
        std::memcpy(&panel.rgba[4 * (static_cast<std::size_t>(py) * panel.width + px)],
                    &resized.rgba[4 * (static_cast<std::size_t>(y) * resized.width + x)], 4);
      }
    }
  }
  return panel;
}

Picture picture_on_panel(std::span<const uint8_t> rgba, int width, int height, int orientation,
                         const Placement& placement) {
  const Layout l = place(std::max(width, 1), std::max(height, 1), orientation, placement);
  Resampler resampler(width, height, l, placement.resize);
  const std::size_t stride = 4 * static_cast<std::size_t>(std::max(width, 0));
  for (std::size_t y = 0;
       y < static_cast<std::size_t>(std::max(height, 0)) && (y + 1) * stride <= rgba.size(); ++y) {
    resampler.push(rgba.subspan(y * stride, stride));
  }
  return lay_on_panel(resampler.finish(), orientation, placement.rotate, l);
}

Picture picture_on_panel(const Picture& picture, int orientation, const Placement& placement) {
  return picture_on_panel(picture.rgba, picture.width, picture.height, orientation, placement);
}

}  // namespace graypak
