// Placing a picture on a panel: how it fits a panel of another shape, and
// the turn it is given first.
#pragma once

#include <array>
#include <cstdint>

#include "core/named.h"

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

}  // namespace graypak
