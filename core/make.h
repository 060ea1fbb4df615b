// RGBA pixels at panel size to a .lui file: tone, quantize, pack, encode, in
// one call. luimake runs it after libvips has laid the picture on the panel,
// the web page after the browser has; so the same pixels and settings give
// the same file in both.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/lui.h"
#include "core/quantize.h"
#include "core/tone.h"

namespace graypak {

// What to make of the pixels.
struct MakeOptions {
  ToneOptions tone;
  const Quantizer* quantizer = &quantizers()[0];
  std::optional<Method> method;  // none: the smallest
};

struct Made {
  Method method = Method::uncompressed;
  std::vector<uint8_t> lui;     // the whole file
  std::vector<uint8_t> levels;  // the level plane, for a preview
};

// rgba holds width * height pixels (4 bytes each, straight alpha, rows top
// first) of a storable size. False with a reason for a person when the
// payload cannot be stored (with the method asked for, or at all).
bool make_lui(std::span<const uint8_t> rgba, int width, int height, const MakeOptions& options,
              Made& out, std::string& error);

}  // namespace graypak
