// One picture through every step: its decoder and the resize onto the panel,
// then the core's make_lui (or its bands), for the first frame or for every
// frame of an animation, one at a time.
#include "luimake/convert.h"

#include <algorithm>
#include <utility>

#include "core/pixels/panel.h"

namespace graypak {

namespace {

// Every frame into out.frames, each made into its .lui file as it comes.
bool convert_frames(std::span<const uint8_t> bytes, const Settings& settings,
                    const Reading& reading, Converted& out, std::string& error) {
  int longest = 0;  // the longest delay a table cannot hold
  int cut = 0;      // how many frames had such a delay
  int first = 0;    // the first of them, from 1
  // Asked at the header, before the first frame is taken: one frame's
  // conversion at a time, and every frame's file kept.
  const FramesMemory memory = [&](int width, int height, int frames) {
    out.picture_frames = frames;
    const int64_t file = static_cast<int64_t>(kHeaderSize) + int64_t{width} * height / 4;
    return make_lui_memory(width, height, settings) + int64_t{frames} * file;
  };
  const TakeFrame take = [&](Picture& frame, int index, int delay_ms, std::string& e) {
    Made made;
    if (!make_lui(frame.rgba, frame.width, frame.height, settings, made, e)) {
      if (out.picture_frames > 1) {
        e.insert(0, "frame " + std::to_string(index + 1) + ": ");
      }
      return false;
    }
    if (delay_ms > kMaxFrameDelay) {
      longest = std::max(longest, delay_ms);
      first = cut++ == 0 ? index + 1 : first;
    }
    const uint16_t delay = out.picture_frames > 1 ? frame_delay(delay_ms) : 0;
    made.lui.shrink_to_fit();  // kept until the header is written: no more than the file
    out.frames.push_back({std::move(made.lui), delay});
    out.width = frame.width;
    out.height = frame.height;
    return true;
  };
  if (!load_frames(bytes, settings.placement, reading, memory, take, error, &out.picture_frames)) {
    return false;
  }
  const std::string most = std::to_string(kMaxFrameDelay);
  if (cut == 1) {
    out.warnings.push_back("frame " + std::to_string(first) + " shows for " +
                           std::to_string(longest) + " ms, longer than the " + most +
                           " a table of frames holds: it is given " + most);
  } else if (cut > 1) {
    out.warnings.push_back(std::to_string(cut) + " frames (the first is frame " +
                           std::to_string(first) + ") show for longer than the " + most +
                           " ms a table of frames holds, up to " + std::to_string(longest) +
                           " ms: each is given " + most);
  }
  return true;
}

}  // namespace

uint16_t frame_delay(int ms) {
  constexpr int kBrowsersShortest = 10;  // and less: shown for 100 ms
  constexpr int kBrowsersDefault = 100;
  return static_cast<uint16_t>(ms <= kBrowsersShortest ? kBrowsersDefault
                                                       : std::min(ms, kMaxFrameDelay));
}

bool convert_laid(const Picture& picture, const Settings& settings, Converted& out,
                  std::string& error) {
  if (storable_size(picture.width, picture.height)) {
    if (!make_lui(picture.rgba, picture.width, picture.height, settings, out.made, error)) {
      return false;
    }
  } else {
    MadeBands made;
    if (!make_lui_bands(picture.rgba, picture.width, picture.height, settings, made, error)) {
      return false;
    }
    out.made.levels = std::move(made.levels);
    out.made.gray = std::move(made.gray);
    out.bands = std::move(made.bands);
  }
  out.width = picture.width;
  out.height = picture.height;
  return true;
}

bool convert_picture(std::span<const uint8_t> bytes, const Settings& settings, Converted& out,
                     std::string& error) {
  const Reading reading{{settings.max_pixels}, settings.budget};
  if (settings.every_frame) {
    return convert_frames(bytes, settings, reading, out, error);
  }
  Picture picture;
  return load_picture(bytes, settings.placement, reading, picture, error, &out.picture_frames) &&
         convert_laid(picture, settings, out, error);
}

}  // namespace graypak
