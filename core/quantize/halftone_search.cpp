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
using halftone_detail::Allowed;
using halftone_detail::allowed_levels;
using halftone_detail::correlate_all;
using halftone_detail::dot_levels;
using halftone_detail::dot_values;
using halftone_detail::kDots;
using halftone_detail::kTone;
using halftone_detail::level_values;
using halftone_detail::near_level;
using halftone_detail::Plane;
using halftone_detail::row_cells;
using halftone_detail::tone_levels;
using halftone_detail::tone_units;
using halftone_detail::ToneUnits;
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
// pixel and -a at the other, which changes the dots term by 2 a (p[m] - p[n])
// plus a^2 times twice the table's centre less twice its value at the offset
// between them; the tone term's value there weighs the two pixels' shared
// part.
struct Neighbour {
  int dx;
  int dy;
  int64_t dots_apart;
  int64_t tone;
};

constexpr std::array<Neighbour, 8> make_neighbours() {
  std::array<Neighbour, 8> nb{};
  std::size_t i = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx != 0 || dy != 0) {
        const int64_t dots = kDots.c[dy + kDots.reach][dx + kDots.reach];
        nb[i++] = {dx, dy, 2 * (kDots.centre - dots), kTone.c[dy + kTone.reach][dx + kTone.reach]};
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

// A change at (x, y) moves the sums out to the tone's reach, but most near
// itself; the blocks within 4 pixels are due again. Looking again out to 6 or
// 8 pixels took a fifth and a third as long again on the benchmark's
// pictures for 0.01 dB; the search still takes only changes that lower E.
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

// What the tone term's part of a gain needs at a pixel: with g = w p_tone and
// h = w^2 c_tone[0], adding b there in the tone's units changes the term by
// b (2 g + b h). Swapping with a neighbour n adds b at m and takes it from n:
// b (2 (g_m - g_n) + b (h_m + h_n - 2 w_m w_n c_tone[d])), d the offset
// between them.
struct Slope {
  int64_t g;
  int64_t h;
  int64_t w;
};

// What the search asks of a pixel besides its sums, packed into its cell of
// the weights' plane once the sums are set up, so each question is a shift
// and a mask: its tone weight (under 256), the lightest and darkest levels
// it may be drawn with, and whether the search leaves it alone.
namespace pixel {
constexpr int kLightest = 8;
constexpr int kDarkest = 10;
constexpr int kLeft = 12;

constexpr int32_t pack(int32_t weight, Allowed a, bool left_alone) {
  return weight | int32_t{a.lightest} << kLightest | int32_t{a.darkest} << kDarkest |
         int32_t{left_alone ? 1 : 0} << kLeft;
}
constexpr int64_t weight(int32_t p) { return p & 0xFF; }
constexpr uint8_t lightest(int32_t p) { return static_cast<uint8_t>(p >> kLightest & 3); }
constexpr uint8_t darkest(int32_t p) { return static_cast<uint8_t>(p >> kDarkest & 3); }
constexpr bool left_alone(int32_t p) { return (p >> kLeft & 1) != 0; }
}  // namespace pixel

struct Search {
  std::span<uint8_t> levels;
  std::span<int32_t> dots;   // p of the dots term
  std::span<int32_t> tone;   // p of the tone term
  std::span<int32_t> pixel;  // each pixel's weight and levels, pixel::pack
  std::span<int32_t> due;    // per block: 1 when a change has reached it
  Plane pl;
  std::array<int32_t, 4> dot_level;   // each level's value on the dots' scale
  std::array<int32_t, 4> tone_level;  // and in the tone term's units
  ToneUnits units;

  // Whether pixel m may be drawn with level t: one of the two levels around
  // its gray, or a display gray's own level alone. The eye model blurs away
  // much of a black dot among whites, but on the screen such a dot still
  // stands out; and a dot of a neighbouring level put into a flat display
  // gray, to take up the error of the tones beside it, speckles the edges of
  // the bars and boxes of a user interface.
  bool fits(std::size_t m, uint8_t t) const {
    return t >= pixel::lightest(pixel[m]) && t <= pixel::darkest(pixel[m]);
  }

  Slope slope(std::size_t m) const {
    const int64_t w = pixel::weight(pixel[m]);
    return {w * tone[m], w * w * kTone.centre, w};
  }

  // The best change at (x, y), none for a pixel the search leaves alone. The
  // pixel may change to the other of the two levels around its gray, or
  // swap levels with a neighbour. A swap with a neighbour of the same level
  // changes nothing and has a gain of 0, which never wins, so it needs no
  // test of its own; `fits` and the neighbour's being left alone are asked
  // only of the rare candidate that would win.
  Change best_change(int x, int y) const {
    const std::size_t m = pl.at(x, y);
    const uint8_t l = levels[m];
    Change best{0, l, x, y};
    const int32_t pm = pixel[m];
    if (pixel::left_alone(pm)) {
      return best;
    }
    const int64_t dm = dots[m];
    const Slope sm = slope(m);
    // The other level, or l itself for a display gray, whose gain is 0.
    const auto other = static_cast<uint8_t>(pixel::lightest(pm) + pixel::darkest(pm) - l);
    {
      const int64_t a = dot_level[other] - dot_level[l];
      const int64_t b = tone_level[other] - tone_level[l];
      const int64_t gain = units.dots_factor * a * (2 * dm + a * kDots.centre) +
                           units.tone_factor * b * (2 * sm.g + b * sm.h);
      if (gain < best.gain) {
        best = {gain, other, x, y};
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
      const int64_t a = dot_level[ln] - dot_level[l];
      const int64_t b = tone_level[ln] - tone_level[l];
      const Slope sn = slope(n);
      const int64_t gain = units.dots_factor * a * (2 * (dm - dots[n]) + a * nb.dots_apart) +
                           units.tone_factor * b *
                               (2 * (sm.g - sn.g) + b * (sm.h + sn.h - 2 * sm.w * sn.w * nb.tone));
      if (gain < best.gain && fits(m, ln) && fits(n, l) && !pixel::left_alone(pixel[n])) {
        best = {gain, ln, nx, ny};
      }
    }
    return best;
  }

  void set(int x, int y, uint8_t level) {
    const std::size_t m = pl.at(x, y);
    const uint8_t old = levels[m];
    levels[m] = level;
    add_correlation(kDots, dots, pl, x, y, dot_level[level] - dot_level[old]);
    add_correlation(
        kTone, tone, pl, x, y,
        static_cast<int32_t>(pixel::weight(pixel[m])) * (tone_level[level] - tone_level[old]));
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

// The parts of the scratch: the source grays and then the errors the sums
// start from, the two sums and the pixels, a plane each, then the blocks and
// one working row, or the rows of the diffusion the search starts from.
struct Parts {
  std::span<int32_t> e, dots, tone, pixel, rest;
};

Parts parts_of(std::span<int32_t> scratch, std::size_t n) {
  return {scratch.first(n), scratch.subspan(n, n), scratch.subspan(2 * n, n),
          scratch.subspan(3 * n, n), scratch.subspan(4 * n)};
}

}  // namespace

std::size_t search_scratch_size(int width, int height) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  return 4 * n +
         std::max(block_count(width, height) + row_cells(width), diffusion_scratch_size(width));
}

void search(std::span<uint8_t> plane, int width, int height, const HalftoneOptions& options,
            std::span<int32_t> scratch) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const Plane pl{width, height};
  const Parts s = parts_of(scratch, n);
  const auto& v = values(options.light);
  const auto value = level_values(options.light, options.grays);
  const auto& dot_value = dot_values(options.light);
  const auto dot_level = dot_levels(options.light, options.grays);
  const ToneUnits units = tone_units(options.light, value);
  const std::array<int32_t, 4> tone_level = tone_levels(units, value);
  // The weights and the source grays while the plane still holds them (the
  // tone sums' plane serves as the weights' working memory).
  halftone_detail::tone_weights(plane, options.light, pl, s.pixel, s.tone);
  std::copy(plane.begin(), plane.end(), s.e.begin());
  diffuse2d(Diffusion::floyd, plane, width, height, options, s.rest);
  // The tone's weighted errors, held for the moment where the dots' sums go;
  // then what the search asks of each pixel; then the dots' errors.
  for (std::size_t i = 0; i < n; ++i) {
    s.dots[i] = s.pixel[i] * (tone_level[plane[i]] - units.value(v[s.e[i]]));
  }
  const std::span<int32_t> due = s.rest.first(block_count(width, height));
  const std::span<int32_t> row = s.rest.subspan(due.size(), row_cells(width));
  correlate_all(kTone, s.dots, s.tone, pl, row);
  for (std::size_t i = 0; i < n; ++i) {
    const int32_t source = v[s.e[i]];
    s.pixel[i] = pixel::pack(s.pixel[i], allowed_levels(source, value), near_level(source, value));
    s.e[i] = dot_level[plane[i]] - dot_value[s.e[i]];
  }
  correlate_all(kDots, s.e, s.dots, pl, row);
  std::fill(due.begin(), due.end(), 1);
  Search search{plane, s.dots, s.tone, s.pixel, due, pl, dot_level, tone_level, units};
  int passes = 0;
  while (passes < kMaxPasses && search.pass()) {
    ++passes;
  }
}

}  // namespace graypak
