// The quantizers by name, the working memory each needs, and one call for all.
#include "core/quantize/halftone.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace graypak {

// kHalftones is listed in the order of the enum, so a quantizer's entry is
// kHalftones[method].
static_assert([] {
  // Each entry's method must equal its index, so reordering the list or the enum fails to compile
  // rather than sending a lookup to the wrong quantizer.
  for (std::size_t i = 0; i < kHalftones.size(); ++i) {
    if (static_cast<std::size_t>(kHalftones[i].method) != i) {
      return false;
    }
  }
  return true;
}());

std::optional<Halftone> halftone_named(std::string_view name) {
  for (const HalftoneInfo& info : kHalftones) {
    // The comparison is exact and case-sensitive; the first matching entry wins, and a name with
    // no entry gives nullopt.
    if (info.name == name) {
      return info.method;
    }
  }
  return std::nullopt;
}

std::size_t halftone_scratch_size(Halftone method, int width, int height) {
  // Ordered methods work in place and need no cells. Diffusion needs three padded error rows by
  // width alone: width 320 gives 3 * (320 + 4) = 972 cells.
  switch (method) {
    case Halftone::ordered8:
    case Halftone::bluenoise:
      return 0;
    case Halftone::floyd:
    case Halftone::atkinson:
    case Halftone::sierra:
      return diffusion_scratch_size(width);
    case Halftone::search:
      return search_scratch_size(width, height);
  }
  // Reached only for a value outside the enumerators.
  return 0;
}

void halftone(Halftone method, std::span<uint8_t> plane, int width, int height,
              const HalftoneOptions& options, std::span<int32_t> scratch) {
  // `scratch` must hold at least halftone_scratch_size(method, width, height) cells for the same
  // method and size.
  switch (method) {
    case Halftone::ordered8:
      ordered8(plane, width, height, options.light);
      break;
    case Halftone::bluenoise:
      bluenoise(plane, width, height, options.light);
      break;
    case Halftone::floyd:
    case Halftone::atkinson:
    case Halftone::sierra:
      diffuse2d(method, plane, width, height, options.light, scratch);
      break;
    case Halftone::search:
      search(plane, width, height, options, scratch);
      break;
  }
}

}  // namespace graypak
