// The table of quantizers by name.
#include "core/quantize/table.h"

#include <array>

#include "core/quantize/classic.h"

namespace graypak {

namespace {

template <Halftone kMethod>
void run_halftone(std::span<uint8_t> plane, int width, int height, const HalftoneOptions& options,
                  std::span<int32_t> scratch) {
  halftone(kMethod, plane, width, height, options, scratch);
}

template <Halftone kMethod>
std::size_t halftone_scratch(int width, int height) {
  return halftone_scratch_size(kMethod, width, height);
}

template <DitherMode kMode>
void run_classic(std::span<uint8_t> plane, int width, int height, const HalftoneOptions& /*light*/,
                 std::span<int32_t> /*scratch*/) {
  quantize(kMode, plane, width, height);
}

std::size_t no_scratch(int /*width*/, int /*height*/) { return 0; }

template <Halftone kMethod>
constexpr Quantizer halftone_row() {
  for (const HalftoneInfo& info : kHalftones) {
    if (info.method == kMethod) {
      return {info.name, info.good_for, run_halftone<kMethod>, halftone_scratch<kMethod>};
    }
  }
  return {};
}

// The default first, then the halftones from the finest to the plainest, then
// graypak's own, which give graypak's bytes.
constexpr std::array<Quantizer, 9> kQuantizers = {{
    halftone_row<Halftone::search>(),
    halftone_row<Halftone::floyd>(),
    halftone_row<Halftone::sierra>(),
    halftone_row<Halftone::atkinson>(),
    halftone_row<Halftone::ordered8>(),
    halftone_row<Halftone::bluenoise>(),
    {"diffuse", "graypak's -diffuse, to match its files: error along rows only",
     run_classic<DitherMode::diffuse>, no_scratch},
    {"ordered", "graypak's default, to match its files: black and white, 8x8",
     run_classic<DitherMode::ordered>, no_scratch},
    {"nodither", "text, line art and flat UI graphics: clean flat areas, no dots",
     run_classic<DitherMode::none>, no_scratch},
}};

static_assert(kDefaultHalftone == Halftone::search, "the table's first row is the default");

}  // namespace

std::span<const Quantizer> quantizers() { return kQuantizers; }

const Quantizer* find_quantizer(std::string_view name) {
  for (const Quantizer& q : kQuantizers) {
    if (q.name == name) {
      return &q;
    }
  }
  return nullptr;
}

void run_quantizer(const Quantizer& q, std::span<uint8_t> plane, int width, int height,
                   const HalftoneOptions& options) {
  std::vector<int32_t> scratch(q.scratch_size(width, height));
  q.run(plane, width, height, options, scratch);
}

}  // namespace graypak
