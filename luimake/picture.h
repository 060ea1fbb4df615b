// A picture file as RGBA pixels at panel size: decoded row by row by the
// decoder for its format (luimake/decode), resized in light by the core's
// resampler as the rows come, then turned and laid on the panel.
#pragma once

#include <cstdint>
#include <functional>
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

// A picture file's decoder: decode_picture, or a test's.
using Decoder = bool (*)(std::span<const uint8_t> bytes, const DecodeLimits& limits,
                         DecodeTarget& target, std::string& error);

// What reading a picture may take: its pixels, and the run's memory budget
// it reserves from before it decodes (null: no limit).
struct Reading {
  DecodeLimits limits;
  Budget* budget = nullptr;
  Decoder decode = decode_picture;
};

// Decodes a PNG, JPEG, GIF, BMP, PNM, WebP or TIFF file held in `bytes` (the
// first frame of an animation), turns it upright from its EXIF orientation,
// rotates it by `placement.rotate` and resizes it in linear light onto the
// panel. `frames`, unless null, gets the number of frames the file holds (1
// for a still). False with a reason for a person when the file is not one of
// those kinds, is damaged, or is too large, or needs more memory than the
// whole budget.
bool load_picture(std::span<const uint8_t> bytes, const Placement& placement,
                  const Reading& reading, Picture& out, std::string& error, int* frames = nullptr);

// Takes one frame laid on the panel, its index from 0 and how long it shows
// (ms, as the file says; 0 for a still). False, with the reason in `error`,
// stops the decode.
using TakeFrame = std::function<bool(Picture& frame, int index, int delay_ms, std::string& error)>;

// What taking `frames` frames of a panel_width x panel_height panel holds
// at its most, besides the frames' pixels.
using FramesMemory = std::function<int64_t(int panel_width, int panel_height, int frames)>;

// Every frame of the file in `bytes` (a still is one), each laid on the panel
// as load_picture lays the first and handed to `take` before the next is
// decoded, so that one frame's pixels at a time are held. The memory the
// decode reserves, with `memory`'s besides, is held until the last frame is
// taken. `frames` is as for load_picture. False as load_picture is, when a
// frame is not the size of the first (an animation is composited whole, so
// none should be), or when `take` says stop.
bool load_frames(std::span<const uint8_t> bytes, const Placement& placement, const Reading& reading,
                 const FramesMemory& memory, const TakeFrame& take, std::string& error,
                 int* frames = nullptr);

}  // namespace graypak
