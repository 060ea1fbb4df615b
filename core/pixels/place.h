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

// How the picture's pixels become the panel's.
enum class Resize : uint8_t {
  lanczos3,  // Lanczos3 in linear light: smooth, for photos
  nearest,   // whole pixels, enlarged by a whole factor: crisp, for pixel art
};

// The resizes by name, for a `--resize NAME` option, the default first.
inline constexpr std::array<Named<Resize>, 2> kResizes = {{
    {Resize::lanczos3, "lanczos3", "photos"},
    {Resize::nearest, "nearest", "pixel art, whole pixels"},
}};

// Which part of the picture `cover` keeps. The sides are as the picture is
// seen on the panel, after its EXIF orientation and the turn.
enum class Gravity : uint8_t {
  centre,
  top,
  bottom,
  left,
  right,
  attention,  // the busiest part: edges, strong colours and skin
};

// The gravities by name, for a `--gravity NAME` option, the default first.
inline constexpr std::array<Named<Gravity>, 6> kGravities = {{
    {Gravity::centre, "centre", "crops evenly"},
    {Gravity::top, "top", ""},
    {Gravity::bottom, "bottom", ""},
    {Gravity::left, "left", ""},
    {Gravity::right, "right", ""},
    {Gravity::attention, "attention", "keeps the busiest part"},
}};

struct Placement {
  int width = 0;  // the panel; 0 x 0 asks for default_panel_size
  int height = 0;
  Fit fit = Fit::contain;
  int rotate = 0;  // 0, 90, 180 or 270 degrees clockwise, after the EXIF orientation
  Resize resize = Resize::lanczos3;
  // false: a picture smaller than the panel keeps its size, centred with
  // transparent margins, whatever the fit; stretch keeps the size of each
  // side that would grow and shrinks the other to the panel.
  bool enlarge = true;
  Gravity gravity = Gravity::centre;  // where cover crops
};
static_assert(kFits[0].value == Placement{}.fit, "the default fit is listed first");
static_assert(kResizes[0].value == Placement{}.resize, "the default resize is listed first");
static_assert(kGravities[0].value == Placement{}.gravity, "the default gravity is listed first");

// Where a picture lands on the panel. The crop and the resized size are in
// the picture as stored, before it is turned, because that is the order a
// decoder hands out rows in; the offsets are on the panel, after the turn.
struct Layout {
  int crop_x = 0;  // the part of the picture that is shown
  int crop_y = 0;
  int crop_width = 0;
  int crop_height = 0;
  int width = 0;  // that part resized, before turning
  int height = 0;
  // Where its top left corner lands once turned; the rest is margin. Below
  // zero when the resized part is larger than the panel (attention).
  int x = 0;
  int y = 0;
  int panel_width = 0;
  int panel_height = 0;
  // Gravity attention: the whole picture is resized to cover the panel, one
  // side longer than the panel's, and lay_on_panel picks the panel-sized
  // window shown from the resized pixels (x and y above are the centred
  // window until then).
  bool attention = false;
};

// The layout of a picture_width x picture_height picture (each at least 1)
// stored with EXIF `orientation` (1 upright; 5 to 8 turn it a quarter; a
// picture already turned upright passes 1).
Layout place(int picture_width, int picture_height, int orientation, const Placement& placement);

// Where the pixel at x, y of a width x height picture stored with EXIF
// `orientation` lands once turned upright and then turned `rotate` degrees
// clockwise. The turned picture is height x width when `turns_quarter`.
struct Point {
  int x = 0;
  int y = 0;
};
Point turned(Point p, int width, int height, int orientation, int rotate);
bool turns_quarter(int orientation, int rotate);

// The side of the turned picture that `side` of the picture as stored lands
// on (centre and attention stay themselves): a gravity is said as the
// picture is seen, so a placement that turns the picture further (a panel
// whose RAM runs the other way) takes its gravity through the same turn.
Gravity turned_side(Gravity side, int orientation, int rotate);

// The placement of a picture laid out as `seen` says, upright as a panel is
// seen, on a panel whose RAM rows are `ram_width` pixels and `ram_height`
// rows and run turned `turn` degrees clockwise from the way it is seen
// (90: a 296x128 landscape panel whose RAM rows are 128 pixels). The file is
// the RAM's size; the picture is turned by seen.rotate and then by `turn`,
// and a gravity side names the side as seen.
Placement ram_placement(const Placement& seen, int ram_width, int ram_height, int turn);

}  // namespace graypak
