// From pixels at panel size to a .lui file: tone -> quantize -> pack -> size
// -> encode, the steps every converter of pictures shares (luimake after its
// decoding and resizing, the web page after the browser's), so that the same
// pixels and settings give the same bytes wherever they are converted.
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

}  // namespace graypak
