// One picture, bytes in, .lui bytes out: the whole of luimake's work on a
// picture, the same for the program, its tests and its fuzz target.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/make.h"
#include "luimake/budget.h"
#include "luimake/picture.h"

namespace graypak {

// Everything a conversion takes, in one place: the core's MakeSettings (the
// tone, the quantizer, the light and the panel's grays in halftone.grays,
// which --levels or a panel's row sets, the method) and luimake's own.
struct Settings : MakeSettings {
  Placement placement;
  // Pictures with more pixels are refused from their header (--max-pixels).
  int64_t max_pixels = kMaxPicturePixels;
  // The run's memory budget, shared by the pictures converted at once
  // (--memory); null: no limit.
  Budget* budget = nullptr;
};

// A converted picture: the core's result (the file, its method, the level
// plane for a preview) and the size of the panel it was made for.
struct Converted {
  Made made;
  int width = 0;
  int height = 0;
};

// read -> pixels at panel size (decode, resample) -> the core's make_lui (tone,
// quantize, pack, encode). False with a reason for a person when the picture
// cannot be read or its payload cannot be stored with the method asked for.
bool convert_picture(std::span<const uint8_t> bytes, const Settings& settings, Converted& out,
                     std::string& error);

}  // namespace graypak
