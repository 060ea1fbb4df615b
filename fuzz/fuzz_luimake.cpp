// Fuzz target: luimake's whole path for one picture, in memory: any bytes in,
// .lui bytes out (the decoders, the resampler and the core). The settings
// change with the input's length, so every quantizer, both grays, each fit
// and panels of the usual, of uneven and of extreme grays (whose middle
// levels lie next to white and black) are reached, every frame of an
// animation is taken for a third of the inputs and a panel stored as bands
// for another few. What must hold: a refusal has a reason; an accepted
// picture is a .lui file that the strict decoder reads back, of the panel's
// size, holding exactly the levels the conversion made, with the smallest
// method; bands join into the picture's levels, a band at a time as
// band_heights cuts it; every frame is a file of the panel's size, no more of
// them than the header counted, each with a delay a table holds (0 for a
// still alone).
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "core/codec/decode.h"
#include "core/codec/payload.h"
#include "core/format/pack.h"
#include "core/pixels/panel.h"
#include "core/quantize/classic.h"
#include "core/quantize/table.h"
#include "luimake/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace graypak;
  Settings s;
  const std::size_t k = size % 12;
  s.quantizer = &quantizers()[k % quantizers().size()];
  s.tone.gray = k % 2 == 0 ? GrayMode::luma : GrayMode::average;
  s.tone.normalize = k % 5 == 0;
  const Placement panels[] = {{0, 0, Fit::contain, 0},
                              {250, 122, Fit::contain, 90},
                              {5, 4, Fit::cover, 0},
                              {64, 48, Fit::stretch, 270},
                              {40, 20, Fit::cover, 0, Resize::lanczos3, true, Gravity::attention},
                              {30, 30, Fit::contain, 180, Resize::nearest, false, Gravity::top}};
  s.placement = k == 8 ? Placement{802, 330, Fit::cover, 0} : panels[k % 6];
  s.every_frame = k % 3 == 1;
  const LevelGrays grays[] = {kUsualGrays, {232, 205, 80, 30}, {255, 254, 1, 0}};
  s.halftone.grays = grays[size / 12 % 3];
  // Honest pictures this large only slow the fuzzer down.
  s.max_pixels = 4'000'000;

  Converted out;
  std::string error;
  if (!convert_picture({data, size}, s, out, error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  if (s.placement.width != 0) {
    FUZZ_CHECK(out.width == s.placement.width && out.height == s.placement.height);
  }
  if (s.every_frame) {
    FUZZ_CHECK(!out.frames.empty() &&
               out.frames.size() <= static_cast<std::size_t>(out.picture_frames));
    for (const MadeFrame& f : out.frames) {
      const LuiDecode d = decode_lui(f.lui);
      FUZZ_CHECK(d.error == LuiError::none);
      FUZZ_CHECK(d.image.width == out.width && d.image.height == out.height);
      FUZZ_CHECK(out.picture_frames > 1 ? f.delay_ms > 10 : f.delay_ms == 0);
    }
    return 0;
  }
  if (!out.bands.empty()) {
    const std::vector<int> heights = band_heights(out.width, out.height);
    FUZZ_CHECK(out.bands.size() == heights.size() && out.made.lui.empty());
    std::vector<uint8_t> joined;
    for (std::size_t i = 0; i < out.bands.size(); ++i) {
      const LuiDecode d = decode_lui(out.bands[i].lui);
      FUZZ_CHECK(d.error == LuiError::none);
      FUZZ_CHECK(d.image.width == out.width && d.image.height == heights[i]);
      joined.insert(joined.end(), d.image.levels.begin(), d.image.levels.end());
    }
    FUZZ_CHECK(joined == out.made.levels);
    return 0;
  }
  const LuiDecode d = decode_lui(out.made.lui);
  FUZZ_CHECK(d.error == LuiError::none);
  FUZZ_CHECK(d.image.width == out.width && d.image.height == out.height);
  FUZZ_CHECK(d.image.levels == out.made.levels);
  std::vector<uint8_t> packed(d.image.levels.size() / 4);
  frameconv(d.image.levels, packed, d.image.width, d.image.height);
  const std::span<const uint8_t> p = packed;
  FUZZ_CHECK(out.made.lui.size() - kHeaderSize <= payload_size(Method::uncompressed, p));
  for (const Method m : {Method::rle, Method::delta1, Method::delta2}) {
    const std::size_t other = payload_size(m, p);
    FUZZ_CHECK(other >= out.made.lui.size() - kHeaderSize || other > p.size());
  }
  return 0;
}
