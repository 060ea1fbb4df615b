// The quality measure: the eye's blur in light, PSNR and SSIM, and the tone
// of columns along a ramp.
#include "core/quality/quality.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace graypak {

namespace {

// Takes a gray code value, possibly fractional, to linear light 0..1 with the sRGB decoding curve;
// a mean or blur of these values weighs pixels by their light, not by their code values.
double light_of(double gray) {
  const double c = gray / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The inverse of light_of, back to a gray on the 0..255 scale, left unrounded and unclamped so
// blurred values keep their fractions.
double gray_of(double light) {
  const double c = light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
  return c * 255.0;
}

// The weights of a Gaussian of `sigma` out to 4 sigma, centre first.
std::vector<double> gaussian_weights(double sigma) {
  // The weights stop at ceil(4 sigma): sigma 1.5 gives reach 6, so 7 weights with the centre at 1.
  // They are not normalized here; blur_line divides by the sum of the weights it uses.
  const int reach = static_cast<int>(std::ceil(4 * sigma));
  std::vector<double> w(static_cast<std::size_t>(reach) + 1);
  for (int i = 0; i <= reach; ++i) {
    w[static_cast<std::size_t>(i)] = std::exp(-(i * i) / (2 * sigma * sigma));
  }
  return w;
}

// One pass of the blur along a line of n values `step` apart. Near the ends
// the weights that fall off the picture are left out and the rest scaled up,
// so a flat area stays flat up to the border.
void blur_line(const double* in, double* out, std::size_t n, std::size_t step,
               const std::vector<double>& w) {
  const auto reach = static_cast<std::ptrdiff_t>(w.size()) - 1;
  const auto len = static_cast<std::ptrdiff_t>(n);
  for (std::ptrdiff_t i = 0; i < len; ++i) {
    double sum = 0;
    double weight = 0;
    for (std::ptrdiff_t d = -reach; d <= reach; ++d) {
      const std::ptrdiff_t j = i + d;
      // Only neighbours inside the line count: at i = 0 the left half is skipped and the sum is
      // divided by the right half plus the centre, so a flat line stays exactly flat.
      if (j >= 0 && j < len) {
        const double wd = w[static_cast<std::size_t>(d < 0 ? -d : d)];
        sum += wd * in[static_cast<std::size_t>(j) * step];
        weight += wd;
      }
    }
    out[static_cast<std::size_t>(i) * step] = sum / weight;
  }
}

// The plane blurred in place with a Gaussian of `sigma`, rows then columns.
void blur(std::vector<double>& plane, int width, int height, double sigma) {
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const std::vector<double> weights = gaussian_weights(sigma);
  // The row pass writes into tmp and the column pass writes back into plane, so the result ends in
  // plane; plane must hold width * height values.
  std::vector<double> tmp(plane.size());
  for (std::size_t y = 0; y < h; ++y) {
    blur_line(&plane[y * w], &tmp[y * w], w, 1, weights);
  }
  for (std::size_t x = 0; x < w; ++x) {
    blur_line(&tmp[x], &plane[x], h, w, weights);
  }
}

std::vector<double> as_doubles(std::span<const float> a) { return {a.begin(), a.end()}; }

}  // namespace

void shown_grays(std::span<const uint8_t> levels, std::span<uint8_t> grays,
                 const LevelGrays& shown) {
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // Only the low two bits of a level are used, so each level picks one of four entries of
    // `shown`.
    grays[i] = shown[levels[i] & 3];
  }
}

void viewed(std::span<const uint8_t> grays, std::span<float> seen, int width, int height,
            const View& view) {
  std::vector<double> v(grays.begin(), grays.end());
  // In linear mode the blur averages light, so a fine black and white pattern blurs to the gray of
  // its light; otherwise it averages code values directly.
  if (view.linear) {
    std::transform(v.begin(), v.end(), v.begin(), light_of);
  }
  blur(v, width, height, view.sigma);
  if (view.linear) {
    std::transform(v.begin(), v.end(), v.begin(), gray_of);
  }
  // `seen` must hold at least as many floats as there are grays.
  std::transform(v.begin(), v.end(), seen.begin(), [](double x) { return static_cast<float>(x); });
}

double psnr(std::span<const float> a, std::span<const float> b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = double{a[i]} - double{b[i]};
    sum += d * d;
  }
  // Identical pictures would give an mse of 0 and a log of infinity, so they return infinity
  // directly. An mse of 1 gives 10 log10(65025), about 48.1 dB.
  if (sum == 0) {
    return std::numeric_limits<double>::infinity();
  }
  const double mse = sum / static_cast<double>(a.size());
  return 10 * std::log10(255.0 * 255.0 / mse);
}

void ssim_map(std::span<const float> a, std::span<const float> b, std::span<float> map, int width,
              int height) {
  // The local window is a Gaussian of sigma 1.5 rather than a box. C1 = 6.5025 and C2 = 58.5225
  // keep the quotient finite in flat, dark areas.
  constexpr double kWindow = 1.5;
  constexpr double kC1 = (0.01 * 255) * (0.01 * 255);
  constexpr double kC2 = (0.03 * 255) * (0.03 * 255);
  std::vector<double> ma = as_doubles(a);
  std::vector<double> mb = as_doubles(b);
  std::vector<double> aa(a.size());
  std::vector<double> bb(a.size());
  std::vector<double> ab(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    aa[i] = ma[i] * ma[i];
    bb[i] = mb[i] * mb[i];
    ab[i] = ma[i] * mb[i];
  }
  for (std::vector<double>* p : {&ma, &mb, &aa, &bb, &ab}) {
    blur(*p, width, height, kWindow);
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The local variance is E[a²] − E[a]², and the covariance is built the same way from the
    // blurred products. When a equals b, all three are equal and the SSIM is 1.
    const double va = aa[i] - ma[i] * ma[i];
    const double vb = bb[i] - mb[i] * mb[i];
    const double cov = ab[i] - ma[i] * mb[i];
    map[i] = static_cast<float>((2 * ma[i] * mb[i] + kC1) * (2 * cov + kC2) /
                                ((ma[i] * ma[i] + mb[i] * mb[i] + kC1) * (va + vb + kC2)));
  }
}

double ssim(std::span<const float> a, std::span<const float> b, int width, int height) {
  std::vector<float> map(a.size());
  ssim_map(a, b, map, width, height);
  double sum = 0;
  for (const float v : map) {
    sum += v;
  }
  return sum / static_cast<double>(map.size());
}

double worst_band(std::span<const uint8_t> gray, std::span<const uint8_t> levels, int width,
                  int height, const LevelGrays& shown, int columns) {
  const auto w = static_cast<std::size_t>(width);
  // The absolute tone error of each column.
  std::vector<double> error(w);
  // For each column, the mean light of the source and of the drawn levels are compared as grays,
  // so dithering that keeps a column's light scores 0.
  for (std::size_t x = 0; x < w; ++x) {
    double source = 0;
    double drawn = 0;
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      source += light_of(gray[y * w + x]);
      drawn += light_of(shown[levels[y * w + x] & 3]);
    }
    error[x] = std::abs(gray_of(drawn / height) - gray_of(source / height));
  }
  // The band is `columns` wide, or the whole width if that is narrower. It slides one column at a
  // time, and the worst mean error over any band is kept.
  const std::size_t run = std::min(w, static_cast<std::size_t>(columns));
  double worst = 0;
  for (std::size_t x = 0; x + run <= w; ++x) {
    double sum = 0;
    for (std::size_t k = 0; k < run; ++k) {
      sum += error[x + k];
    }
    worst = std::max(worst, sum / static_cast<double>(run));
  }
  return worst;
}

void ramp(std::span<uint8_t> out, int width, int height) {
  const auto w = static_cast<std::size_t>(width);
  for (std::size_t x = 0; x < w; ++x) {
    // round(255 x / (width - 1)), in integers.
    const std::size_t span = std::max<std::size_t>(w - 1, 1);
    // For width 256, span is 255: x = 1 gives (510 + 255) / 510 = 1, and x = 255 gives 255. For
    // width 1, span is 1 and the single column is 0.
    const auto g = static_cast<uint8_t>((510 * x + span) / (2 * span));
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
      out[y * w + x] = g;
    }
  }
}

// The levels become grays, both pictures go through the same View, and the seen pictures are
// compared by PSNR and mean SSIM.
Quality quality(std::span<const uint8_t> gray, std::span<const uint8_t> levels, int width,
                int height, const View& view, const LevelGrays& shown) {
  std::vector<uint8_t> grays(levels.size());
  shown_grays(levels, grays, shown);
  std::vector<float> source_seen(gray.size());
  std::vector<float> shown_seen(gray.size());
  viewed(gray, source_seen, width, height, view);
  viewed(grays, shown_seen, width, height, view);
  return {psnr(source_seen, shown_seen), ssim(source_seen, shown_seen, width, height)};
}

}  // namespace graypak
