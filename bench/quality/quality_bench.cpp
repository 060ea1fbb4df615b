// The quality benchmark: every quantizer of the core's table (the halftones
// in each light) on every picture of the set, with payload size, PSNR and
// SSIM as core/quality/quality.h measures them, and each quantizer's time for 320x240
// as a ratio to graypak's -diffuse pipeline, all through the core's own
// functions.
//
// Usage: quality_bench DIR NAME...
// Reads DIR/NAME.gray (320x240 gray bytes) and ImageMagick's results for it,
// DIR/NAME.im-o8x8.gray and DIR/NAME.im-fs.gray (the grays 0, 85, 170, 255);
// writes what each method shows as DIR/NAME.METHOD.pgm and prints Markdown
// tables. bench/quality/run prepares DIR and calls it.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/codec/payload.h"
#include "core/format/pack.h"
#include "core/quality/quality.h"
#include "core/quantize/halftone.h"
#include "core/quantize/table.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Run = std::function<void(std::span<uint8_t>)>;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;

struct Method {
  std::string name;
  Run run;  // empty for ImageMagick's, which come from files
  std::string file;
};

// DIR/NAME.SUFFIX
std::string path_of(const std::string& dir, const std::string& name, const std::string& suffix) {
  std::string p = dir;
  p.append("/").append(name).append(".").append(suffix);
  return p;
}

Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_pgm(const std::string& path, const Bytes& grays) {
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << kWidth << ' ' << kHeight << "\n255\n";
  out.write(reinterpret_cast<const char*>(grays.data()),
            static_cast<std::streamsize>(grays.size()));
}

// ImageMagick's output as levels; false if it holds any other gray.
bool levels_of_grays(const Bytes& grays, Bytes& levels) {
  levels.resize(grays.size());
  for (std::size_t i = 0; i < grays.size(); ++i) {
    const uint8_t g = grays[i];
    if (g % 85 != 0) {
      return false;
    }
    levels[i] = static_cast<uint8_t>(3 - g / 85);
  }
  return true;
}

std::size_t payload_size(const Bytes& levels) {
  Bytes packed(kPixels / 4);
  Bytes out(kPixels / 4);
  graypak::frameconv(levels, packed, kWidth, kHeight);
  return graypak::encode_payload(packed, out).length;
}

// A row of the table in a light, its working memory held by the caller, as a
// converter holds its own.
Run in_light(const graypak::Quantizer& q, graypak::Light light, std::vector<int32_t>& scratch) {
  scratch.resize(q.scratch_size(kWidth, kHeight));
  return [&q, light, &scratch](std::span<uint8_t> plane) {
    q.run(plane, kWidth, kHeight, {.light = light}, scratch);
  };
}

// graypak's own rows take no light: "graypak -NAME", run once. The
// halftones run in every light, the default unmarked: "floyd (linear)".
bool takes_light(const graypak::Quantizer& q) { return q.mixes_light; }

std::string label(const graypak::Quantizer& q, const graypak::Named<graypak::Light>& light) {
  if (!takes_light(q)) {
    return "graypak -" + std::string(q.name);
  }
  return std::string(q.name) +
         (light.value == graypak::kLights[0].value ? "" : " (" + std::string(light.name) + ")");
}

// Every method: graypak's three, ImageMagick's two, then the halftones in
// each light. `scratch` keeps each one's working memory.
std::vector<Method> methods(std::vector<std::vector<int32_t>>& scratch) {
  const auto rows = graypak::quantizers();
  scratch.resize(rows.size() * graypak::kLights.size());
  std::vector<Method> m;
  for (std::size_t i = rows.size(); i-- > 0;) {  // nodither, ordered, diffuse
    if (!takes_light(rows[i])) {
      m.push_back({label(rows[i], graypak::kLights[0]),
                   in_light(rows[i], graypak::kLights[0].value, scratch[i]), ""});
    }
  }
  m.push_back({"ImageMagick o8x8,4", nullptr, "im-o8x8"});
  m.push_back({"ImageMagick FS remap", nullptr, "im-fs"});
  for (std::size_t l = 0; l < graypak::kLights.size(); ++l) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (takes_light(rows[i])) {
        m.push_back({label(rows[i], graypak::kLights[l]),
                     in_light(rows[i], graypak::kLights[l].value, scratch[l * rows.size() + i]),
                     ""});
      }
    }
  }
  return m;
}

// The eye model of core/quality/quality.h first, then others to see how much the
// ranking owes to the choice: a sharper and a softer blur, and a blur of the
// stored gray values instead of light.
constexpr std::array<graypak::View, 4> kViews = {
    {{0.8, true}, {0.6, true}, {1.2, true}, {0.8, false}}};
constexpr std::array<const char*, 4> kViewNames = {"sigma 0.8, light (the measure)",
                                                   "sigma 0.6, light", "sigma 1.2, light",
                                                   "sigma 0.8, stored grays"};

// Tones of the source as seen, for splitting SSIM: where dark, middle and
// light areas gain or lose.
constexpr std::array<float, 3> kToneBounds = {48, 128, 208};
constexpr std::array<const char*, 4> kToneNames = {"below 48", "48-127", "128-207", "208 and up"};

struct Row {
  std::size_t bytes = 0;
  std::array<graypak::Quality, kViews.size()> q;
  std::array<double, 4> tone_ssim_sum{};
  std::array<double, 4> tone_pixels{};
};

std::size_t tone_of(float seen) {
  std::size_t t = 0;
  while (t < kToneBounds.size() && seen >= kToneBounds[t]) {
    ++t;
  }
  return t;
}

// Sums of the SSIM map over the pixels of each tone, in the measure's view.
void add_tone_ssim(const Bytes& gray, const Bytes& levels, Row& r) {
  Bytes shown(kPixels);
  graypak::shown_grays(levels, shown);
  std::vector<float> source(kPixels);
  std::vector<float> seen(kPixels);
  std::vector<float> map(kPixels);
  graypak::viewed(gray, source, kWidth, kHeight, kViews[0]);
  graypak::viewed(shown, seen, kWidth, kHeight, kViews[0]);
  graypak::ssim_map(source, seen, map, kWidth, kHeight);
  for (std::size_t i = 0; i < kPixels; ++i) {
    const std::size_t t = tone_of(source[i]);
    r.tone_ssim_sum[t] += map[i];
    r.tone_pixels[t] += 1;
  }
}

double mean_of(const std::vector<Row>& rows, std::size_t view, double graypak::Quality::*field) {
  double sum = 0;
  for (const Row& r : rows) {
    sum += r.q[view].*field;
  }
  return sum / static_cast<double>(rows.size());
}

bool measure(const std::string& dir, const std::string& name, const std::vector<Method>& ms,
             std::vector<std::vector<Row>>& rows) {
  const Bytes gray = read_bytes(path_of(dir, name, "gray"));
  if (gray.size() != kPixels) {
    std::fprintf(stderr, "%s/%s.gray is not %dx%d gray bytes\n", dir.c_str(), name.c_str(), kWidth,
                 kHeight);
    return false;
  }
  std::printf("\n### %s\n\n| Method | Payload bytes | PSNR dB | SSIM |\n|---|---:|---:|---:|\n",
              name.c_str());
  for (std::size_t k = 0; k < ms.size(); ++k) {
    Bytes levels = gray;
    if (ms[k].run) {
      ms[k].run(levels);
    } else if (!levels_of_grays(read_bytes(path_of(dir, name, ms[k].file + ".gray")), levels) ||
               levels.size() != kPixels) {
      std::fprintf(stderr, "%s: ImageMagick's %s output is not four grays\n", name.c_str(),
                   ms[k].file.c_str());
      return false;
    }
    Row r{payload_size(levels), {}};
    for (std::size_t v = 0; v < kViews.size(); ++v) {
      r.q[v] = graypak::quality(gray, levels, kWidth, kHeight, kViews[v]);
    }
    add_tone_ssim(gray, levels, r);
    rows[k].push_back(r);
    std::printf("| %s | %zu | %.2f | %.4f |\n", ms[k].name.c_str(), r.bytes, r.q[0].psnr,
                r.q[0].ssim);
    Bytes shown(kPixels);
    graypak::shown_grays(levels, shown);
    std::string file = ms[k].name;
    std::replace_if(
        file.begin(), file.end(), [](char c) { return c == ' ' || c == ','; }, '_');
    file.erase(std::remove_if(file.begin(), file.end(),
                              [](char c) { return c == '(' || c == ')' || c == '-'; }),
               file.end());
    write_pgm(path_of(dir, name, file + ".pgm"), shown);
  }
  return true;
}

void print_means(const std::vector<Method>& ms, const std::vector<std::vector<Row>>& rows) {
  std::printf("\n### Mean over the set\n\n");
  std::printf("| Method | Payload bytes | PSNR dB | SSIM |\n|---|---:|---:|---:|\n");
  for (std::size_t k = 0; k < ms.size(); ++k) {
    double bytes = 0;
    for (const Row& r : rows[k]) {
      bytes += static_cast<double>(r.bytes);
    }
    const auto n = static_cast<double>(rows[k].size());
    std::printf("| %s | %.0f |", ms[k].name.c_str(), bytes / n);
    std::printf(" %.2f | %.4f |\n", mean_of(rows[k], 0, &graypak::Quality::psnr),
                mean_of(rows[k], 0, &graypak::Quality::ssim));
  }
  std::printf("\n### Mean PSNR dB / SSIM under other eye models\n\n| Method |");
  for (const char* v : kViewNames) {
    std::printf(" %s |", v);
  }
  std::printf("\n|---|---:|---:|---:|---:|\n");
  for (std::size_t k = 0; k < ms.size(); ++k) {
    std::printf("| %s |", ms[k].name.c_str());
    for (std::size_t v = 0; v < kViews.size(); ++v) {
      std::printf(" %.2f / %.4f |", mean_of(rows[k], v, &graypak::Quality::psnr),
                  mean_of(rows[k], v, &graypak::Quality::ssim));
    }
    std::printf("\n");
  }
}

void print_tone_ssim(const std::vector<Method>& ms, const std::vector<std::vector<Row>>& rows) {
  std::printf("\n### SSIM by tone of the source as seen, over the whole set\n\n| Method |");
  for (const char* t : kToneNames) {
    std::printf(" %s |", t);
  }
  std::printf("\n|---|---:|---:|---:|---:|\n");
  for (std::size_t k = 0; k < ms.size(); ++k) {
    std::printf("| %s |", ms[k].name.c_str());
    for (std::size_t t = 0; t < kToneNames.size(); ++t) {
      double sum = 0;
      double pixels = 0;
      for (const Row& r : rows[k]) {
        sum += r.tone_ssim_sum[t];
        pixels += r.tone_pixels[t];
      }
      std::printf(" %.4f |", sum / pixels);
    }
    std::printf("\n");
  }
}

// The fastest of `reps` runs of gray plane -> quantizer -> frameconv ->
// encode_payload, in seconds.
double pipeline_time(const Bytes& gray, const Run& q, int reps) {
  Bytes plane(kPixels);
  Bytes packed(kPixels / 4);
  Bytes out(kPixels / 4);
  double best = std::numeric_limits<double>::infinity();
  std::size_t sink = 0;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    std::copy(gray.begin(), gray.end(), plane.begin());
    q(plane);
    graypak::frameconv(plane, packed, kWidth, kHeight);
    sink += graypak::encode_payload(packed, out).length;
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  if (sink == 0) {
    std::puts("(no output)");
  }
  return best;
}

// Every row of the table in the same pipeline, the halftones in the default
// light; then the search, whose work depends on the picture it starts from,
// in the other two. The time of each is a ratio to graypak's -diffuse.
void print_speed(const std::string& dir, const std::string& name, int reps) {
  const Bytes gray = read_bytes(path_of(dir, name, "gray"));
  std::vector<std::vector<int32_t>> scratch(graypak::quantizers().size() + 3);
  std::vector<std::pair<std::string, Run>> qs;
  std::size_t s = 0;
  for (const graypak::Quantizer& q : graypak::quantizers()) {
    qs.emplace_back(label(q, graypak::kLights[0]),
                    in_light(q, graypak::kLights[0].value, scratch[s++]));
  }
  const graypak::Quantizer& search = *graypak::find_quantizer("search");
  for (std::size_t l = 1; l < graypak::kLights.size(); ++l) {
    qs.emplace_back(label(search, graypak::kLights[l]),
                    in_light(search, graypak::kLights[l].value, scratch[s++]));
  }
  const Run diffuse =
      in_light(*graypak::find_quantizer("diffuse"), graypak::kLights[0].value, scratch[s]);
  const double base = pipeline_time(gray, diffuse, reps);
  std::printf("\n### Speed: %s, %dx%d, fastest of %d runs\n\n", name.c_str(), kWidth, kHeight,
              reps);
  std::printf(
      "graypak -diffuse pipeline (gray plane -> diffuse -> frameconv -> encode_payload): "
      "%.3f ms\n\n",
      base * 1e3);
  std::printf("| Quantizer in the same pipeline | ms | x -diffuse |\n|---|---:|---:|\n");
  for (const auto& [label, q] : qs) {
    const double t = pipeline_time(gray, q, reps);
    std::printf("| %s | %.3f | %.2f |\n", label.c_str(), t * 1e3, t / base);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: quality_bench DIR NAME...\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<std::string> names(argv + 2, argv + argc);
  std::vector<std::vector<int32_t>> scratch;
  const std::vector<Method> ms = methods(scratch);
  std::vector<std::vector<Row>> rows(ms.size());
  for (const std::string& name : names) {
    if (!measure(dir, name, ms, rows)) {
      return 1;
    }
  }
  print_means(ms, rows);
  print_tone_ssim(ms, rows);
  const char* reps = std::getenv("REPS");
  print_speed(dir, names.front(), reps != nullptr ? std::atoi(reps) : 30);
  return 0;
}
