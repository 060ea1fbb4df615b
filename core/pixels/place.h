// Placing a picture on a panel: how it fits a panel of another shape, the
// turn it is given first, and the integer rectangles that follow from them.
// luimake and the web page both lay pictures out with `place`, so a picture
// is cropped, resized and centred by the same pixel counts wherever it is
// converted.
#pragma once

#include <array>
#include <cstdint>

#include "core/choices.h"

namespace graypak {

// How a picture is laid on a panel of another shape.
enum class Fit : uint8_t {
  contain,  // all of it, centred, the rest of the panel transparent
  cover,    // the whole panel, the overflow cropped evenly from both sides
  stretch,  // the whole panel, its shape given up
};

// The fits by name, for a `--fit NAME` option, the default first.
inline constexpr std::array<Named<Fit>, 3> kFits = {{
    {Fit::contain, "contain", "margins"},
    {Fit::cover, "cover", "crops"},
    {Fit::stretch, "stretch", ""},
}};

struct Placement {
  int width = 0;  // the panel; 0 x 0 asks for default_panel_size
  int height = 0;
  Fit fit = Fit::contain;
  int rotate = 0;  // 0, 90, 180 or 270 degrees clockwise, after the EXIF orientation
};
static_assert(kFits[0].value == Placement{}.fit, "the default fit is listed first");

// Where a picture lands on the panel. The crop and the resized size are in
// the picture as stored, before it is turned, because that is the order a
// decoder hands out rows in; the offsets are on the panel, after the turn.
struct Layout {
  int crop_x = 0;  // the centred part of the picture that is shown
  int crop_y = 0;
  int crop_width = 0;
  int crop_height = 0;
  int width = 0;  // that part resized, before turning
  int height = 0;
  int x = 0;  // where its top left corner lands once turned; the rest is margin
  int y = 0;
  int panel_width = 0;
  int panel_height = 0;
};

// The layout of a picture_width x picture_height picture (each at least 1)
// stored with EXIF `orientation` (1 upright; 5 to 8 turn it a quarter; a
// picture already turned upright passes 1).
Layout place(int picture_width, int picture_height, int orientation, const Placement& placement);

}  // namespace graypak
