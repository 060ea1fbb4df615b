// The optimising halftoner: a direct search over single-pixel level changes
// and swaps of neighbouring levels against the eye model of
// halftone_eye.h. Every quantity is an integer, so a change is taken only
// when it lowers the modelled error exactly. The picture is searched in
// blocks, and a pass looks again only at the blocks near a change since the
// last look.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/quantize/halftone.h"
#include "core/quantize/halftone_eye.h"
#include "core/quantize/halftone_light.h"

namespace graypak {

namespace {

using halftone_detail::add_correlation;
using halftone_detail::correlate_all;
using halftone_detail::kCentre;
using halftone_detail::kCorrelation;
using halftone_detail::kReach;
using halftone_detail::level_values;
using halftone_detail::Plane;
using halftone_detail::row_cells;
using halftone_detail::values;
using halftone_detail::Window;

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

// Passes of the search, each over the blocks near a change since the last;
// it stops sooner when none is left.
constexpr int kMaxPasses = 12;

// The search over `levels`, with the first width * height cells of `scratch`
// holding the source value of each pixel.
void refine(std::span<uint8_t> levels, int width, int height, Light light,
            std::span<int32_t> scratch) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const Plane pl{width, height};
  const auto value = level_values(light);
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
  while (passes < kMaxPasses && s.pass()) {
    ++passes;
  }
}

}  // namespace

std::size_t search_scratch_size(int width, int height) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // The source values and p, then the blocks and one working row for the
  // search, or the rows of the diffusion it starts from.
  return 2 * n +
         std::max(block_count(width, height) + row_cells(width), diffusion_scratch_size(width));
}

void search(std::span<uint8_t> plane, int width, int height, const HalftoneOptions& options,
            std::span<int32_t> scratch) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const auto& v = values(options.light);
  for (std::size_t i = 0; i < n; ++i) {
    scratch[i] = v[plane[i]];
  }
  diffuse2d(Diffusion::floyd, plane, width, height, options.light, scratch.subspan(2 * n));
  refine(plane, width, height, options.light, scratch);
}

}  // namespace graypak
