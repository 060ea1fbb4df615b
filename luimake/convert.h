// One picture, bytes in, .lui bytes out: the whole of luimake's work on a
// picture, the same for the program, its tests and its fuzz target.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
  // Every frame of an animation (--frames), else the first alone.
  bool every_frame = false;
};

// The longest a frame can show in a table of frames: its delay is 16 bits of
// milliseconds.
constexpr int kMaxFrameDelay = 0xFFFF;

// A frame's delay for a table of frames, from what the file says (`ms`) of a
// frame of an animation: as browsers show it, 100 ms for 10 ms or less, the
// animation's author having seen it so (and 0 stays the mark of a still);
// at most kMaxFrameDelay.
uint16_t frame_delay(int ms);

// One frame of an animation made into a .lui file, with its delay for a
// table of frames (0 for a still).
struct MadeFrame {
  std::vector<uint8_t> lui;
  uint16_t delay_ms = 0;
};

// A converted picture: the core's result (the file, its method, the level
// plane for a preview) and the size of the panel it was made for.
struct Converted {
  // The picture, or the first frame of an animation. For a panel larger
  // than a file holds, `bands` holds its files and `made.lui` is empty;
  // `made.levels` is the whole level plane either way.
  Made made;
  std::vector<Band> bands;
  // With Settings::every_frame, every frame in order (a still is one), and
  // `made` is left empty.
  std::vector<MadeFrame> frames;
  int width = 0;
  int height = 0;
  int picture_frames = 1;             // how many frames the picture holds
  std::vector<std::string> warnings;  // for a person, about what was converted
};

// A picture already laid on its panel (the first frame of convert_picture,
// or pixels a caller laid with picture_on_panel) into `out`, with the
// panel's size: make_lui's file, or make_lui_bands's bands for a panel
// larger than a file holds. False with make_lui's reason.
bool convert_laid(const Picture& picture, const Settings& settings, Converted& out,
                  std::string& error);

// read -> pixels at panel size (decode, resample) -> the core's make_lui or
// make_lui_bands (tone, quantize, pack, encode), for the first frame or every
// one. False with a reason for a person when the picture cannot be read or
// its payload cannot be stored with the method asked for.
bool convert_picture(std::span<const uint8_t> bytes, const Settings& settings, Converted& out,
                     std::string& error);

}  // namespace graypak
