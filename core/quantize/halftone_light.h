// The values the quantizers compute with: each gray as an amount of light,
// of balanced light or of gamma-encoded gray on one 0..65535 scale, the four
// levels on it, and which levels a value may be drawn with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/quantize/halftone.h"
#include "core/quantize/light_table.h"

namespace graypak::halftone_detail {

// 65535 / 255: a gray g in gamma is g * 257, exactly, so 255, 170, 85 and 0
// land on the levels' own values.
constexpr int kGammaStep = 257;

constexpr std::array<uint16_t, 256> make_gamma_values() {
  std::array<uint16_t, 256> v{};
  for (std::size_t g = 0; g < 256; ++g) {
    v[g] = static_cast<uint16_t>(g * kGammaStep);
  }
  return v;
}

constexpr std::array<uint16_t, 256> kGammaValue = make_gamma_values();

// The value of each gray in `light`.
constexpr const std::array<uint16_t, 256>& values(Light light) {
  switch (light) {
    case Light::linear:
      return kLightOfGray;
    case Light::balanced:
      return kBalancedOfGray;
    case Light::gamma:
      break;
  }
  return kGammaValue;
}

// The scale the search judges its dots on when the tones mix in light: half
// way between light and the balanced scale (halftone_eye.h says why).
constexpr std::array<uint16_t, 256> make_dot_values() {
  std::array<uint16_t, 256> v{};
  for (std::size_t g = 0; g < 256; ++g) {
    v[g] = static_cast<uint16_t>((kLightOfGray[g] + kBalancedOfGray[g] + 1) / 2);
  }
  return v;
}

inline constexpr std::array<uint16_t, 256> kDotValueOfLinear = make_dot_values();

// The value of each gray on the scale the search judges dots on, for tones
// that mix in `light`: in light, kDotValueOfLinear; otherwise the light's own.
constexpr const std::array<uint16_t, 256>& dot_values(Light light) {
  return light == Light::linear ? kDotValueOfLinear : values(light);
}

// The value of each level in `light`, lightest first, for levels that show
// the grays `grays`.
constexpr std::array<int32_t, 4> level_values(Light light, const LevelGrays& grays = kUsualGrays) {
  const auto& v = values(light);
  return {v[grays[0]], v[grays[1]], v[grays[2]], v[grays[3]]};
}

// The same on the dots' scale.
constexpr std::array<int32_t, 4> dot_levels(Light light, const LevelGrays& grays) {
  const auto& v = dot_values(light);
  return {v[grays[0]], v[grays[1]], v[grays[2]], v[grays[3]]};
}

// The levels a value may be drawn with: the two around it, the level it
// equals alone, or beyond the lightest or darkest level that one alone.
// Levels lightest..darkest, inclusive.
struct Allowed {
  uint8_t lightest;
  uint8_t darkest;
};

constexpr Allowed allowed_levels(int32_t v, const std::array<int32_t, 4>& level) {
  if (v >= level[0]) {
    return {0, 0};
  }
  if (v <= level[3]) {
    return {3, 3};
  }
  uint8_t k = 0;
  while (v < level[k + 1]) {
    ++k;
  }
  // level[k] > v >= level[k + 1]
  return v == level[k + 1] ? Allowed{static_cast<uint8_t>(k + 1), static_cast<uint8_t>(k + 1)}
                           : Allowed{k, static_cast<uint8_t>(k + 1)};
}

}  // namespace graypak::halftone_detail
