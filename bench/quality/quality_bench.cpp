// The quality benchmark: every quantizer of the core's table (the halftones
// in each light) and ImageMagick's on every picture of the set, judged in
// light as core/quality/quality.h judges them, close up (a blur of 0.8 pixel)
// and a little further away (1.2), with the worst 16-column band of each on
// a ramp, against ImageMagick's Floyd-Steinberg done in light; then each
// quantizer's time for 320x240, the default's beside floyd's, all through
// the core's own functions.
//
// Usage: quality_bench --ramp FILE      writes the ramp, 320x240 gray bytes
//        quality_bench DIR PHOTOS NAME...
// Reads DIR/NAME.gray (320x240 gray bytes) and ImageMagick's results for it,
// DIR/NAME.im-o8x8.gray, DIR/NAME.im-fs.gray and DIR/NAME.im-fs-light.gray
// (the grays 0, 85, 170, 255, or near them: in light ImageMagick rounds 85
// and 170 to 84 and 169), and the same for DIR/ramp.gray; the first PHOTOS
// names are photos. Writes what each method shows as DIR/NAME.METHOD.pgm
// and prints Markdown tables. bench/quality/run prepares DIR and calls it.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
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

// The anchor every figure is held against.
constexpr const char* kAnchor = "ImageMagick FS in light";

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

// ImageMagick's output as levels, each gray the level nearest it; false if
// any gray is more than 2 from a level (ImageMagick in light rounds 85 and
// 170 to 84 and 169).
bool levels_of_grays(const Bytes& grays, Bytes& levels) {
  levels.resize(grays.size());
  for (std::size_t i = 0; i < grays.size(); ++i) {
    const int level = 3 - (grays[i] + 42) / 85;
    if (std::abs(grays[i] - (255 - 85 * level)) > 2) {
      return false;
    }
    levels[i] = static_cast<uint8_t>(level);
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
// halftones run in every light, the default unmarked: "floyd (balanced)".
std::string label(const graypak::Quantizer& q, const graypak::Named<graypak::Light>& light) {
  if (!q.mixes_light) {
    return "graypak -" + std::string(q.name);
  }
  return std::string(q.name) +
         (light.value == graypak::kLights[0].value ? "" : " (" + std::string(light.name) + ")");
}

// Every method: graypak's three, ImageMagick's three, then the halftones in
// each light. `scratch` keeps each one's working memory.
std::vector<Method> methods(std::vector<std::vector<int32_t>>& scratch) {
  const auto rows = graypak::quantizers();
  scratch.resize(rows.size() * graypak::kLights.size());
  std::vector<Method> m;
  for (std::size_t i = rows.size(); i-- > 0;) {  // nodither, ordered, diffuse
    if (!rows[i].mixes_light) {
      m.push_back({label(rows[i], graypak::kLights[0]),
                   in_light(rows[i], graypak::kLights[0].value, scratch[i]), ""});
    }
  }
  m.push_back({"ImageMagick o8x8,4", nullptr, "im-o8x8"});
  m.push_back({"ImageMagick FS", nullptr, "im-fs"});
  m.push_back({kAnchor, nullptr, "im-fs-light"});
  for (std::size_t l = 0; l < graypak::kLights.size(); ++l) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].mixes_light) {
        m.push_back({label(rows[i], graypak::kLights[l]),
                     in_light(rows[i], graypak::kLights[l].value, scratch[l * rows.size() + i]),
                     ""});
      }
    }
  }
  return m;
}

// The two distances of the measure first, then others to see how much the
// ranking owes to the choice: a sharper blur, and a blur of the stored gray
// values instead of light.
constexpr std::array<graypak::View, 4> kViews = {
    {{0.8, true}, {1.2, true}, {0.6, true}, {0.8, false}}};
constexpr std::array<const char*, 4> kViewNames = {"sigma 0.8, light", "sigma 1.2, light",
                                                   "sigma 0.6, light", "sigma 0.8, stored grays"};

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

// What one method made of the set: a row per picture, and its band on the
// ramp.
struct Result {
  std::vector<Row> rows;
  double band = 0;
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

// The mean of `field` in `view` over the first `count` rows.
double mean_of(const std::vector<Row>& rows, std::size_t count, std::size_t view,
               double graypak::Quality::*field) {
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum += rows[i].q[view].*field;
  }
  return sum / static_cast<double>(count);
}

// What `m` makes of the picture NAME, as levels; false after a message when
// ImageMagick's file for it is not what it should be.
bool levels_by(const Method& m, const std::string& dir, const std::string& name, const Bytes& gray,
               Bytes& levels) {
  levels = gray;
  if (m.run) {
    m.run(levels);
    return true;
  }
  if (!levels_of_grays(read_bytes(path_of(dir, name, m.file + ".gray")), levels) ||
      levels.size() != kPixels) {
    std::fprintf(stderr, "%s: ImageMagick's %s output is not four grays\n", name.c_str(),
                 m.file.c_str());
    return false;
  }
  return true;
}

// The method's name as a file name: "search_linear", "ImageMagick_FS_in_light".
std::string file_name(const std::string& method) {
  std::string file = method;
  std::replace_if(
      file.begin(), file.end(), [](char c) { return c == ' ' || c == ','; }, '_');
  file.erase(std::remove_if(file.begin(), file.end(),
                            [](char c) { return c == '(' || c == ')' || c == '-'; }),
             file.end());
  return file;
}

void write_shown(const std::string& dir, const std::string& name, const std::string& method,
                 const Bytes& levels) {
  Bytes shown(kPixels);
  graypak::shown_grays(levels, shown);
  write_pgm(path_of(dir, name, file_name(method) + ".pgm"), shown);
}

bool measure(const std::string& dir, const std::string& name, const std::vector<Method>& ms,
             std::vector<Result>& results) {
  const Bytes gray = read_bytes(path_of(dir, name, "gray"));
  if (gray.size() != kPixels) {
    std::fprintf(stderr, "%s/%s.gray is not %dx%d gray bytes\n", dir.c_str(), name.c_str(), kWidth,
                 kHeight);
    return false;
  }
  std::printf(
      "\n### %s\n\n| Method | Payload bytes | PSNR dB / SSIM, sigma 0.8 | sigma 1.2 |\n"
      "|---|---:|---:|---:|\n",
      name.c_str());
  for (std::size_t k = 0; k < ms.size(); ++k) {
    Bytes levels;
    if (!levels_by(ms[k], dir, name, gray, levels)) {
      return false;
    }
    Row r{payload_size(levels), {}};
    for (std::size_t v = 0; v < kViews.size(); ++v) {
      r.q[v] = graypak::quality(gray, levels, kWidth, kHeight, kViews[v]);
    }
    add_tone_ssim(gray, levels, r);
    results[k].rows.push_back(r);
    std::printf("| %s | %zu | %.2f / %.4f | %.2f / %.4f |\n", ms[k].name.c_str(), r.bytes,
                r.q[0].psnr, r.q[0].ssim, r.q[1].psnr, r.q[1].ssim);
    write_shown(dir, name, ms[k].name, levels);
  }
  return true;
}

// The worst 16-column band of each method on the ramp.
bool measure_ramp(const std::string& dir, const std::vector<Method>& ms,
                  std::vector<Result>& results) {
  const Bytes gray = read_bytes(path_of(dir, "ramp", "gray"));
  if (gray.size() != kPixels) {
    std::fprintf(stderr, "%s/ramp.gray is not %dx%d gray bytes\n", dir.c_str(), kWidth, kHeight);
    return false;
  }
  for (std::size_t k = 0; k < ms.size(); ++k) {
    Bytes levels;
    if (!levels_by(ms[k], dir, "ramp", gray, levels)) {
      return false;
    }
    results[k].band = graypak::worst_band(gray, levels, kWidth, kHeight);
    write_shown(dir, "ramp", ms[k].name, levels);
  }
  return true;
}

std::size_t find_method(const std::vector<Method>& ms, const std::string& name) {
  return static_cast<std::size_t>(
      std::find_if(ms.begin(), ms.end(), [&](const Method& m) { return m.name == name; }) -
      ms.begin());
}

// The headline: each method's means in light at both distances, on the
// photos and on the whole set, and its band, beside the anchor's; the
// default's row says which targets it meets.
void print_headline(const std::vector<Method>& ms, const std::vector<Result>& results,
                    std::size_t photos) {
  const std::size_t all = results[0].rows.size();
  const std::size_t anchor = find_method(ms, kAnchor);
  const std::string def = label(graypak::quantizers()[0], graypak::kLights[0]);
  for (const auto& [what, count] :
       {std::pair<const char*, std::size_t>{"the photos", photos}, {"the whole set", all}}) {
    std::printf(
        "\n### Mean over %s (%zu pictures), and the worst band on the ramp\n\n"
        "| Method | Payload bytes | PSNR dB, 0.8 | SSIM, 0.8 | PSNR dB, 1.2 | SSIM, 1.2 | Band |\n"
        "|---|---:|---:|---:|---:|---:|---:|\n",
        what, count);
    for (std::size_t k = 0; k < ms.size(); ++k) {
      double bytes = 0;
      for (std::size_t i = 0; i < count; ++i) {
        bytes += static_cast<double>(results[k].rows[i].bytes);
      }
      std::printf("| %s | %.0f | %.2f | %.4f | %.2f | %.4f | %.2f |\n", ms[k].name.c_str(),
                  bytes / static_cast<double>(count),
                  mean_of(results[k].rows, count, 0, &graypak::Quality::psnr),
                  mean_of(results[k].rows, count, 0, &graypak::Quality::ssim),
                  mean_of(results[k].rows, count, 1, &graypak::Quality::psnr),
                  mean_of(results[k].rows, count, 1, &graypak::Quality::ssim), results[k].band);
    }
    // The targets: the default at least 1 dB above the anchor at both
    // distances, with a higher SSIM at both, and a band no wider.
    const std::size_t d = find_method(ms, def);
    std::printf("\nTargets for %s, %s against %s:", def.c_str(), what, kAnchor);
    for (std::size_t v = 0; v < 2; ++v) {
      const double p = mean_of(results[d].rows, count, v, &graypak::Quality::psnr);
      const double s = mean_of(results[d].rows, count, v, &graypak::Quality::ssim);
      const double pa = mean_of(results[anchor].rows, count, v, &graypak::Quality::psnr);
      const double sa = mean_of(results[anchor].rows, count, v, &graypak::Quality::ssim);
      std::printf(" %s: PSNR %.2f >= %.2f %s, SSIM %.4f > %.4f %s;", kViewNames[v], p, pa + 1,
                  p >= pa + 1 ? "met" : "NOT met", s, sa, s > sa ? "met" : "NOT met");
    }
    std::printf(" band %.2f <= %.2f %s.\n", results[d].band, results[anchor].band,
                results[d].band <= results[anchor].band ? "met" : "NOT met");
  }
}

void print_other_views(const std::vector<Method>& ms, const std::vector<Result>& results) {
  std::printf("\n### Mean PSNR dB / SSIM over the whole set under other eye models\n\n| Method |");
  for (std::size_t v = 2; v < kViews.size(); ++v) {
    std::printf(" %s |", kViewNames[v]);
  }
  std::printf("\n|---|---:|---:|\n");
  for (std::size_t k = 0; k < ms.size(); ++k) {
    std::printf("| %s |", ms[k].name.c_str());
    const std::size_t all = results[k].rows.size();
    for (std::size_t v = 2; v < kViews.size(); ++v) {
      std::printf(" %.2f / %.4f |", mean_of(results[k].rows, all, v, &graypak::Quality::psnr),
                  mean_of(results[k].rows, all, v, &graypak::Quality::ssim));
    }
    std::printf("\n");
  }
}

void print_tone_ssim(const std::vector<Method>& ms, const std::vector<Result>& results) {
  std::printf(
      "\n### SSIM (sigma 0.8) by tone of the source as seen, over the whole set\n\n| Method |");
  for (const char* t : kToneNames) {
    std::printf(" %s |", t);
  }
  std::printf("\n|---|---:|---:|---:|---:|\n");
  for (std::size_t k = 0; k < ms.size(); ++k) {
    std::printf("| %s |", ms[k].name.c_str());
    for (std::size_t t = 0; t < kToneNames.size(); ++t) {
      double sum = 0;
      double pixels = 0;
      for (const Row& r : results[k].rows) {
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
// in the other two. The time of each is a ratio to graypak's -diffuse, and
// the default's to floyd's.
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
  std::vector<double> times;
  for (const auto& [label, q] : qs) {
    const double t = pipeline_time(gray, q, reps);
    times.push_back(t);
    std::printf("| %s | %.3f | %.2f |\n", label.c_str(), t * 1e3, t / base);
  }
  // The default is the table's first row; floyd is found by name.
  const auto floyd = static_cast<std::size_t>(
      std::find_if(qs.begin(), qs.end(), [](const auto& q) { return q.first == "floyd"; }) -
      qs.begin());
  std::printf("\nThe default, %s, takes %.2f times floyd's time (%.3f ms against %.3f ms).\n",
              qs[0].first.c_str(), times[0] / times[floyd], times[0] * 1e3, times[floyd] * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--ramp") {
    Bytes ramp(kPixels);
    graypak::ramp(ramp, kWidth, kHeight);
    std::ofstream(argv[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(ramp.data()), static_cast<std::streamsize>(kPixels));
    return 0;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: quality_bench DIR PHOTOS NAME... | quality_bench --ramp FILE\n");
    return 2;
  }
  const std::string dir = argv[1];
  const auto photos = static_cast<std::size_t>(std::atoi(argv[2]));
  const std::vector<std::string> names(argv + 3, argv + argc);
  if (photos < 1 || photos > names.size()) {
    std::fprintf(stderr, "quality_bench: PHOTOS must be 1 to the number of pictures\n");
    return 2;
  }
  std::vector<std::vector<int32_t>> scratch;
  const std::vector<Method> ms = methods(scratch);
  std::vector<Result> results(ms.size());
  for (const std::string& name : names) {
    if (!measure(dir, name, ms, results)) {
      return 1;
    }
  }
  if (!measure_ramp(dir, ms, results)) {
    return 1;
  }
  print_headline(ms, results, photos);
  print_other_views(ms, results);
  print_tone_ssim(ms, results);
  const char* reps = std::getenv("REPS");
  print_speed(dir, names.front(), reps != nullptr ? std::atoi(reps) : 30);
  return 0;
}
