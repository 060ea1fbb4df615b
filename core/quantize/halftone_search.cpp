// The optimising halftoner: a direct search over single-pixel level changes
// and swaps of neighbouring levels against a Gaussian model of the eye.
//
// The error of a level plane is E = sum over the picture of (h * e)^2, where
// e is the shown value less the source value at each pixel and h the eye's
// blur. With c the autocorrelation of h and p = c * e, changing one pixel m
// by a changes E by 2 a p[m] + a^2 c[0], so each candidate costs a few
// multiplies; only an accepted change pays for updating p around it. Every
// quantity is an integer, so a change is taken only when it lowers E exactly.
// The picture is searched in blocks, and a pass looks again only at the
// blocks near a change since the last look.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/quantize/halftone.h"
#include "core/quantize/halftone_light.h"

namespace graypak {

namespace {

using halftone_detail::level_values;
using halftone_detail::values;

// The eye model: the blur of the quality measure (core/quality/quality.h), plus the
// same error blurred over a few pixels and weighted 3 times. With the first
// alone, a lone dot costs more than the light it stands for, and the search
// would wipe the few dots of the palest and deepest tones, drawing gradients
// with flat bands at each level; the second term makes the tone of small
// areas count enough to keep them.
constexpr double kEyeSigma = 0.8;
constexpr double kToneSigma = 2.0;
constexpr double kToneWeight = 3.0;

// exp(x) for x <= 0, to about 1e-13 relative, usable in constant expressions.
constexpr double exp_neg(double x) {
  int halvings = 0;
  while (x < -0.5) {
    x /= 2;
    ++halvings;
  }
  double term = 1;
  double sum = 1;
  for (int k = 1; k < 20; ++k) {
    term *= x / k;
    sum += term;
  }
  for (; halvings > 0; --halvings) {
    sum *= sum;
  }
  return sum;
}

// The nearest integer to v >= 0, usable in constant expressions.
constexpr int32_t rounded(double v) {
  const auto whole = static_cast<int32_t>(v);
  return v - whole < 0.5 ? whole : whole + 1;
}

// Beyond 8 pixels the autocorrelation is at most 0.2% of its peak, 0.4% of
// its sum all told, and is left out.
constexpr int kReach = 8;
constexpr int kSide = 2 * kReach + 1;
constexpr int kScaleBits = 13;
constexpr int kBlurReach = 12;

// The autocorrelation, at offsets -kReach..kReach, of the sampled 1-D
// Gaussian of `sigma` normalised to sum 1.
constexpr std::array<double, kSide> autocorrelation(double sigma) {
  std::array<double, 2 * kBlurReach + 1> h{};
  double sum = 0;
  for (int i = -kBlurReach; i <= kBlurReach; ++i) {
    h[i + kBlurReach] = exp_neg(-(i * i) / (2 * sigma * sigma));
    sum += h[i + kBlurReach];
  }
  std::array<double, kSide> a{};
  for (int d = -kReach; d <= kReach; ++d) {
    for (int i = -kBlurReach; i <= kBlurReach; ++i) {
      const int j = i + d;
      if (j >= -kBlurReach && j <= kBlurReach) {
        a[d + kReach] += h[i + kBlurReach] * h[j + kBlurReach] / (sum * sum);
      }
    }
  }
  return a;
}

constexpr std::array<std::array<int32_t, kSide>, kSide> make_correlation() {
  const auto a = autocorrelation(kEyeSigma);
  const auto b = autocorrelation(kToneSigma);
  std::array<std::array<int32_t, kSide>, kSide> c{};
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      c[y][x] = rounded((a[y] * a[x] + kToneWeight * b[y] * b[x]) * (1 << kScaleBits));
    }
  }
  return c;
}

constexpr auto kCorrelation = make_correlation();
constexpr int64_t kCentre = kCorrelation[kReach][kReach];

// p = c * e stays within int32: |e| <= 65535 and the table sums to about 2^15.
static_assert([] {
  int64_t sum = 0;
  for (const auto& row : kCorrelation) {
    for (const int32_t v : row) {
      sum += v;
    }
  }
  return sum * 65535 < (int64_t{1} << 31);
}());

struct Plane {
  int width;
  int height;
  std::size_t at(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(x);
  }
};

// The part of the square of half-side r around (x, y) inside the plane.
struct Window {
  int x0, x1, y0, y1;  // inclusive
  Window(Plane pl, int x, int y, int r)
      : x0(std::max(x - r, 0)),
        x1(std::min(x + r, pl.width - 1)),
        y0(std::max(y - r, 0)),
        y1(std::min(y + r, pl.height - 1)) {}
};

// Adds a * c around (x, y) to p.
void add_correlation(std::span<int32_t> p, Plane pl, int x, int y, int32_t a) {
  const Window w(pl, x, y, kReach);
  for (int yy = w.y0; yy <= w.y1; ++yy) {
    // The window's first column, in the plane and in the correlation row.
    const int32_t* c = kCorrelation[yy - y + kReach].data() + (w.x0 - x + kReach);
    int32_t* row = p.data() + pl.at(w.x0, yy);
    for (int k = 0; k <= w.x1 - w.x0; ++k) {
      row[k] += a * c[k];
    }
  }
}

// The working row of correlate_all: a row of the plane with kReach cells
// either side.
std::size_t row_cells(int width) {
  return static_cast<std::size_t>(width) + std::size_t{2} * kReach;
}

// p = c * e over the whole plane: the same sums as `correlated` gives pixel
// by pixel, in a quarter of the multiplies. The table is symmetric in both
// directions, so the rows dy above and below are added first, and each entry
// multiplies the sum of the two cells dx to either side; every loop runs
// along a whole row, on vectors. `row` holds row_cells(width) cells.
void correlate_all(std::span<const int32_t> e, std::span<int32_t> p, Plane pl,
                   std::span<int32_t> row) {
  const auto w = static_cast<std::size_t>(pl.width);
  int32_t* const sum = row.data() + kReach;
  std::fill(row.begin(), row.end(), 0);
  for (int y = 0; y < pl.height; ++y) {
    int32_t* const out = p.data() + pl.at(0, y);
    std::fill_n(out, w, 0);
    for (int dy = 0; dy <= kReach; ++dy) {
      const bool above = y - dy >= 0;
      const bool below = y + dy < pl.height && dy > 0;
      if (!above && !below) {
        continue;
      }
      const int32_t* const a = e.data() + pl.at(0, above ? y - dy : y + dy);
      const int32_t* const b = e.data() + pl.at(0, below ? y + dy : y - dy);
      if (above && below) {
        for (std::size_t x = 0; x < w; ++x) {
          sum[x] = a[x] + b[x];
        }
      } else {
        std::copy_n(a, w, sum);
      }
      const auto& c = kCorrelation[dy + kReach];
      for (std::size_t x = 0; x < w; ++x) {
        out[x] += c[kReach] * sum[x];
      }
      for (int dx = 1; dx <= kReach; ++dx) {
        const int32_t cx = c[dx + kReach];
        // The row has kReach cells of room on either side of sum[0 .. w).
        const int32_t* const right = sum + dx;
        const int32_t* const left = sum - dx;
        for (std::size_t x = 0; x < w; ++x) {
          out[x] += cx * (right[x] + left[x]);
        }
      }
    }
  }
}

// (c * e) at (x, y), for any e given as a function of the pixel index, in
// the type e gives: the plain sum, for model_error to check the search by.
template <typename Error>
auto correlated(const Error& e, Plane pl, int x, int y) {
  const Window w(pl, x, y, kReach);
  decltype(e(std::size_t{0})) sum = 0;
  for (int yy = w.y0; yy <= w.y1; ++yy) {
    const auto& c = kCorrelation[yy - y + kReach];
    const std::size_t row = pl.at(0, yy);
    for (int xx = w.x0; xx <= w.x1; ++xx) {
      sum += c[xx - x + kReach] * e(row + static_cast<std::size_t>(xx));
    }
  }
  return sum;
}

// The best change at one pixel: its new level, and the neighbour it swaps
// with (the pixel itself for a plain change).
struct Change {
  int64_t gain = 0;  // the change in E; negative is better
  uint8_t level = 0;
  int nx = 0;
  int ny = 0;
};

// The eight neighbours a pixel may swap levels with. Swapping adds a at one
// pixel and -a at the other, which changes E by 2 a (p[m] - p[n]) plus
// a^2 times twice the table's centre less twice its value at the offset
// between them.
struct Neighbour {
  int dx;
  int dy;
  int64_t twice_apart;
};

constexpr std::array<Neighbour, 8> make_neighbours() {
  std::array<Neighbour, 8> nb{};
  std::size_t i = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx != 0 || dy != 0) {
        nb[i++] = {dx, dy, 2 * (kCentre - kCorrelation[dy + kReach][dx + kReach])};
      }
    }
  }
  return nb;
}

constexpr auto kNeighbours = make_neighbours();

// Blocks of the picture that the search looks at again.
constexpr int kBlock = 4;

int blocks_across(int width) { return (width + kBlock - 1) / kBlock; }

std::size_t block_count(int width, int height) {
  return static_cast<std::size_t>(blocks_across(width)) *
         static_cast<std::size_t>(blocks_across(height));
}

std::size_t block_index(int across, int bx, int by) {
  return static_cast<std::size_t>(by) * static_cast<std::size_t>(across) +
         static_cast<std::size_t>(bx);
}

// A change at (x, y) moves p out to kReach, but most near itself: 5 pixels
// away the table is under 7% of its centre. The blocks within 4 pixels are
// due again. Looking again out to kReach + 1 (all that a change reaches)
// took about half as long again on the benchmark's pictures and gained
// nothing measurable there; the search still takes only changes that
// lower E.
constexpr int kLookAgain = 4;

void mark_due(std::span<int32_t> due, Plane pl, int x, int y) {
  const Window w(pl, x, y, kLookAgain);
  const int across = blocks_across(pl.width);
  for (int by = w.y0 / kBlock; by <= w.y1 / kBlock; ++by) {
    for (int bx = w.x0 / kBlock; bx <= w.x1 / kBlock; ++bx) {
      due[block_index(across, bx, by)] = 1;
    }
  }
}

struct Search {
  std::span<uint8_t> levels;
  std::span<int32_t> e;
  std::span<int32_t> p;
  std::span<int32_t> due;  // per block: 1 when a change has reached it
  Plane pl;
  std::array<int32_t, 4> value;

  // Whether pixel m may be drawn with level t: one of the two levels around
  // its gray, or a display gray's own level alone. The eye model blurs away
  // much of a black dot among whites, but on the screen such a dot still
  // stands out; and a dot of a neighbouring level put into a flat display
  // gray, to take up the error of the tones beside it, speckles the edges of
  // the bars and boxes of a user interface.
  bool fits(std::size_t m, uint8_t t) const {
    const int32_t source = value[levels[m]] - e[m];
    return (t == 3 || source > value[t + 1]) && (t == 0 || source < value[t - 1]);
  }

  // The best change at (x, y). A candidate that leaves a level as it is
  // (the pixel's own level, or a neighbour's that is the same) changes
  // nothing and has a gain of 0, which never wins, so it needs no test of
  // its own; `fits` is asked only of the rare candidate that would win.
  Change best_change(int x, int y) const {
    const std::size_t m = pl.at(x, y);
    const uint8_t l = levels[m];
    const int64_t pm = p[m];
    const int64_t vl = value[l];
    Change best{0, l, x, y};
    for (uint8_t t = 0; t < 4; ++t) {
      const int64_t a = value[t] - vl;
      const int64_t gain = a * (2 * pm + a * kCentre);
      if (gain < best.gain && fits(m, t)) {
        best = {gain, t, x, y};
      }
    }
    const bool inside = x > 0 && y > 0 && x < pl.width - 1 && y < pl.height - 1;
    for (const Neighbour& nb : kNeighbours) {
      const int nx = x + nb.dx;
      const int ny = y + nb.dy;
      if (!inside && (nx < 0 || ny < 0 || nx >= pl.width || ny >= pl.height)) {
        continue;
      }
      const std::size_t n = pl.at(nx, ny);
      const uint8_t ln = levels[n];
      const int64_t a = value[ln] - vl;
      const int64_t gain = a * (2 * (pm - p[n]) + a * nb.twice_apart);
      if (gain < best.gain && fits(m, ln) && fits(n, l)) {
        best = {gain, ln, nx, ny};
      }
    }
    return best;
  }

  void set(int x, int y, uint8_t level) {
    const std::size_t m = pl.at(x, y);
    const int32_t a = value[level] - value[levels[m]];
    levels[m] = level;
    e[m] += a;
    add_correlation(p, pl, x, y, a);
    mark_due(due, pl, x, y);
  }

  void search_block(int bx, int by) {
    const int x1 = std::min(bx * kBlock + kBlock, pl.width);
    const int y1 = std::min(by * kBlock + kBlock, pl.height);
    for (int y = by * kBlock; y < y1; ++y) {
      for (int x = bx * kBlock; x < x1; ++x) {
        const Change c = best_change(x, y);
        if (c.gain < 0) {
          const uint8_t mine = levels[pl.at(x, y)];
          set(x, y, c.level);
          if (c.nx != x || c.ny != y) {
            set(c.nx, c.ny, mine);
          }
        }
      }
    }
  }

  // One pass over the blocks that are due, in row order; returns whether
  // any was.
  bool pass() {
    bool any = false;
    const int across = blocks_across(pl.width);
    for (int by = 0; by < blocks_across(pl.height); ++by) {
      for (int bx = 0; bx < across; ++bx) {
        int32_t& d = due[block_index(across, bx, by)];
        if (d != 0) {
          d = 0;
          any = true;
          search_block(bx, by);
        }
      }
    }
    return any;
  }
};

// The search over `levels`, with the first width * height cells of `scratch`
// holding the source value of each pixel.
void refine_values(std::span<uint8_t> levels, int width, int height, const HalftoneOptions& options,
                   std::span<int32_t> scratch) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const Plane pl{width, height};
  const auto value = level_values(options.light);
  const std::span<int32_t> e = scratch.first(n);
  const std::span<int32_t> p = scratch.subspan(n, n);
  const std::span<int32_t> due = scratch.subspan(2 * n, block_count(width, height));
  for (std::size_t i = 0; i < n; ++i) {
    e[i] = value[levels[i]] - e[i];
  }
  correlate_all(e, p, pl, scratch.subspan(2 * n + due.size(), row_cells(width)));
  std::fill(due.begin(), due.end(), 1);
  Search s{levels, e, p, due, pl, value};
  int passes = 0;
  while (passes < options.passes && s.pass()) {
    ++passes;
  }
}

}  // namespace

std::size_t refine_scratch_size(int width, int height) {
  return 2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height) +
         block_count(width, height) + row_cells(width);
}

std::size_t search_scratch_size(int width, int height) {
  return std::max(refine_scratch_size(width, height),
                  2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height) +
                      diffusion_scratch_size(width));
}

void refine(std::span<const uint8_t> gray, std::span<uint8_t> levels, int width, int height,
            const HalftoneOptions& options, std::span<int32_t> scratch) {
  const auto& v = values(options.light);
  for (std::size_t i = 0; i < levels.size(); ++i) {
    scratch[i] = v[gray[i]];
  }
  refine_values(levels, width, height, options, scratch);
}

void search(std::span<uint8_t> plane, int width, int height, const HalftoneOptions& options,
            std::span<int32_t> scratch) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const auto& v = values(options.light);
  for (std::size_t i = 0; i < n; ++i) {
    scratch[i] = v[plane[i]];
  }
  diffuse2d(Halftone::floyd, plane, width, height, options.light, scratch.subspan(2 * n));
  refine_values(plane, width, height, options, scratch);
}

double model_error(std::span<const uint8_t> gray, std::span<const uint8_t> levels, int width,
                   int height, Light light) {
  const auto& v = values(light);
  const auto value = level_values(light);
  const Plane pl{width, height};
  const auto error = [&](std::size_t i) -> int64_t {
    return int64_t{value[levels[i]]} - v[gray[i]];
  };
  double total = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      total += static_cast<double>(correlated(error, pl, x, y) * error(pl.at(x, y)));
    }
  }
  return total;
}

}  // namespace graypak
