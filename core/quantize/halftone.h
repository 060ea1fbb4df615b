// Halftoning to the display's four grays (255, 170, 85, 0, or the panel's own
// as measured): ordered dithering, two-dimensional error diffusion and an
// optimising search, each rewriting a gray plane in place into a level plane
// (0 = lightest .. 3 = darkest). Each draws a gray with the two levels around
// it only, and a display gray with its own level alone, so the flat bars,
// boxes and lines of a drawing keep clean edges; a gray beyond the lightest
// or darkest level is drawn with that level.
//
// Every quantizer is deterministic: the same plane, size and options give the
// same levels on every machine, since all of them compute in integers. None
// of them allocates or throws: those that need working memory take it from
// the caller as `scratch`, of the size each one's *_scratch_size gives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/choices.h"
#include "core/grays.h"

namespace graypak {

// What the mixing of neighbouring pixels is reckoned in. The eye adds up
// light, so linear light keeps the tone of a dithered area true: a screen
// mixes its dots in light, and a halftone is judged in light. Gamma treats
// the stored gray values as if they added up, as most tools do, and makes
// dithered shadows and midtones come out lighter than the source.
//
// Balanced mixes light reckoned on a slightly compressed scale, light to the
// power 1/1.15: it spends a few more dots in the shadows (a flat gray 20 is
// drawn as 25, 40 as 44, 128 as 130), which reads as a smoother gray close
// up but shifts every tone from its light, so the shades of a gradient come
// out a few levels off wherever they lie. It was the default before the
// search learnt to weigh the tone of dark areas by itself
// (bench/quality/README.md).
enum class Light : uint8_t { linear, gamma, balanced };

// The lights by name, for a `--light NAME` option, the default first.
inline constexpr std::array<Named<Light>, 3> kLights = {{
    {Light::linear, "linear", "light, as the screen mixes it: true tones (the default)"},
    {Light::balanced, "balanced", "a few more dots in the shadows: smoother, but off in tone"},
    {Light::gamma, "gamma", "stored grays, as most tools mix: lighter shadows, less grain"},
}};

struct HalftoneOptions {
  // Linear by default; every quantizer takes all three.
  Light light = Light::linear;
  // The grays the levels show, lightest first and each darker than the last
  // (`falling`): the quantizers reckon each level's light from them.
  // graypak's three quantizers keep to graypak's thresholds and ignore them.
  LevelGrays grays = kUsualGrays;
};
static_assert(kLights[0].value == HalftoneOptions{}.light, "the default light is listed first");

// Ordered dithering between the two levels around each gray, with a
// recursive 8x8 table or a 64x64 blue-noise table; a gray that is one of the
// four comes out as that level alone.
void ordered8(std::span<uint8_t> plane, int width, int height, const HalftoneOptions& options);
void bluenoise(std::span<uint8_t> plane, int width, int height, const HalftoneOptions& options);

// The kernels of error diffusion: where a pixel's error goes.
enum class Diffusion : uint8_t { floyd, atkinson, sierra };

// Error diffusion in serpentine order (rows alternately left to right and
// right to left) with the kernel `kernel`: Floyd-Steinberg, Atkinson or
// Sierra Lite. `scratch` holds diffusion_scratch_size(width) cells.
void diffuse2d(Diffusion kernel, std::span<uint8_t> plane, int width, int height,
               const HalftoneOptions& options, std::span<int32_t> scratch);
std::size_t diffusion_scratch_size(int width);

// The optimising halftoner: floyd, then a search that changes a pixel's level
// or swaps the levels of two neighbours wherever that lowers the modelled
// error. `scratch` holds search_scratch_size(width, height) cells.
void search(std::span<uint8_t> plane, int width, int height, const HalftoneOptions& options,
            std::span<int32_t> scratch);
std::size_t search_scratch_size(int width, int height);

// The error the search lowers: the difference between the levels and the
// grays, blurred by the eye model (a narrow blur for the dots, a wider one
// for the tone of small areas weighted by how large a step of light looks
// there), squared and summed over the picture, in the units of the options'
// light. Computed directly, without the search's bookkeeping.
double model_error(std::span<const uint8_t> gray, std::span<const uint8_t> levels, int width,
                   int height, const HalftoneOptions& options);

}  // namespace graypak
