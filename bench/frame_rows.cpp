// What a panel with partial refresh would save on an animation: every frame
// converted as luimake --frames converts it, with each quantizer given, and
// for each frame the rows whose levels differ from the frame before. Prints,
// per quantizer, the frames, their bytes, the share of rows a refresh of the
// window from the first to the last changed row covers, and the share of
// rows that changed at all (what a refresh of changed rows alone would
// cover), both over every frame after the first; and the frames whose window
// is empty (nothing changed) or whole (first and last row changed).
// Usage: frame_rows PANEL ANIMATION QUANTIZER...   (PANEL as 296x128)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/codec/decode.h"
#include "luimake/convert.h"

namespace {

using namespace graypak;

struct Rows {
  std::size_t frames = 0;
  std::size_t bytes = 0;
  double window = 0;   // rows from first to last changed, summed over frames
  double changed = 0;  // rows with any change, summed
  std::size_t still = 0;
  std::size_t whole = 0;
};

// The rows of `now` that differ from `before` (both width x height levels).
Rows compare(const std::vector<std::vector<uint8_t>>& planes, int width, int height) {
  Rows r;
  const auto w = static_cast<std::size_t>(width);
  for (std::size_t f = 1; f < planes.size(); ++f) {
    int first = -1;
    int last = -1;
    for (int y = 0; y < height; ++y) {
      const auto at = static_cast<std::size_t>(y) * w;
      bool differs = false;
      for (std::size_t x = 0; x < w && !differs; ++x) {
        differs = planes[f][at + x] != planes[f - 1][at + x];
      }
      if (differs) {
        first = first < 0 ? y : first;
        last = y;
        r.changed += 1;
      }
    }
    r.window += first < 0 ? 0 : last - first + 1;
    r.still += first < 0 ? 1 : 0;
    r.whole += first == 0 && last == height - 1 ? 1 : 0;
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: frame_rows PANEL ANIMATION QUANTIZER...\n");
    return 2;
  }
  Settings settings;
  settings.every_frame = true;
  if (std::sscanf(argv[1], "%dx%d", &settings.placement.width, &settings.placement.height) != 2) {
    std::fprintf(stderr, "frame_rows: the panel is WIDTHxHEIGHT, not %s\n", argv[1]);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  std::printf("%s on %s; rows refreshed after the first frame, as a share of all rows\n\n", argv[2],
              argv[1]);
  std::printf("%-10s %6s %9s %8s %8s %6s %6s\n", "quantizer", "frames", "bytes", "window",
              "changed", "still", "whole");
  for (int i = 3; i < argc; ++i) {
    settings.quantizer = find_quantizer(argv[i]);
    if (settings.quantizer == nullptr) {
      std::fprintf(stderr, "frame_rows: no quantizer %s\n", argv[i]);
      return 2;
    }
    Converted out;
    std::string error;
    if (!convert_picture(bytes, settings, out, error)) {
      std::fprintf(stderr, "frame_rows: %s: %s\n", argv[2], error.c_str());
      return 1;
    }
    std::vector<std::vector<uint8_t>> planes;
    std::size_t total = 0;
    for (const MadeFrame& f : out.frames) {
      planes.push_back(decode_lui(f.lui).image.levels);
      total += f.lui.size();
    }
    const Rows r = compare(planes, out.width, out.height);
    const double all = static_cast<double>(planes.size() - 1) * out.height;
    std::printf("%-10s %6zu %9zu %7.1f%% %7.1f%% %6zu %6zu\n", argv[i], planes.size(), total,
                100 * r.window / all, 100 * r.changed / all, r.still, r.whole);
  }
  return 0;
}
