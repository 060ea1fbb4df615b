// A picture file as RGBA pixels at panel size: decoded row by row by the
// decoder for its format (luimake/decode), resized in light by the core's
// resampler as the rows come, then turned and laid on the panel.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/pixels/place.h"
#include "core/pixels/resample.h"
#include "luimake/budget.h"
#include "luimake/decode/decode.h"

namespace graypak {

// Pictures with more pixels than this are refused from their header, before
// any pixel is decoded (--max-pixels raises it).
constexpr int64_t kMaxPicturePixels = DecodeLimits{}.max_pixels;

// What reading a picture may take: its pixels, and the run's memory budget
// it reserves from before it decodes (null: no limit).
struct Reading {
  DecodeLimits limits;
  Budget* budget = nullptr;
};

// Decodes a PNG, JPEG, GIF, BMP, PNM, WebP or TIFF file held in `bytes` (the
// first frame of an animation), turns it upright from its EXIF orientation,
// rotates it by `placement.rotate` and resizes it in linear light onto the
// panel. False with a reason for a person when the file is not one of those
// kinds, is damaged, or is too large, or needs more memory than the whole
// budget.
bool load_picture(std::span<const uint8_t> bytes, const Placement& placement,
                  const Reading& reading, Picture& out, std::string& error);

}  // namespace graypak
