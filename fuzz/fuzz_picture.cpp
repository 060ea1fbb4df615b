// Fuzz target: luimake's decoders (PNG, JPEG, GIF, WebP, BMP, PNM, TIFF) on
// any bytes, with a limit of 4 million pixels so that huge honest pictures
// do not slow the search. What must hold: a refusal has a reason; an
// acceptance has none and came after the header; the header comes first and
// once, within the limit; every frame is the header's size, numbered in
// order, and gets exactly its height of rows (the last one of a refusal
// excepted); every row is width x 4 bytes that can be read.
#include <cstdint>
#include <span>
#include <string>

#include "check.h"
#include "luimake/decode/decode.h"

namespace {

constexpr int64_t kMaxPixels = 4'000'000;
// Frames of an animation are whole canvases: past this many pixels handed
// out, the target asks for no more.
constexpr int64_t kEnoughPixels = 4 * kMaxPixels;

struct Check : graypak::DecodeTarget {
  bool has_header = false;
  graypak::PictureInfo info;
  int frames = 0;
  int width = 0;
  int height = 0;
  int rows = 0;  // of the frame being handed out
  int64_t pixels = 0;
  unsigned sum = 0;

  bool header(const graypak::PictureInfo& i, int& shrink, std::string& /*error*/) override {
    FUZZ_CHECK(!has_header);
    has_header = true;
    info = i;
    FUZZ_CHECK(!i.kind.empty());
    FUZZ_CHECK(i.width > 0 && i.height > 0);
    FUZZ_CHECK(int64_t{i.width} * i.height <= kMaxPixels);
    FUZZ_CHECK(i.frames >= 1);
    FUZZ_CHECK(i.orientation >= 1 && i.orientation <= 8);
    FUZZ_CHECK(i.memory > 0);
    FUZZ_CHECK(shrink == 1);
    return true;
  }
  bool frame(int index, int w, int h, int delay_ms) override {
    FUZZ_CHECK(has_header);
    FUZZ_CHECK(frames == 0 || rows == height);
    FUZZ_CHECK(index == frames);
    FUZZ_CHECK(w == info.width && h == info.height);
    FUZZ_CHECK(delay_ms >= 0);
    if (pixels >= kEnoughPixels) {
      return false;
    }
    ++frames;
    width = w;
    height = h;
    rows = 0;
    pixels += int64_t{w} * h;
    return true;
  }
  void row(std::span<const uint8_t> rgba) override {
    FUZZ_CHECK(frames > 0);
    FUZZ_CHECK(rows < height);
    FUZZ_CHECK(rgba.size() == static_cast<std::size_t>(width) * 4);
    // Its first and last bytes read, for AddressSanitizer to vouch for.
    sum += rgba.front() + rgba.back();
    ++rows;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Check check;
  std::string error;
  const bool ok = graypak::decode_picture({data, size}, {kMaxPixels}, check, error);
  if (!ok) {
    FUZZ_CHECK(!error.empty());
    FUZZ_CHECK(error.find('\n') == std::string::npos);
    return 0;
  }
  FUZZ_CHECK(error.empty());
  FUZZ_CHECK(check.has_header);
  FUZZ_CHECK(check.frames > 0);
  FUZZ_CHECK(check.rows == check.height);
  return 0;
}
