// How far decoding a JPEG shrunk in its DCT moves the picture luimake lays on
// the panel: for each JPEG and panel size given, the picture through
// load_picture (which shrinks by 2, 4 or 8 while three times the resized size
// remains) beside the same picture decoded whole and resized by the same
// resampler, as the mean and largest absolute difference in code values, and
// the time each way.
// Usage: dct_shrink PANEL... -- PICTURE.jpg...   (PANEL as 400x300)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixels/resample.h"
#include "luimake/decode/decode.h"
#include "luimake/picture.h"

namespace {

using namespace graypak;

// The whole picture, never shrunk, as the decoder hands it out.
class Whole final : public DecodeTarget {
 public:
  Picture picture;
  int orientation = 1;
  bool header(const PictureInfo& info, int& /*shrink*/, std::string& /*error*/) override {
    orientation = info.orientation;
    return true;
  }
  bool frame(int index, int width, int height, int /*delay_ms*/) override {
    picture = {width, height, {}};
    picture.rgba.reserve(4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    return index == 0;
  }
  void row(std::span<const uint8_t> rgba) override {
    picture.rgba.insert(picture.rgba.end(), rgba.begin(), rgba.end());
  }
};

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Placement> panels;
  int i = 1;
  for (; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    Placement p;
    if (std::sscanf(argv[i], "%dx%d", &p.width, &p.height) != 2) {
      std::fprintf(stderr, "dct_shrink: %s is not a panel size\n", argv[i]);
      return 2;
    }
    panels.push_back(p);
  }
  std::printf("%-40s %-9s %10s %8s %11s %11s\n", "picture", "panel", "mean diff", "max",
              "shrunk ms", "whole ms");
  for (++i; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    for (const Placement& p : panels) {
      std::string error;
      Picture shrunk;
      auto t = std::chrono::steady_clock::now();
      if (!load_picture(bytes, p, {}, shrunk, error)) {
        std::fprintf(stderr, "dct_shrink: %s: %s\n", argv[i], error.c_str());
        return 1;
      }
      const double shrunk_ms = ms_since(t);
      t = std::chrono::steady_clock::now();
      Whole whole;
      if (!decode_picture(bytes, {}, whole, error)) {
        std::fprintf(stderr, "dct_shrink: %s: %s\n", argv[i], error.c_str());
        return 1;
      }
      const Picture full = picture_on_panel(whole.picture, whole.orientation, p);
      const double whole_ms = ms_since(t);
      double sum = 0;
      int most = 0;
      std::size_t n = 0;
      for (std::size_t k = 0; k < full.rgba.size(); ++k) {
        if (k % 4 != 3) {
          const int d = std::abs(int{full.rgba[k]} - int{shrunk.rgba[k]});
          sum += d;
          most = std::max(most, d);
          ++n;
        }
      }
      std::printf("%-40s %4dx%-4d %10.3f %8d %11.1f %11.1f\n",
                  std::string(argv[i]).substr(std::string(argv[i]).rfind('/') + 1).c_str(), p.width,
                  p.height, sum / static_cast<double>(n), most, shrunk_ms, whole_ms);
    }
  }
  return 0;
}
