// Benchmarks of graypak's kernels and of its whole in-memory pipeline, each
// shown as a ratio to a memcpy of the 230400-byte pixel buffer timed in the
// same run (the x_memcpy column).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/codec/decode.h"
#include "core/codec/encode.h"
#include "core/codec/payload.h"
#include "core/format/lui.h"
#include "core/format/pack.h"
#include "core/pixels/gray.h"
#include "core/pixels/place.h"
#include "core/pixels/resample.h"
#include "core/pixels/tone.h"
#include "core/quantize/classic.h"
#include "graypak/run.h"

#ifdef GRAYPAK_BENCH_VIPS
#include <vips/vips.h>
#endif

namespace {

using graypak::DitherMode;
using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;

// The pixel buffer of examples/photo.bmp (bottom row first, BGR, no padding).
const Bytes& photo_pixels() {
  static const Bytes pixels = [] {
    Bytes file(54 + 3 * kPixels);
    std::FILE* f = std::fopen(GRAYPAK_PHOTO, "rb");
    if (f == nullptr || std::fread(file.data(), 1, file.size(), f) != file.size()) {
      std::fprintf(stderr, "cannot read %s\n", GRAYPAK_PHOTO);
      std::exit(1);
    }
    std::fclose(f);
    return Bytes(file.begin() + 54, file.end());
  }();
  return pixels;
}

// One colour everywhere: white, so every quantizer gives one level and the
// encoders see a single long run.
const Bytes& flat_pixels() {
  static const Bytes pixels(3 * kPixels, 255);
  return pixels;
}

const Bytes& pixels_of(int picture) { return picture == 0 ? photo_pixels() : flat_pixels(); }
const char* picture_name(int picture) { return picture == 0 ? "photo" : "flat"; }

// A photo-like pixel buffer of any size whose detail per pixel is the same at
// every size, so that only the pixel count changes along the sweep: the
// photo's pixels tiled, each tile a 40x30 patch from the middle of the photo.
Bytes tiled_photo(int width, int height) {
  constexpr std::size_t kTileW = 40;
  constexpr std::size_t kTileH = 30;
  constexpr std::size_t kLeft = 140;
  constexpr std::size_t kBottom = 105;
  const Bytes& all = photo_pixels();
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  Bytes out(3 * w * h);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t from = 3 * ((kBottom + y % kTileH) * kWidth + kLeft + x % kTileW);
      std::memcpy(&out[3 * (y * w + x)], &all[from], 3);
    }
  }
  return out;
}

Bytes gray_plane(const Bytes& pixels) {
  Bytes plane(pixels.size() / 3);
  graypak::gray(pixels, plane, kWidth, kHeight);
  return plane;
}

// The packed 320x240 image of a picture with the default (ordered) quantizer.
Bytes packed_image(int picture) {
  Bytes plane = gray_plane(pixels_of(picture));
  graypak::dither(plane, kWidth, kHeight);
  Bytes packed(kPixels / 4);
  graypak::frameconv(plane, packed, kWidth, kHeight);
  return packed;
}

// What a run does between reading the pixels and writing the file, with the
// same calls: gray, quantize, pack, then encode_payload (the three sizes and
// the chosen encoder). Returns the payload length.
std::size_t pipeline(DitherMode mode, std::span<const uint8_t> pixels, std::span<uint8_t> plane,
                     std::span<uint8_t> packed, std::span<uint8_t> out, int width, int height) {
  graypak::gray(pixels, plane, width, height);
  graypak::quantize(mode, plane, width, height);
  graypak::frameconv(plane, packed, width, height);
  return graypak::encode_payload(packed, out).length;
}

// ---------------------------------------------------------------------------

void BM_memcpy(benchmark::State& state) {
  const Bytes& src = photo_pixels();
  Bytes dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}

void BM_gray(benchmark::State& state) {
  const Bytes& pixels = pixels_of(static_cast<int>(state.range(0)));
  Bytes plane(kPixels);
  for (auto _ : state) {
    graypak::gray(pixels, plane, kWidth, kHeight);
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(picture_name(static_cast<int>(state.range(0))));
}

// The quantizers work in place, so each iteration first copies the gray
// plane back: the figures include that copy, a third of the memcpy's bytes.
template <DitherMode kMode>
void BM_quantize(benchmark::State& state) {
  const Bytes source = gray_plane(pixels_of(static_cast<int>(state.range(0))));
  Bytes plane(source.size());
  for (auto _ : state) {
    std::memcpy(plane.data(), source.data(), source.size());
    graypak::quantize(kMode, plane, kWidth, kHeight);
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(picture_name(static_cast<int>(state.range(0))));
}

void BM_frameconv(benchmark::State& state) {
  Bytes plane = gray_plane(pixels_of(static_cast<int>(state.range(0))));
  graypak::diffuse(plane, kWidth, kHeight);
  Bytes packed(kPixels / 4);
  for (auto _ : state) {
    graypak::frameconv(plane, packed, kWidth, kHeight);
    benchmark::DoNotOptimize(packed.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(picture_name(static_cast<int>(state.range(0))));
}

void BM_popular(benchmark::State& state) {
  const Bytes packed = packed_image(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(graypak::popular(packed));
  }
  state.SetLabel(picture_name(static_cast<int>(state.range(0))));
}

template <std::size_t (*kSize)(std::span<const uint8_t>, int, int)>
void BM_size(benchmark::State& state) {
  const Bytes packed = packed_image(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(kSize(packed, kWidth, kHeight));
  }
  state.SetLabel(picture_name(static_cast<int>(state.range(0))));
}

template <std::size_t (*kEncode)(std::span<const uint8_t>, std::span<uint8_t>, int, int)>
void BM_encode(benchmark::State& state) {
  const Bytes packed = packed_image(static_cast<int>(state.range(0)));
  Bytes out(2 * packed.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(kEncode(packed, out, kWidth, kHeight));
    benchmark::ClobberMemory();
  }
  state.SetLabel(picture_name(static_cast<int>(state.range(0))));
}

template <DitherMode kMode>
void BM_pipeline(benchmark::State& state) {
  const Bytes& pixels = pixels_of(static_cast<int>(state.range(0)));
  Bytes plane(kPixels);
  Bytes packed(kPixels / 4);
  Bytes out(pixels.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(pipeline(kMode, pixels, plane, packed, out, kWidth, kHeight));
    benchmark::ClobberMemory();
  }
  state.SetLabel(picture_name(static_cast<int>(state.range(0))));
}

// The ordered pipeline on pictures of the same detail from 4x1 to 320x240:
// past the fixed cost of a call, the time per pixel should stay flat.
void BM_sweep(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const Bytes pixels = tiled_photo(w, h);
  const std::size_t n = pixels.size() / 3;
  Bytes plane(n);
  Bytes packed(n / 4);
  Bytes out(pixels.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(pipeline(DitherMode::ordered, pixels, plane, packed, out, w, h));
    benchmark::ClobberMemory();
  }
  state.counters["per_pixel"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// A width x height RGBA picture of the photo's pixels tiled (tiled_photo),
// top row first.
Bytes tiled_rgba(int width, int height) {
  const Bytes bgr = tiled_photo(width, height);
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  Bytes rgba(4 * w * h);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const uint8_t* s = &bgr[3 * ((h - 1 - y) * w + x)];
      uint8_t* d = &rgba[4 * (y * w + x)];
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = 255;
    }
  }
  return rgba;
}

// The core's resampler: a photo of w x h, its rows pushed one by one, to
// 320 x 240 in linear light (Lanczos3), as luimake streams a decoded picture.
void BM_resample(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const Bytes rgba = tiled_rgba(w, h);
  const graypak::Layout l = graypak::place(w, h, 1, graypak::Placement{kWidth, kHeight});
  const std::size_t stride = 4 * static_cast<std::size_t>(w);
  for (auto _ : state) {
    graypak::Resampler resampler(w, h, l, graypak::Resize::lanczos3);
    for (std::size_t y = 0; y < static_cast<std::size_t>(h); ++y) {
      resampler.push(std::span(rgba).subspan(y * stride, stride));
    }
    const graypak::Picture out = resampler.finish();
    benchmark::DoNotOptimize(out.rgba.data());
  }
}

#ifdef GRAYPAK_BENCH_VIPS
// The same resize by libvips on one thread, as luimake had it do for an
// opaque picture: 16-bit linear light by the core's tables, Lanczos3
// (vips_resize, which shrinks by whole blocks first where the factor is
// large), back to 8 bits. The picture is RGB, as a decoder hands libvips.
void BM_resample_vips(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const Bytes rgba = tiled_rgba(w, h);
  Bytes rgb(rgba.size() / 4 * 3);
  for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
    std::memcpy(&rgb[3 * i], &rgba[4 * i], 3);
  }
  std::vector<uint16_t> up(256);
  for (std::size_t v = 0; v < up.size(); ++v) {
    up[v] = graypak::srgb_to_linear(static_cast<uint8_t>(v));
  }
  Bytes down(65536);
  for (std::size_t v = 0; v < down.size(); ++v) {
    down[v] = graypak::linear_to_srgb(static_cast<uint16_t>(v));
  }
  VipsImage* to_linear =
      vips_image_new_from_memory_copy(up.data(), 2 * up.size(), 256, 1, 1, VIPS_FORMAT_USHORT);
  VipsImage* to_srgb =
      vips_image_new_from_memory_copy(down.data(), down.size(), 65536, 1, 1, VIPS_FORMAT_UCHAR);
  const double hscale = static_cast<double>(kWidth) / w;
  const double vscale = static_cast<double>(kHeight) / h;
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(rgb.data(), rgb.size(), w, h, 3, VIPS_FORMAT_UCHAR);
    VipsImage* a = nullptr;
    VipsImage* b = nullptr;
    VipsImage* c = nullptr;
    std::size_t size = 0;
    void* out = nullptr;
    if (vips_maplut(in, &a, to_linear, nullptr) == 0 &&
        vips_resize(a, &b, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) ==
            0 &&
        vips_maplut(b, &c, to_srgb, nullptr) == 0) {
      out = vips_image_write_to_memory(c, &size);
    }
    if (out == nullptr) {
      state.SkipWithError(vips_error_buffer());
    }
    benchmark::DoNotOptimize(out);
    g_free(out);
    for (VipsImage* image : {c, b, a, in}) {
      if (image != nullptr) {
        g_object_unref(image);
      }
    }
  }
  g_object_unref(to_srgb);
  g_object_unref(to_linear);
}
#endif

// With repetitions, also the fastest of them: on a machine shared with other
// work it is the steadiest figure.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void pictures(benchmark::internal::Benchmark* b) {
  b->ArgName("picture")->Arg(0)->Arg(1)->ComputeStatistics("min", fastest);
}

BENCHMARK(BM_memcpy)->ComputeStatistics("min", fastest);
BENCHMARK(BM_gray)->Apply(pictures);
BENCHMARK(BM_quantize<DitherMode::none>)->Name("BM_twobit")->Apply(pictures);
BENCHMARK(BM_quantize<DitherMode::ordered>)->Name("BM_dither")->Apply(pictures);
BENCHMARK(BM_quantize<DitherMode::diffuse>)->Name("BM_diffuse")->Apply(pictures);
BENCHMARK(BM_frameconv)->Apply(pictures);
BENCHMARK(BM_popular)->Apply(pictures);
BENCHMARK(BM_size<graypak::enc_lu1_size>)->Name("BM_enc_lu1_size")->Apply(pictures);
BENCHMARK(BM_size<graypak::enc_delta1_size>)->Name("BM_enc_delta1_size")->Apply(pictures);
BENCHMARK(BM_size<graypak::encode_delta2_size>)->Name("BM_encode_delta2_size")->Apply(pictures);
BENCHMARK(BM_encode<graypak::enc_lu1>)->Name("BM_enc_lu1")->Apply(pictures);
BENCHMARK(BM_encode<graypak::enc_delta1>)->Name("BM_enc_delta1")->Apply(pictures);
BENCHMARK(BM_encode<graypak::encode_delta2>)->Name("BM_encode_delta2")->Apply(pictures);
BENCHMARK(BM_pipeline<DitherMode::none>)->Name("BM_pipeline_nodither")->Apply(pictures);
BENCHMARK(BM_pipeline<DitherMode::ordered>)->Name("BM_pipeline_ordered")->Apply(pictures);
BENCHMARK(BM_pipeline<DitherMode::diffuse>)->Name("BM_pipeline_diffuse")->Apply(pictures);
BENCHMARK(BM_sweep)
    ->ComputeStatistics("min", fastest)
    ->ArgNames({"w", "h"})
    ->Args({4, 1})
    ->Args({16, 4})
    ->Args({40, 30})
    ->Args({80, 60})
    ->Args({160, 120})
    ->Args({320, 240});

// Both resizes timed by the CPU time of the whole process, so that
// libvips's worker thread counts.
void resample_sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h"})
      ->Args({640, 480})
      ->Args({3000, 2000})
      ->MeasureProcessCPUTime()
      ->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("min", fastest);
}
BENCHMARK(BM_resample)->Apply(resample_sizes);
#ifdef GRAYPAK_BENCH_VIPS
BENCHMARK(BM_resample_vips)->Apply(resample_sizes);
#endif

// Adds the x_memcpy counter, each benchmark's time over the memcpy's (the
// same statistic of it, mean, median or min, when repetitions are
// aggregated). The time is CPU time, which other work on the machine
// stretches less than wall time. BM_memcpy runs first, so its time is known by
// the time the others are reported.
template <class Base>
class RatioReporter : public Base {
 public:
  void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& runs) override {
    std::vector<benchmark::BenchmarkReporter::Run> out = runs;
    for (auto& run : out) {
      if (run.aggregate_name != "" && run.aggregate_name != "mean" &&
          run.aggregate_name != "median" && run.aggregate_name != "min") {
        continue;
      }
      const double seconds =
          run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      if (run.run_name.function_name == "BM_memcpy") {
        memcpy_seconds_[run.aggregate_name] = seconds;
      }
      if (const auto it = memcpy_seconds_.find(run.aggregate_name); it != memcpy_seconds_.end()) {
        run.counters["x_memcpy"] = benchmark::Counter(seconds / it->second);
      }
    }
    Base::ReportRuns(out);
  }

 private:
  std::map<std::string, double> memcpy_seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  // The file reporter is only allowed together with --benchmark_out.
  bool to_file = false;
  for (int i = 1; i < argc; ++i) {
    to_file = to_file || std::strncmp(argv[i], "--benchmark_out=", 16) == 0;
  }
  benchmark::Initialize(&argc, argv);
#ifdef GRAYPAK_BENCH_VIPS
  if (vips_init(argv[0]) != 0) {
    return 1;
  }
  vips_concurrency_set(1);
  vips_cache_set_max(0);
#endif
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RatioReporter<benchmark::ConsoleReporter> console;
  RatioReporter<benchmark::JSONReporter> json;
  benchmark::RunSpecifiedBenchmarks(&console, to_file ? &json : nullptr);
  benchmark::Shutdown();
  return 0;
}
