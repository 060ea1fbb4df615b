// How close a quantized picture looks to its source on a small screen: PSNR
// and SSIM of the two as the eye sees them.
//
// The eye is modelled as a Gaussian blur applied to the light the screen
// sends out, since the eye adds up light, not stored gray values: a dither of
// black and white pixels looks like the gray of half the light, which is the
// stored gray 188, not 128. Without a blur every dither would score worse
// than plain rounding, which no viewer agrees with. The width, sigma 0.8
// pixel, suits a 320x240 screen of about 3.5 inches held at 35 cm (a pixel is
// then about 2.2 minutes of arc): there the eye's contrast sensitivity, which
// falls off about exponentially with frequency, keeps some 11% for the finest
// pattern (one pixel on, one off) and 33% for one twice as coarse, which a
// Gaussian matches at sigma 0.67 and 0.94 respectively; 0.8 lies between.
// Both pictures are encoded back to gray values before they are compared,
// because equal steps of stored gray look about equally large and equal
// steps of light do not. Levels are shown as the grays the panel shows
// (core/grays.h): 255, 170, 85 and 0 unless a panel's own are given, each on
// the sRGB curve.
//
// Plain computation, no threads and no system calls, so it also runs in a
// web page compiled to WebAssembly.
#pragma once

#include <cstdint>
#include <span>

#include "core/grays.h"

namespace graypak {

// How the eye sees the screen: the blur, and whether it mixes light (as it
// does) or stored gray values (a model to compare against).
struct View {
  double sigma = 0.8;
  bool linear = true;
};

struct Quality {
  double psnr = 0;  // dB; infinite for pictures that look the same
  double ssim = 0;  // -1 .. 1; 1 for pictures that look the same
};

// The grays the display shows for a level plane: `shown[level]` for each.
void shown_grays(std::span<const uint8_t> levels, std::span<uint8_t> grays,
                 const LevelGrays& shown = kUsualGrays);

// A gray plane as the eye sees it: the light of each gray, blurred (the
// weights sum to 1 at the borders too), encoded back as grays 0..255.
void viewed(std::span<const uint8_t> grays, std::span<float> seen, int width, int height,
            const View& view = {});

// Peak signal-to-noise ratio of two planes of grays 0..255, in dB.
double psnr(std::span<const float> a, std::span<const float> b);

// Mean structural similarity of two planes of grays 0..255, with the usual
// 11x11 Gaussian window (sigma 1.5) and constants (0.01 * 255)^2, (0.03 * 255)^2.
double ssim(std::span<const float> a, std::span<const float> b, int width, int height);

// The similarity at each pixel, whose mean is `ssim`: where two pictures
// differ, for a comparison sheet to show or a benchmark to split by tone.
void ssim_map(std::span<const float> a, std::span<const float> b, std::span<float> map, int width,
              int height);

// How far the tone of a halftone strays from its source across a picture,
// column by column, where a flat band along a gradient shows: each column of
// the source and of the levels (shown as `shown`) averaged down the picture
// in light and encoded back to a gray value; the absolute difference of the
// two at each column, averaged over every run of `columns` columns; the
// largest of those, in gray levels. On a ramp from black to white, left to
// right, a stretch drawn with one level alone while the source moves on
// makes a run of large differences of one sign; a halftone whose columns
// keep their tone scores near 0. A picture narrower than `columns` is one
// run.
double worst_band(std::span<const uint8_t> gray, std::span<const uint8_t> levels, int width,
                  int height, const LevelGrays& shown = kUsualGrays, int columns = 16);

// The ramp worst_band is measured on: 0 at the left column to 255 at the
// right, each column gray round(255 x / (width - 1)), the same down every
// row (`out` holds width * height grays).
void ramp(std::span<uint8_t> out, int width, int height);

// PSNR and SSIM of the level plane `levels`, shown as `shown`, against the
// gray plane `gray` it was made from, both as viewed.
Quality quality(std::span<const uint8_t> gray, std::span<const uint8_t> levels, int width,
                int height, const View& view = {}, const LevelGrays& shown = kUsualGrays);

}  // namespace graypak
