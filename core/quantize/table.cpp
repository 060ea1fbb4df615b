// The table of quantizers by name: each row calls its quantizer directly.
#include "core/quantize/table.h"

#include <array>

#include "core/choices.h"
#include "core/quantize/classic.h"

namespace graypak {

namespace {

template <void (*kOrdered)(std::span<uint8_t>, int, int, const HalftoneOptions&)>
void run_ordered(std::span<uint8_t> plane, int width, int height, const HalftoneOptions& options,
                 std::span<int32_t> /*scratch*/) {
  kOrdered(plane, width, height, options);
}

template <Diffusion kKernel>
void run_diffusion(std::span<uint8_t> plane, int width, int height, const HalftoneOptions& options,
                   std::span<int32_t> scratch) {
  diffuse2d(kKernel, plane, width, height, options, scratch);
}

std::size_t diffusion_scratch(int width, int /*height*/) { return diffusion_scratch_size(width); }

template <DitherMode kMode>
void run_classic(std::span<uint8_t> plane, int width, int height,
                 const HalftoneOptions& /*options*/, std::span<int32_t> /*scratch*/) {
  quantize(kMode, plane, width, height);
}

std::size_t no_scratch(int /*width*/, int /*height*/) { return 0; }

// The default first: the search in linear light is the closest to its
// sources of all the quantizers, by both of the benchmark's figures, seen
// close up and a little further away, and to the eye, and it draws a ramp with
// no more banding than Floyd-Steinberg (bench/quality/README.md); floyd
// takes a small part of its time. Then the halftones from the finest to the
// plainest, then graypak's own, which give graypak's bytes.
constexpr std::array<Quantizer, 9> kQuantizers = {{
    {"search", "photos and gradients: the truest picture, even grain (default)", true, search,
     search_scratch_size},
    {"floyd", "photos, fast: close to search in a small part of its time", true,
     run_diffusion<Diffusion::floyd>, diffusion_scratch},
    {"sierra", "much like floyd, a little faster", true, run_diffusion<Diffusion::sierra>,
     diffusion_scratch},
    {"atkinson", "crisp, contrasty photos; bands the tones near each gray", true,
     run_diffusion<Diffusion::atkinson>, diffusion_scratch},
    {"ordered8", "animations and small files: a steady, regular cross-hatch", true,
     run_ordered<ordered8>, no_scratch},
    {"bluenoise", "animations with no regular pattern, but a coarser grain", true,
     run_ordered<bluenoise>, no_scratch},
    {"diffuse", "graypak's -diffuse, to match its files: error along rows only", false,
     run_classic<DitherMode::diffuse>, no_scratch},
    {"ordered", "graypak's default, to match its files: black and white, 8x8", false,
     run_classic<DitherMode::ordered>, no_scratch},
    {"nodither", "text, line art and flat UI graphics: clean flat areas, no dots", false,
     run_classic<DitherMode::none>, no_scratch},
}};

}  // namespace

std::span<const Quantizer> quantizers() { return kQuantizers; }

const Quantizer* find_quantizer(std::string_view name) { return find_named(kQuantizers, name); }

void run_quantizer(const Quantizer& q, std::span<uint8_t> plane, int width, int height,
                   const HalftoneOptions& options) {
  std::vector<int32_t> scratch(q.scratch_size(width, height));
  q.run(plane, width, height, options, scratch);
}

}  // namespace graypak
