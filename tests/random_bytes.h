// Random byte buffers from a seeded generator, for the tests that hold a
// vectorised kernel to its plain reference on many inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace testing_support {

// n bytes, each below `below`.
inline std::vector<uint8_t> random_bytes(std::mt19937& rng, std::size_t n, unsigned below = 256) {
  std::vector<uint8_t> b(n);
  for (uint8_t& x : b) {
    x = static_cast<uint8_t>(rng() % below);
  }
  return b;
}

}  // namespace testing_support
