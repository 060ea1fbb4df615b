// Laying a picture on a panel: the crop, the resized size and the margins for
// each fit and turn, at the edges where integer arithmetic goes wrong (odd
// sizes, half pixels, one-pixel pictures, extreme shapes, quarter turns).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "core/pixels/place.h"

namespace graypak {

bool operator==(const Layout& a, const Layout& b) {
  return a.crop_x == b.crop_x && a.crop_y == b.crop_y && a.crop_width == b.crop_width &&
         a.crop_height == b.crop_height && a.width == b.width && a.height == b.height &&
         a.x == b.x && a.y == b.y && a.panel_width == b.panel_width &&
         a.panel_height == b.panel_height && a.attention == b.attention;
}

void PrintTo(const Layout& l, std::ostream* os) {
  *os << "crop " << l.crop_width << "x" << l.crop_height << "+" << l.crop_x << "+" << l.crop_y
      << ", resized " << l.width << "x" << l.height << ", at " << l.x << "," << l.y << " on "
      << l.panel_width << "x" << l.panel_height << (l.attention ? ", attention" : "");
}

namespace {

constexpr Fit contain = Fit::contain;
constexpr Fit cover = Fit::cover;
constexpr Fit stretch = Fit::stretch;
constexpr Resize lanczos3 = Resize::lanczos3;
constexpr Resize nearest = Resize::nearest;
constexpr Gravity centre = Gravity::centre;
constexpr Gravity top = Gravity::top;
constexpr Gravity bottom = Gravity::bottom;
constexpr Gravity left = Gravity::left;
constexpr Gravity right = Gravity::right;
constexpr Gravity attention = Gravity::attention;
constexpr bool kKeepSize = false;  // Placement::enlarge

struct PlaceCase {
  const char* what;
  int width;
  int height;
  int orientation;
  Placement placement;
  Layout want;  // crop x, y, w, h; resized w, h; at x, y; panel w, h
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.what; }

class PlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceTest, GivesTheLayout) {
  const PlaceCase& c = GetParam();
  EXPECT_EQ(place(c.width, c.height, c.orientation, c.placement), c.want);
}

// Each expected layout is worked out by hand from the fit's rule. A row:
// what; the picture's width, height and EXIF orientation; {panel width,
// height, fit, turn}; {crop x, y, width, height; resized width, height; at x,
// y; panel width, height}.
// clang-format off
const PlaceCase kCases[] = {
    {"same size: copied",
     320, 240, 1, {320, 240, contain, 0}, {0, 0, 320, 240, 320, 240, 0, 0, 320, 240}},
    {"contain, wide: margins above and below",
     640, 240, 1, {320, 240, contain, 0}, {0, 0, 640, 240, 320, 120, 0, 60, 320, 240}},
    {"contain: 106.7 rows round to 107, the odd margin row goes below",
     300, 100, 1, {320, 240, contain, 0}, {0, 0, 300, 100, 320, 107, 0, 66, 320, 240}},
    {"contain: half a pixel rounds up",
     4, 2, 1, {3, 3, contain, 0}, {0, 0, 4, 2, 3, 2, 0, 0, 3, 3}},
    {"contain on an odd panel",
     640, 240, 1, {320, 241, contain, 0}, {0, 0, 640, 240, 320, 120, 0, 60, 320, 241}},
    {"contain, upscaled with margins",
     30, 24, 1, {320, 240, contain, 0}, {0, 0, 30, 24, 300, 240, 10, 0, 320, 240}},
    {"cover, wide: cropped evenly left and right",
     640, 240, 1, {320, 240, cover, 0}, {160, 0, 320, 240, 320, 240, 0, 0, 320, 240}},
    {"cover, portrait: cropped evenly top and bottom",
     240, 320, 1, {320, 240, cover, 0}, {0, 70, 240, 180, 320, 240, 0, 0, 320, 240}},
    {"cover: an odd overflow leaves the extra column on the right",
     303, 240, 1, {300, 240, cover, 0}, {1, 0, 300, 240, 300, 240, 0, 0, 300, 240}},
    {"cover: 4.67 columns of the picture round to 5",
     100, 7, 1, {2, 3, cover, 0}, {47, 0, 5, 7, 2, 3, 0, 0, 2, 3}},
    {"rotate 90 stands a portrait on a landscape panel",
     240, 320, 1, {320, 240, contain, 90}, {0, 0, 240, 320, 240, 320, 0, 0, 320, 240}},
    {"rotate 90: sizes as stored, margins as turned",
     640, 240, 1, {320, 240, contain, 90}, {0, 0, 640, 240, 240, 90, 115, 0, 320, 240}},
    {"rotate 270 lays out as 90",
     640, 240, 1, {320, 240, contain, 270}, {0, 0, 640, 240, 240, 90, 115, 0, 320, 240}},
    {"rotate 180 keeps the shape",
     640, 240, 1, {320, 240, contain, 180}, {0, 0, 640, 240, 320, 120, 0, 60, 320, 240}},
    {"rotate 90, cover: the crop in stored pixels",
     640, 240, 1, {320, 240, cover, 90}, {230, 0, 180, 240, 240, 320, 0, 0, 320, 240}},
    {"EXIF orientation 6 turns a quarter",
     640, 240, 6, {320, 240, contain, 0}, {0, 0, 640, 240, 240, 90, 115, 0, 320, 240}},
    {"EXIF orientation 6 and rotate 90 make a half turn",
     640, 240, 6, {320, 240, contain, 90}, {0, 0, 640, 240, 320, 120, 0, 60, 320, 240}},
    {"EXIF orientation 3 turns a half",
     640, 240, 3, {320, 240, contain, 0}, {0, 0, 640, 240, 320, 120, 0, 60, 320, 240}},
    {"1 pixel wide, contain: still one column, centred",
     1, 1000, 1, {320, 240, contain, 0}, {0, 0, 1, 1000, 1, 240, 159, 0, 320, 240}},
    {"1 pixel wide, cover: its middle pixel fills the panel",
     1, 1000, 1, {320, 240, cover, 0}, {0, 499, 1, 1, 320, 240, 0, 0, 320, 240}},
    {"10000 x 1, contain: one row",
     10000, 1, 1, {320, 240, contain, 0}, {0, 0, 10000, 1, 320, 1, 0, 119, 320, 240}},
    {"10000 x 1, cover: one pixel, not 1.33",
     10000, 1, 1, {320, 240, cover, 0}, {4999, 0, 1, 1, 320, 240, 0, 0, 320, 240}},
    {"stretch gives up the shape",
     33, 77, 1, {320, 240, stretch, 0}, {0, 0, 33, 77, 320, 240, 0, 0, 320, 240}},
    {"stretch, rotate 90",
     33, 77, 1, {320, 240, stretch, 90}, {0, 0, 33, 77, 240, 320, 0, 0, 320, 240}},
    {"no panel: the picture's default size",
     1000, 500, 1, {0, 0, contain, 0}, {0, 0, 1000, 500, 320, 160, 0, 0, 320, 160}},
    {"no panel, rotate 90: the default size of the turned picture",
     1000, 500, 1, {0, 0, contain, 90}, {0, 0, 1000, 500, 240, 120, 0, 0, 120, 240}},
};

// The same for nearest, no enlarging and gravity. A placement row adds
// {resize, enlarge, gravity}.
const PlaceCase kMoreCases[] = {
    {"nearest, contain: 7x5 pixels become 45x45 blocks, not 45.7",
     7, 5, 1, {320, 240, contain, 0, nearest}, {0, 0, 7, 5, 315, 225, 2, 7, 320, 240}},
    {"nearest, contain, shrinking: as lanczos3",
     1000, 500, 1, {320, 240, contain, 0, nearest}, {0, 0, 1000, 500, 320, 160, 0, 40, 320, 240}},
    {"nearest, cover: 9x9 blocks, the whole pixels that fit, thin margins",
     32, 32, 1, {296, 128, cover, 0, nearest}, {0, 9, 32, 14, 288, 126, 4, 1, 296, 128}},
    {"nearest, stretch: each side by its own whole factor",
     30, 100, 1, {320, 240, stretch, 0, nearest}, {0, 0, 30, 100, 300, 200, 10, 20, 320, 240}},
    {"no enlarging, contain: a small picture keeps its size, centred",
     30, 24, 1, {320, 240, contain, 0, lanczos3, kKeepSize}, {0, 0, 30, 24, 30, 24, 145, 108, 320, 240}},
    {"no enlarging, contain: a large picture shrinks as ever",
     640, 240, 1, {320, 240, contain, 0, lanczos3, kKeepSize}, {0, 0, 640, 240, 320, 120, 0, 60, 320, 240}},
    {"no enlarging, cover: a small picture keeps its size, uncropped",
     100, 50, 1, {320, 240, cover, 0, lanczos3, kKeepSize}, {0, 0, 100, 50, 100, 50, 110, 95, 320, 240}},
    {"no enlarging, cover: wider than the panel but low: cropped to the panel's width",
     400, 100, 1, {320, 240, cover, 0, lanczos3, kKeepSize}, {40, 0, 320, 100, 320, 100, 0, 70, 320, 240}},
    {"no enlarging, stretch: the side that would grow keeps its size",
     100, 500, 1, {320, 240, stretch, 0, lanczos3, kKeepSize}, {0, 0, 100, 500, 100, 240, 110, 0, 320, 240}},
    {"gravity left: the crop starts at the left",
     640, 240, 1, {320, 240, cover, 0, lanczos3, true, left}, {0, 0, 320, 240, 320, 240, 0, 0, 320, 240}},
    {"gravity right: the crop ends at the right",
     640, 240, 1, {320, 240, cover, 0, lanczos3, true, right}, {320, 0, 320, 240, 320, 240, 0, 0, 320, 240}},
    {"gravity top on a wide picture: nothing to crop above, centred",
     640, 240, 1, {320, 240, cover, 0, lanczos3, true, top}, {160, 0, 320, 240, 320, 240, 0, 0, 320, 240}},
    {"gravity left, mirrored (EXIF 2): the left seen is the right stored",
     640, 240, 2, {320, 240, cover, 0, lanczos3, true, left}, {320, 0, 320, 240, 320, 240, 0, 0, 320, 240}},
    {"gravity top, EXIF 6 (a quarter clockwise): the top seen is the left stored",
     640, 240, 6, {320, 240, cover, 0, lanczos3, true, top}, {0, 0, 180, 240, 240, 320, 0, 0, 320, 240}},
    {"gravity bottom, EXIF 6: the right stored",
     640, 240, 6, {320, 240, cover, 0, lanczos3, true, bottom}, {460, 0, 180, 240, 240, 320, 0, 0, 320, 240}},
    {"gravity top, EXIF 8 (a quarter anticlockwise): the right stored",
     640, 240, 8, {320, 240, cover, 0, lanczos3, true, top}, {460, 0, 180, 240, 240, 320, 0, 0, 320, 240}},
    {"gravity top, rotate 270: the right stored",
     640, 240, 1, {320, 240, cover, 270, lanczos3, true, top}, {460, 0, 180, 240, 240, 320, 0, 0, 320, 240}},
    {"gravity centre: as before",
     640, 240, 6, {320, 240, cover, 0, lanczos3, true, centre}, {230, 0, 180, 240, 240, 320, 0, 0, 320, 240}},
    {"attention: the whole picture at the cover scale, the centred window until one is picked",
     640, 240, 1, {320, 240, cover, 0, lanczos3, true, attention}, {0, 0, 640, 240, 640, 240, -160, 0, 320, 240, true}},
    {"attention, EXIF 6: sizes as stored, the window as seen",
     640, 240, 6, {320, 240, cover, 0, lanczos3, true, attention}, {0, 0, 640, 240, 853, 320, 0, -306, 320, 240, true}},
    {"attention beyond 16 panels: cropped about the centre",
     1, 1000, 1, {320, 240, cover, 0, lanczos3, true, attention}, {0, 499, 1, 1, 320, 240, 0, 0, 320, 240}},
    {"attention with nothing to crop: no window to pick",
     320, 240, 1, {320, 240, cover, 0, lanczos3, true, attention}, {0, 0, 320, 240, 320, 240, 0, 0, 320, 240}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, PlaceTest, ::testing::ValuesIn(kCases));
INSTANTIATE_TEST_SUITE_P(MoreCases, PlaceTest, ::testing::ValuesIn(kMoreCases));

// Over a grid of shapes, every fit and turn: the crop lies inside the
// picture and is centred, the placed rectangle inside the panel and centred
// within a pixel; cover and stretch fill the panel, contain touches two of
// its edges.
TEST(Place, StaysInsideAndCentredOverManyShapes) {
  const int sides[] = {1, 2, 3, 5, 17, 99, 240, 241, 320, 333, 1000, 4001};
  const Fit fits[] = {contain, cover, stretch};
  for (const int w : sides) {
    for (const int h : sides) {
      for (const Fit fit : fits) {
        for (const int rotate : {0, 90, 180, 270}) {
          const Placement p{97, 64, fit, rotate};
          const Layout l = place(w, h, 1, p);
          SCOPED_TRACE(::testing::Message() << w << "x" << h << " fit " << static_cast<int>(fit)
                                            << " rotate " << rotate);
          const bool turned = rotate % 180 != 0;
          const int tw = turned ? l.height : l.width;
          const int th = turned ? l.width : l.height;
          ASSERT_GE(l.crop_width, 1);
          ASSERT_GE(l.crop_height, 1);
          EXPECT_LE(l.crop_x + l.crop_width, w);
          EXPECT_LE(l.crop_y + l.crop_height, h);
          EXPECT_LE(std::abs((w - l.crop_width - l.crop_x) - l.crop_x), 1);
          EXPECT_LE(std::abs((h - l.crop_height - l.crop_y) - l.crop_y), 1);
          ASSERT_GE(tw, 1);
          ASSERT_GE(th, 1);
          EXPECT_LE(l.x + tw, p.width);
          EXPECT_LE(l.y + th, p.height);
          EXPECT_LE(std::abs((p.width - tw - l.x) - l.x), 1);
          EXPECT_LE(std::abs((p.height - th - l.y) - l.y), 1);
          if (fit == contain) {
            EXPECT_TRUE(tw == p.width || th == p.height);
            EXPECT_EQ(l.crop_width, w);
            EXPECT_EQ(l.crop_height, h);
          } else {
            EXPECT_EQ(tw, p.width);
            EXPECT_EQ(th, p.height);
          }
        }
      }
    }
  }
}

// Where a side lands once turned, worked out by turning a page by hand: a
// quarter clockwise takes the top to the right, three quarters to the left;
// EXIF 6 stands a picture up by turning it a quarter clockwise, 8 a quarter
// the other way, 2 mirrors it left to right.
TEST(Place, TurnedSidesFollowTheTurn) {
  const struct {
    Gravity side;
    Gravity want;
    int orientation;
    int rotate;
  } cases[] = {
      {top, top, 1, 0},
      {top, right, 1, 90},
      {top, bottom, 1, 180},
      {top, left, 1, 270},
      {left, top, 1, 90},
      {right, bottom, 1, 90},
      {bottom, right, 1, 270},
      {top, right, 6, 0},
      {top, left, 8, 0},
      {left, right, 2, 0},
      {top, bottom, 6, 90},
      {centre, centre, 1, 90},
      {attention, attention, 6, 270},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(turned_side(c.side, c.orientation, c.rotate), c.want)
        << static_cast<int>(c.side) << " orientation " << c.orientation << " rotate " << c.rotate;
  }
}

// A panel whose RAM runs a quarter turn from the way it is seen: the file
// takes the RAM's size, the turn adds to the picture's own rotation, and a
// gravity said as the panel is seen keeps meaning that side once turned.
TEST(Place, RamPlacementTurnsThePictureAndItsGravity) {
  Placement seen{0, 0, cover, 270};
  seen.gravity = top;
  seen.resize = nearest;
  const Placement p = ram_placement(seen, 128, 296, 90);
  EXPECT_EQ(p.width, 128);
  EXPECT_EQ(p.height, 296);
  EXPECT_EQ(p.rotate, 0);  // 270 + 90
  EXPECT_EQ(p.gravity, right);
  EXPECT_EQ(p.fit, cover);
  EXPECT_EQ(p.resize, nearest);
  // Covering the panel, a tall picture is cropped at the top or the bottom
  // as the panel is seen, whichever way its RAM runs.
  for (const int turn : {90, 270}) {
    for (const Gravity g : {top, bottom}) {
      Placement upright{0, 0, cover, 0};
      upright.gravity = g;
      const Layout l = place(100, 600, 1, ram_placement(upright, 128, 296, turn));
      EXPECT_LT(l.crop_height, 600);
      EXPECT_EQ(l.crop_y, g == top ? 0 : 600 - l.crop_height) << "turn " << turn;
    }
  }
}

}  // namespace
}  // namespace graypak
