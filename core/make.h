// From pixels at panel size to a .lui file: tone -> quantize -> pack -> size
// -> encode, the steps every converter of pictures shares (luimake after its
// decoding and resizing, the web page after the browser's), so that the same
// pixels and settings give the same bytes wherever they are converted; and
// to bands of .lui files for a panel larger than one file holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/format/lui.h"
#include "core/pixels/tone.h"
#include "core/quantize/halftone.h"
#include "core/quantize/table.h"

namespace graypak {

struct MakeSettings {
  ToneOptions tone;
  const Quantizer* quantizer = &quantizers()[0];
  HalftoneOptions halftone;      // the light the halftones mix in
  std::optional<Method> method;  // none: the smallest
};

struct Made {
  std::vector<uint8_t> lui;              // the whole file
  Method method = Method::uncompressed;  // the method it was stored with
  uint8_t background = 0;                // the background value of its header
  std::vector<uint8_t> levels;           // the level plane, one byte 0..3 a pixel
  std::vector<uint8_t> gray;             // the gray plane the levels were made from
};

// The .lui file of width x height RGBA pixels (rows top first, straight
// alpha). False with a reason for a person when the payload cannot be stored
// (with the method asked for, or at all).
bool make_lui(std::span<const uint8_t> rgba, int width, int height, const MakeSettings& settings,
              Made& out, std::string& error);

// The most memory make_lui or make_lui_bands holds for width x height pixels,
// besides the pixels themselves: the gray and level planes, the packed
// image, the file and the quantizer's working memory.
int64_t make_lui_memory(int width, int height, const MakeSettings& settings);

// One band of a picture stored as bands: the rows it holds, all of the
// picture's width, and their .lui file.
struct Band {
  int y = 0;  // its first row in the picture
  int height = 0;
  std::vector<uint8_t> lui;
  Method method = Method::uncompressed;
  uint8_t background = 0;
};

struct MadeBands {
  std::vector<Band> bands;      // top first
  std::vector<uint8_t> levels;  // the whole picture's level plane
  std::vector<uint8_t> gray;    // and its gray plane
};

// The bands of .lui files (band_heights, core/pixels/panel.h) of width x
// height RGBA pixels. The whole picture is toned and quantized at once, so
// error diffusion runs on across the bands' edges with no seam; the level
// plane is then cut into bands, each packed and stored on its own, with the
// method asked for or its own smallest. When one file holds the picture it
// is one band, make_lui's file. False with a reason for a person when no
// bands can hold the size, or a band cannot be stored with the method asked
// for.
bool make_lui_bands(std::span<const uint8_t> rgba, int width, int height,
                    const MakeSettings& settings, MadeBands& out, std::string& error);

}  // namespace graypak
