// Halftoning to the display's four grays (255, 170, 85, 0): ordered dithering,
// two-dimensional error diffusion and an optimising search, each rewriting a
// gray plane in place into a level plane (0 = lightest .. 3 = darkest).
// Each draws a gray with the two levels around it only, and a display gray
// with its own level alone, so the flat bars, boxes and lines of a drawing
// keep clean edges.
//
// Every quantizer is deterministic: the same plane, size and options give the
// same levels on every machine, since all of them compute in integers. None
// of them allocates or throws: those that need working memory take it from
// the caller as `scratch`, at least halftone_scratch_size() cells.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/named.h"

namespace graypak {

// The quantizers, in the order a user is offered them.
enum class Halftone : uint8_t { ordered8, bluenoise, floyd, atkinson, sierra, search };

// What the mixing of neighbouring pixels is reckoned in. The eye adds up
// light, so linear light keeps the tone of a dithered area true; gamma treats
// the stored gray values as if they added up, as most tools do, and makes
// dithered shadows and midtones come out lighter than the source.
//
// Balanced mixes light reckoned on a slightly compressed scale, light to the
// power 1/1.15. True light draws a dark gray with sparse dots of 85 on black,
// which the eye, more sensitive to contrast in the dark, sees as grain; the
// balanced scale spends a few more dots there (a flat gray 20 is drawn as 25,
// 40 as 44, 128 as 130), and those tones read as a smoother gray. Of the
// powers tried, 1.15 kept most of the smoothness that stronger ones bring and
// little of their loss of tone (bench/quality/README.md).
enum class Light : uint8_t { linear, gamma, balanced };

// The lights by name, for a `--light NAME` option, the default first.
inline constexpr std::array<Named<Light>, 3> kLights = {{
    {Light::balanced, "balanced", "near-true tones, smoother shadows than linear (the default)"},
    {Light::linear, "linear", "the truest tones, but sparse, grainy dots in the shadows"},
    {Light::gamma, "gamma", "stored grays, as most tools mix: lighter shadows, less grain"},
}};

struct HalftoneOptions {
  // Balanced by default, for the default quantizer; every quantizer takes
  // all three.
  Light light = Light::balanced;
  // Passes of the search, each over the parts of the picture near a change
  // since the last; it stops sooner when none is left.
  int passes = 12;
};
static_assert(kLights[0].value == HalftoneOptions{}.light, "the default light is listed first");

// A quantizer's name for a `-q NAME` option and what it is good for.
struct HalftoneInfo {
  Halftone method;
  std::string_view name;
  std::string_view good_for;
};

inline constexpr std::array<HalftoneInfo, 6> kHalftones = {{
    {Halftone::ordered8, "ordered8", "animations and small files: a steady, regular cross-hatch"},
    {Halftone::bluenoise, "bluenoise", "animations with no regular pattern, but a coarser grain"},
    {Halftone::floyd, "floyd", "photos, fast: close to search in a twentieth of its time"},
    {Halftone::atkinson, "atkinson", "crisp, contrasty photos; bands the tones near each gray"},
    {Halftone::sierra, "sierra", "much like floyd, a little faster"},
    {Halftone::search, "search", "photos and gradients: the truest picture, even grain (default)"},
}};

// The search in balanced light: the closest to its sources of all the
// quantizers, by both of the benchmark's figures and to the eye, in some 8 ms
// for a 320x240 screen (bench/quality/README.md); floyd takes a twentieth of
// that.
inline constexpr Halftone kDefaultHalftone = Halftone::search;

// The quantizer called `name` in kHalftones, if any.
std::optional<Halftone> halftone_named(std::string_view name);

// The int32 cells of working memory `method` needs for a width x height plane.
std::size_t halftone_scratch_size(Halftone method, int width, int height);

// Quantizes `plane` (width * height grays, top row first) in place with
// `method`; `scratch` holds at least halftone_scratch_size(method, ...) cells.
void halftone(Halftone method, std::span<uint8_t> plane, int width, int height,
              const HalftoneOptions& options, std::span<int32_t> scratch);

// Ordered dithering between the two levels around each gray, with a
// recursive 8x8 table or a 64x64 blue-noise table; a gray that is one of the
// four comes out as that level alone.
void ordered8(std::span<uint8_t> plane, int width, int height, Light light);
void bluenoise(std::span<uint8_t> plane, int width, int height, Light light);

// Error diffusion in serpentine order (rows alternately left to right and
// right to left) with the kernel of `method`: floyd, atkinson or sierra (Sierra
// Lite). `scratch` holds diffusion_scratch_size(width) cells.
void diffuse2d(Halftone method, std::span<uint8_t> plane, int width, int height, Light light,
               std::span<int32_t> scratch);
std::size_t diffusion_scratch_size(int width);

// The optimising halftoner: floyd, then a search that changes a pixel's level
// or swaps the levels of two neighbours wherever that lowers the modelled
// error. `scratch` holds search_scratch_size(width, height) cells.
void search(std::span<uint8_t> plane, int width, int height, const HalftoneOptions& options,
            std::span<int32_t> scratch);
std::size_t search_scratch_size(int width, int height);

// The search alone, improving the level plane `levels` of `gray`; used by
// `search`, and on its own to refine the output of any other quantizer.
// `scratch` holds refine_scratch_size(width, height) cells.
void refine(std::span<const uint8_t> gray, std::span<uint8_t> levels, int width, int height,
            const HalftoneOptions& options, std::span<int32_t> scratch);
std::size_t refine_scratch_size(int width, int height);

// The error the search lowers: the difference between the levels and the
// grays, blurred by the eye model (a narrow blur plus a wider one for the
// tone of small areas), squared and summed over the picture, in the units of
// `light`. Computed directly, without the search's bookkeeping.
double model_error(std::span<const uint8_t> gray, std::span<const uint8_t> levels, int width,
                   int height, Light light);

}  // namespace graypak
