// The native side of web/bench: times gp_make (and gp_result_free), the
// calls the page's worker makes, on the same pixels the page laid out, so the two can be set side
// by side. Prints one line per quantizer: its name and the median time of one conversion over the
// rounds, in milliseconds.
//
//   graypak_web_bench PIXELS.rgba WIDTH HEIGHT ROUNDS REPS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "web/binding.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs("usage: graypak_web_bench PIXELS.rgba WIDTH HEIGHT ROUNDS REPS\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> rgba((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  const int rounds = std::atoi(argv[4]);
  const int reps = std::atoi(argv[5]);
  if (rgba.size() != 4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height) ||
      rounds < 1 || reps < 1) {
    std::fputs("graypak_web_bench: the pixels are not WIDTH x HEIGHT RGBA\n", stderr);
    return 2;
  }
  // The page's defaults, as the worker's bench fills them in.
  GpRequest request{};
  request.width = width;
  request.height = height;
  request.method = -1;
  request.background = 0xFFFFFF;
  request.gamma = 1.0;
  request.rgba_size = static_cast<uint32_t>(rgba.size());
  request.rgba = rgba.data();
  for (int q = 0; q < gp_choice_count(GP_QUANTIZERS); ++q) {
    request.quantizer = q;
    std::vector<double> times;
    // Half a second first, as the page does for its compiler; here it only
    // brings the data into the caches and the clock up to speed.
    for (const auto start = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500);) {
      gp_result_free(gp_make(&request));
    }
    for (int r = 0; r < rounds; ++r) {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < reps; ++i) {
        GpResult* made = gp_make(&request);
        if (made->ok != 1) {
          std::fprintf(stderr, "graypak_web_bench: %s\n", static_cast<const char*>(made->text.p));
          gp_result_free(made);
          return 1;
        }
        gp_result_free(made);
      }
      const std::chrono::duration<double, std::milli> t = std::chrono::steady_clock::now() - start;
      times.push_back(t.count() / reps);
    }
    std::sort(times.begin(), times.end());
    std::printf("%s %.4f\n", gp_choice_name(GP_QUANTIZERS, q), times[times.size() / 2]);
  }
  return 0;
}
