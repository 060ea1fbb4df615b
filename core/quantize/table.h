// Every quantizer the converters offer by name: the halftones to the
// display's four grays and graypak's three. A new quantizer is one more row
// of the table: every program, its help text, the web page and the tests take
// the list from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/quantize/halftone.h"

namespace graypak {

struct Quantizer {
  std::string_view name;      // as given on a command line: "search"
  std::string_view good_for;  // one line for a help text
  // Whether it mixes in options.light and aims at options.grays: the
  // halftones do; graypak's three work on the stored grays alone, to give
  // graypak's bytes.
  bool mixes_light;
  // Quantizes the plane in place; the halftones mix in options.light, aim at
  // options.grays and take working memory from `scratch` (at least
  // scratch_size cells).
  void (*run)(std::span<uint8_t> plane, int width, int height, const HalftoneOptions& options,
              std::span<int32_t> scratch);
  std::size_t (*scratch_size)(int width, int height);
};

// Every quantizer, the default first.
std::span<const Quantizer> quantizers();

// The quantizer called `name`, or nullptr.
const Quantizer* find_quantizer(std::string_view name);

// Runs `q` over the plane with working memory of its own.
void run_quantizer(const Quantizer& q, std::span<uint8_t> plane, int width, int height,
                   const HalftoneOptions& options = {});

}  // namespace graypak
