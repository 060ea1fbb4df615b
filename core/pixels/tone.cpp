// The tone stage: compositing, gray, and the tone curve.
#include "core/pixels/tone.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/pixels/gray.h"

namespace graypak {

namespace {

// sRGB code values in linear light, scaled to 0..65535.
const std::array<uint16_t, 256>& linear_table() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (std::size_t v = 0; v < 256; ++v) {
      const double c = static_cast<double>(v) / 255.0;
      const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
      t[v] = static_cast<uint16_t>(std::lround(l * 65535.0));
    }
    return t;
  }();
  return table;
}

// Rec. 709 (sRGB) luminance weights in 1/65536, summing to 65536 so that a
// gray's luminance is the gray itself.
constexpr uint32_t kLumaR = 13933;
constexpr uint32_t kLumaG = 46871;
constexpr uint32_t kLumaB = 4732;
static_assert(kLumaR + kLumaG + kLumaB == 65536);

}  // namespace

// The nearest code value of every linear value. The cut between two code
// values lies halfway between their entries in linear_table, so a code value
// taken to linear light and back is itself again: opaque grays pass through
// compositing and luma unchanged.
const std::array<uint8_t, 65536>& srgb_table() {
  static const std::array<uint8_t, 65536> table = [] {
    const auto& lin = linear_table();
    std::array<uint8_t, 65536> t{};
    // Code value v runs up to the first linear value at or past its cut,
    // filled a run at a time.
    std::size_t from = 0;
    for (std::size_t v = 0; v < 255; ++v) {
      const std::size_t to = (std::size_t{lin[v]} + lin[v + 1] + 1) / 2;
      if (to > from) {
        std::memset(&t[from], static_cast<int>(v), to - from);
        from = to;
      }
    }
    std::memset(&t[from], 255, t.size() - from);
    return t;
  }();
  return table;
}

uint16_t srgb_to_linear(uint8_t v) { return linear_table()[v]; }

uint8_t linear_to_srgb(uint16_t linear) { return srgb_table()[linear]; }

void composite_gray(std::span<const uint8_t> rgba, std::span<uint8_t> plane, Rgb background,
                    GrayMode mode) {
  const auto& lin = linear_table();
  const auto& srgb = srgb_table();
  const uint32_t bg[3] = {lin[background.r], lin[background.g], lin[background.b]};
  const std::size_t n = std::min(plane.size(), rgba.size() / 4);
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t* p = rgba.data() + 4 * i;
    const uint32_t a = p[3];
    uint32_t c[3];  // linear light, 0..65535
    for (int k = 0; k < 3; ++k) {
      c[k] = a == 255 ? lin[p[k]] : (a * lin[p[k]] + (255 - a) * bg[k] + 127) / 255;
    }
    if (mode == GrayMode::luma) {
      plane[i] = srgb[(kLumaR * c[0] + kLumaG * c[1] + kLumaB * c[2] + 32768) >> 16];
    } else if (a == 255) {
      plane[i] = average_gray(p[2], p[1], p[0]);
    } else {
      plane[i] = average_gray(srgb[c[2]], srgb[c[1]], srgb[c[0]]);
    }
  }
}

std::array<uint8_t, 256> tone_curve(const ToneOptions& o,
                                    const std::array<uint32_t, 256>& histogram) {
  // The darkest and lightest grays that more than 0.5 % of the pixels reach.
  int lo = 0;
  int hi = 255;
  if (o.normalize) {
    uint64_t total = 0;
    for (const uint32_t c : histogram) {
      total += c;
    }
    const uint64_t cut = total * 5 / 1000;
    uint64_t seen = 0;
    while (lo < 255 && (seen += histogram[static_cast<std::size_t>(lo)]) <= cut) {
      ++lo;
    }
    seen = 0;
    while (hi > 0 && (seen += histogram[static_cast<std::size_t>(hi)]) <= cut) {
      --hi;
    }
    if (hi <= lo) {  // one gray, or nearly: nothing to stretch
      lo = 0;
      hi = 255;
    }
  }
  std::array<uint8_t, 256> curve{};
  for (int g = 0; g < 256; ++g) {
    double x = static_cast<double>(std::clamp(g, lo, hi) - lo) / (hi - lo);
    if (o.gamma != 1.0) {
      x = std::pow(x, 1.0 / o.gamma);
    }
    x = (x - 0.5) * (1.0 + o.contrast / 100.0) + 0.5 + o.brightness / 100.0;
    x = std::clamp(x, 0.0, 1.0);
    if (o.invert) {
      x = 1.0 - x;
    }
    curve[static_cast<std::size_t>(g)] = static_cast<uint8_t>(std::lround(x * 255.0));
  }
  return curve;
}

void tone(std::span<const uint8_t> rgba, std::span<uint8_t> plane, const ToneOptions& options) {
  composite_gray(rgba, plane, options.background, options.gray);
  std::array<uint32_t, 256> histogram{};
  if (options.normalize) {
    for (const uint8_t g : plane) {
      ++histogram[g];
    }
  }
  const std::array<uint8_t, 256> curve = tone_curve(options, histogram);
  bool identity = true;
  for (std::size_t g = 0; g < 256; ++g) {
    identity = identity && curve[g] == g;
  }
  if (!identity) {
    for (uint8_t& g : plane) {
      g = curve[g];
    }
  }
}

bool parse_colour(std::string_view text, Rgb& out) {
  if (text == "white" || text == "black" || text == "gray" || text == "grey") {
    const uint8_t v = text == "white" ? 255 : text == "black" ? 0 : 128;
    out = {v, v, v};
    return true;
  }
  if (text.starts_with('#')) {
    text.remove_prefix(1);
  }
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (text.size() != 6 || ec != std::errc() || end != text.data() + text.size()) {
    return false;
  }
  out = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  return true;
}

}  // namespace graypak
