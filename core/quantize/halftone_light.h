// The values the quantizers compute with: each gray as an amount of light,
// of balanced light or of gamma-encoded gray on one 0..65535 scale, and the
// four levels on it.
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

// The grays the display shows for levels 0..3.
inline constexpr std::array<uint8_t, 4> kLevelGray = {255, 170, 85, 0};

// The value of each level in `light`, lightest first.
constexpr std::array<int32_t, 4> level_values(Light light) {
  const auto& v = values(light);
  return {v[kLevelGray[0]], v[kLevelGray[1]], v[kLevelGray[2]], v[kLevelGray[3]]};
}

}  // namespace graypak::halftone_detail
