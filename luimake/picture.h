// A picture file, decoded and resized by libvips, as RGBA pixels at panel
// size: everything luimake asks of the library, and nothing after it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/pixels/place.h"

namespace graypak {

// Pictures with more pixels than this are refused from their header, before
// any pixel is decoded.
constexpr int64_t kMaxPicturePixels = 100'000'000;

// RGBA pixels, 4 bytes each with straight alpha, rows top first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// Starts libvips once for the process; false with the reason when it cannot.
// Safe to call from several threads.
bool start_library(std::string& error);

// Decodes a PNG, JPEG, GIF, BMP, PNM, WebP or TIFF file held in `bytes`,
// turns it upright from its EXIF orientation, rotates it by
// `placement.rotate` and resizes it in linear light onto the panel. False
// with a reason for a person when the file is not one of those kinds, is
// damaged, or is too large.
bool load_picture(std::span<const uint8_t> bytes, const Placement& placement, Picture& out,
                  std::string& error);

}  // namespace graypak
