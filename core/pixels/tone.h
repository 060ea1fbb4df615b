// The tone stage: RGBA pixels at panel size become the gray plane. Plain
// functions over spans, so that every program (and the web page) turns the
// same pixels into the same grays.
//
//   RGBA ──> over background ──> gray (average | luma) ──> tone curve ──> plane
//
// Alpha is laid over the background in linear light, so an antialiased edge
// keeps its weight; the tone curve (normalize, gamma, contrast, brightness,
// invert, in that order) is one 256-entry table over the grays.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/choices.h"

namespace graypak {

// How a pixel's colour becomes one gray.
enum class GrayMode : uint8_t {
  average,  // (b + g + r) / 3, graypak's gray
  luma,     // the light the eye sees: Rec. 709 weights in linear light
};

// The gray modes by name, for a `--gray NAME` option, the default first.
inline constexpr std::array<Named<GrayMode>, 2> kGrayModes = {{
    {GrayMode::luma, "luma", "as the eye sees colours"},
    {GrayMode::average, "average", "(b+g+r)/3"},
}};

struct Rgb {
  uint8_t r = 255;
  uint8_t g = 255;
  uint8_t b = 255;
};

// A colour as a person names it: white, black, gray (or grey), or rrggbb in
// hexadecimal with or without a '#'. False when it is none of those.
bool parse_colour(std::string_view text, Rgb& out);

struct ToneOptions {
  Rgb background;  // what transparent pixels are laid over
  GrayMode gray = GrayMode::luma;
  bool normalize = false;   // stretch the darkest and lightest 0.5 % to black and white
  double gamma = 1.0;       // above 1 lightens the middle grays: out = in ^ (1 / gamma)
  double contrast = 0.0;    // -100 (flat gray) .. 100 (twice as steep), about mid-gray
  double brightness = 0.0;  // -100 (black) .. 100 (white), added
  bool invert = false;      // white becomes black
};
static_assert(kGrayModes[0].value == ToneOptions{}.gray, "the default gray mode is listed first");

// The ranges the tone options are taken in, by luimake's options and by the
// bindings alike; outside them the curve means nothing (a gamma of 0 divides
// by zero).
inline constexpr double kGammaMin = 0.1;
inline constexpr double kGammaMax = 10.0;
inline constexpr double kToneStepMax = 100.0;  // contrast and brightness, either way

// The gray plane (width * height bytes, 0 black to 255 white) from RGBA
// pixels (4 bytes each, rows top first, straight alpha). With the default
// options and opaque pixels the average gray equals `average_gray`.
void tone(std::span<const uint8_t> rgba, std::span<uint8_t> plane, const ToneOptions& options);

// The pieces of `tone`, for tests and for programs that need only one.

// The plane of `rgba` laid over `background`, as grays in `mode`.
void composite_gray(std::span<const uint8_t> rgba, std::span<uint8_t> plane, Rgb background,
                    GrayMode mode);

// The tone curve of the options for a plane whose gray histogram is
// `histogram` (used only by normalize).
std::array<uint8_t, 256> tone_curve(const ToneOptions& options,
                                    const std::array<uint32_t, 256>& histogram);

// sRGB code value to linear light, 0..65535, and back (rounded to the nearest
// code value).
uint16_t srgb_to_linear(uint8_t v);
uint8_t linear_to_srgb(uint16_t linear);
// linear_to_srgb as a table, for loops over many pixels.
const std::array<uint8_t, 65536>& srgb_table();

}  // namespace graypak
