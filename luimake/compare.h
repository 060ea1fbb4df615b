// luimake --compare: one picture through every quantizer of the table, each
// result measured against the gray plane it was made from, and a contact
// sheet that shows them side by side with their figures, each with a ramp
// from black to white drawn by the same quantizer and a crop of the
// picture's busiest part at 4x, so that bands and grain show.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/format/lui.h"
#include "core/quality/quality.h"
#include "core/quantize/halftone.h"
#include "core/quantize/table.h"
#include "luimake/convert.h"

namespace graypak {

// One quantizer's result: the .lui file luimake writes with it (its size and
// method) and how close it looks to the gray source, and its ramp.
struct Compared {
  const Quantizer* quantizer = nullptr;
  std::size_t bytes = 0;  // of every band together, for a panel stored as bands
  Method method = Method::uncompressed;
  bool mixed = false;  // bands stored with more than one method (`method` is the first's)
  Quality quality;
  std::vector<uint8_t> levels;
  std::vector<uint8_t> ramp_levels;  // the ramp, drawn by this quantizer
};

// The rows of the ramp under each picture, and the share of the picture's
// width and height the crop takes.
constexpr int kRampRows = 12;
constexpr int kCropPart = 4;
constexpr int kCropScale = 4;

// Where the crop of the busiest part lies: a window a kCropPart-th of the
// picture each way (at least a pixel).
struct Crop {
  int x = 0;
  int y = 0;
  int width = 1;
  int height = 1;
};

struct Comparison {
  int width = 0;
  int height = 0;
  std::size_t bands = 1;           // the files the panel is stored in
  int picture_frames = 1;          // the frames the picture holds, of which the first is compared
  Light light = HalftoneOptions{}.light;
  LevelGrays grays = kUsualGrays;  // what the panel shows; the sheet shows them
  std::vector<uint8_t> gray;       // the gray source every quantizer starts from
  std::vector<uint8_t> ramp;       // the ramp, width x kRampRows grays
  Crop crop;                       // the busiest part of the gray source
  std::vector<Compared> rows;      // in the table's order
};

// The window of `crop_width` x `crop_height` with the most detail in the
// width x height gray plane: the largest sum of differences between
// neighbouring pixels, the first in row order of those that tie.
Crop busiest_window(std::span<const uint8_t> gray, int width, int height, int crop_width,
                    int crop_height);

// The picture in `bytes` through every quantizer of the table with
// `settings` (whose own quantizer plays no part). False with a reason for a
// person when the picture cannot be read or a result cannot be stored.
bool compare_picture(std::span<const uint8_t> bytes, const Settings& settings, Comparison& out,
                     std::string& error);

// The comparison as a table for a terminal, headed by `name`, the picture's.
std::string comparison_table(const Comparison& c, const std::string& name);

// Where the tiles of a sheet go: tile 0 is the gray source, tile k the
// result of row k - 1. Each picture is magnified `scale` times, with its ramp
// at the same scale under it, then its crop at kCropScale, then its label;
// the columns make the sheet about half again as wide as tall.
struct SheetLayout {
  int scale = 1;  // 2 for a panel of at most 400x400, so its pixels can be seen
  int columns = 1;
  int rows = 1;
  int cell_width = 0;  // a picture, its crop or its label, whichever is widest
  int cell_height = 0;
  int width = 0;  // the whole sheet
  int height = 0;
  // Below the top of a tile's picture: where its ramp, its crop and its
  // label start.
  int ramp_y = 0;
  int crop_y = 0;
  int label_y = 0;

  // The top-left corner of tile i's picture, x then y.
  [[nodiscard]] std::array<int, 2> picture_at(int i) const;
};
SheetLayout sheet_layout(int width, int height, int tiles);

// A contact sheet: its layout and its pixels, one gray a byte (0 black),
// rows top first, layout.width x layout.height of them.
struct Sheet {
  SheetLayout layout;
  std::vector<uint8_t> grays;
};

// The contact sheet of `c`, laid out by sheet_layout, its labels set in DejaVu
// Sans at 16 pixels with FreeType. The fonts are looked for in the folder
// that $LUIMAKE_FONT_DIR names when it is set, otherwise in the one found
// when luimake was built and in Debian's. False with a reason for a person
// when they cannot be loaded.
bool contact_sheet(const Comparison& c, Sheet& out, std::string& error);

}  // namespace graypak
