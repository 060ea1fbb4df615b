// The native side of web/bench: times gp_make, the call the page's worker
// makes, on the same pixels the page laid out, so the two can be set side by
// side. Prints one line per quantizer: its name and the median time of one
// conversion over the rounds, in milliseconds.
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
  for (int q = 0; q < gp_quantizer_count(); ++q) {
    std::vector<double> times;
    // Half a second first, as the page does for its compiler; here it only
    // brings the data into the caches and the clock up to speed.
    for (const auto start = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500);) {
      gp_make(rgba.data(), width, height, q, 0, -1, 0xFFFFFF, 0, 0, 1.0, 0.0, 0.0, 0);
    }
    for (int r = 0; r < rounds; ++r) {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < reps; ++i) {
        if (gp_make(rgba.data(), width, height, q, 0, -1, 0xFFFFFF, 0, 0, 1.0, 0.0, 0.0, 0) != 1) {
          std::fprintf(stderr, "graypak_web_bench: %s\n", gp_result_text());
          return 1;
        }
      }
      const std::chrono::duration<double, std::milli> t = std::chrono::steady_clock::now() - start;
      times.push_back(t.count() / reps);
    }
    std::sort(times.begin(), times.end());
    std::printf("%s %.4f\n", gp_quantizer_name(q), times[times.size() / 2]);
  }
  return 0;
}
