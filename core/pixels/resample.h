// Resizing a picture in light onto its panel: a streaming, separable
// resampler (Lanczos3, or nearest for pixel art), and the last steps of
// placing, the turn and the margins. luimake feeds it rows as a decoder
// hands them out; the web page feeds it the browser's pixels; both get the
// same bytes for the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/choices.h"
#include "core/pixels/place.h"

namespace graypak {

// RGBA pixels, 4 bytes each with straight alpha, rows top first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// Resizes the layout's crop of a picture to the layout's size. Rows come in
// top first, all `picture_height` of them (rows outside the crop are
// skipped); the resized rows are ready once the last one is in. Memory is
// held for the output and a window of rows, never for the whole picture.
//
// Lanczos3 works in linear light with premultiplied alpha, so a fine black
// and white pattern shrinks to the gray of its light (a 1-pixel checkerboard
// halved is 188 everywhere) and a transparent pixel lends its neighbours no
// colour. Nearest takes whole pixels: no blur, no ringing.
class Resampler {
 public:
  // `picture_width` x `picture_height` is the picture as its rows come; a
  // decoder that shrank it `shrink` times (2, 4 or 8, sizes rounded up)
  // hands out the shrunk size, while `layout` stays in the full-size
  // picture's pixels, as place() gave it for the size the header declared.
  Resampler(int picture_width, int picture_height, const Layout& layout, Resize resize,
            int shrink = 1);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;
  Resampler(Resampler&&) noexcept;
  Resampler& operator=(Resampler&&) noexcept;

  // One row of `picture_width` RGBA pixels; rows past `picture_height` are
  // ignored.
  void push(std::span<const uint8_t> rgba);
  // The resized crop, layout.width x layout.height RGBA; after the last row.
  // Rows never pushed (a file cut short) count as transparent.
  Picture finish();
  // The bytes held for the rows under way (the sums of the output rows not
  // yet made and the rows in light waiting to be added), besides the output.
  std::size_t window_bytes() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// At least what Resampler::window_bytes() will be for these arguments, from
// the layout alone: for a memory budget reserved before the rows come.
int64_t resampler_window_bytes(int picture_width, int picture_height, const Layout& layout,
                               Resize resize, int shrink = 1);

// The resized crop turned upright from `orientation` (EXIF, 1 to 8, mirrors
// too), turned `rotate` degrees clockwise, and laid on the panel at the
// layout's offsets, the margins transparent (0,0,0,0). A layout for gravity
// attention first has its window picked from the resized pixels
// (attention_window).
Picture lay_on_panel(const Picture& resized, int orientation, int rotate, const Layout& layout);

// The layout with x and y moved so that the panel shows the busiest window of
// `resized`, the whole picture resized to cover the panel (a layout of
// place() with `attention` set; any other layout comes back as it is).
Layout attention_window(const Picture& resized, int orientation, int rotate, const Layout& layout);

// The whole way for a picture held in memory (the web page, tests): layout,
// resize, turn, margins. `orientation` as in place().
Picture picture_on_panel(const Picture& picture, int orientation, const Placement& placement);
// The same for width x height RGBA pixels held elsewhere, read in place.
Picture picture_on_panel(std::span<const uint8_t> rgba, int width, int height, int orientation,
                         const Placement& placement);

}  // namespace graypak
