// What the web page calls, as plain C functions over buffers in the
// WebAssembly memory. Each one forwards to the core: the page decodes and
// lays out the picture, and every step after that (tone, the quantizer
// table, pack, encode, the C export, the decoder) is the same code luimake
// runs. A call leaves its result in `last` for the page to copy out before
// the next call; the page runs one call at a time, in its worker.
#include "web/binding.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/c_export.h"
#include "core/codec/decode.h"
#include "core/make.h"
#include "core/pixels/panel.h"
#include "core/quality/quality.h"
#include "core/quantize/table.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define GP_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define GP_EXPORT extern "C"
#endif

namespace {

using namespace graypak;

// The result of the last call.
struct Result {
  std::vector<uint8_t> bytes;   // a .lui file
  std::vector<uint8_t> levels;  // a level plane
  std::vector<uint8_t> gray;    // the gray plane the levels were made from
  std::string text;             // a message or a C header
  int width = 0;
  int height = 0;
  int method = 0;
  int background = 0;
  double psnr = 0;
  double ssim = 0;
};
Result last;

// The quantizer table's texts, NUL-terminated for the page.
const std::string& quantizer_text(int i, bool good_for) {
  static const auto texts = [] {
    std::vector<std::string> t;
    for (const Quantizer& q : quantizers()) {
      t.emplace_back(q.name);
      t.emplace_back(q.good_for);
    }
    return t;
  }();
  return texts[2 * static_cast<std::size_t>(i) + (good_for ? 1 : 0)];
}

// The lights' texts, likewise.
const std::string& light_text(int i, bool good_for) {
  static const auto texts = [] {
    std::vector<std::string> t;
    for (const Named<Light>& l : kLights) {
      t.emplace_back(l.name);
      t.emplace_back(l.good_for);
    }
    return t;
  }();
  return texts[2 * static_cast<std::size_t>(i) + (good_for ? 1 : 0)];
}

}  // namespace

GP_EXPORT int gp_quantizer_count() { return static_cast<int>(quantizers().size()); }

GP_EXPORT const char* gp_quantizer_name(int i) { return quantizer_text(i, false).c_str(); }

GP_EXPORT const char* gp_quantizer_good_for(int i) { return quantizer_text(i, true).c_str(); }

GP_EXPORT int gp_light_count() { return static_cast<int>(kLights.size()); }

GP_EXPORT const char* gp_light_name(int i) { return light_text(i, false).c_str(); }

GP_EXPORT const char* gp_light_good_for(int i) { return light_text(i, true).c_str(); }

GP_EXPORT const char* gp_size_message(int width, int height) {
  last.text = unstorable_size_message(width, height);
  return last.text.c_str();
}

GP_EXPORT void gp_default_panel_size(int width, int height) {
  last = {};
  const PanelSize p = default_panel_size(width, height);
  last.width = p.width;
  last.height = p.height;
}

GP_EXPORT const char* gp_method_name(int method) {
  return method_name(static_cast<Method>(method));
}

GP_EXPORT uint8_t* gp_alloc(std::size_t size) { return new uint8_t[size]; }

GP_EXPORT void gp_free(uint8_t* p) { delete[] p; }

GP_EXPORT int gp_make(const uint8_t* rgba, int width, int height, int quantizer, int light,
                      int method, uint32_t background, int gray_average, int normalize,
                      double gamma, double contrast, double brightness, int invert) {
  last = {};
  if (!storable_size(width, height) || quantizer < 0 || quantizer >= gp_quantizer_count() ||
      light < 0 || light >= gp_light_count()) {
    last.text = "not a panel size, quantizer or light the page offers";
    return 0;
  }
  MakeSettings o;
  o.halftone.light = kLights[static_cast<std::size_t>(light)].value;
  o.tone.background = {static_cast<uint8_t>(background >> 16),
                       static_cast<uint8_t>(background >> 8), static_cast<uint8_t>(background)};
  o.tone.gray = gray_average != 0 ? GrayMode::average : GrayMode::luma;
  o.tone.normalize = normalize != 0;
  o.tone.gamma = gamma;
  o.tone.contrast = contrast;
  o.tone.brightness = brightness;
  o.tone.invert = invert != 0;
  o.quantizer = &quantizers()[static_cast<std::size_t>(quantizer)];
  if (method >= 0 && method <= 3) {
    o.method = static_cast<Method>(method);
  }
  const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  Made made;
  if (!make_lui({rgba, 4 * pixels}, width, height, o, made, last.text)) {
    return 0;
  }
  last.bytes = std::move(made.lui);
  last.levels = std::move(made.levels);
  last.gray = std::move(made.gray);
  last.width = width;
  last.height = height;
  last.method = static_cast<uint8_t>(made.method);
  last.background = made.background;
  return 1;
}

GP_EXPORT void gp_quality() {
  const Quality q = quality(last.gray, last.levels, last.width, last.height);
  last.psnr = q.psnr;
  last.ssim = q.ssim;
}

GP_EXPORT int gp_decode(const uint8_t* file, std::size_t size) {
  last = {};
  LuiDecode d = decode_lui({file, size});
  if (d.error != LuiError::none) {
    last.text = lui_error_message(d);
    return 0;
  }
  last.levels = std::move(d.image.levels);
  last.bytes.assign(file, file + size);
  last.width = d.image.width;
  last.height = d.image.height;
  last.method = static_cast<int>(d.image.method);
  last.background = d.image.background;
  return 1;
}

GP_EXPORT const char* gp_c_header(const uint8_t* file, std::size_t size, const char* file_name) {
  last.text = c_header({file, size}, file_name, c_array_name(file_name));
  return last.text.c_str();
}

GP_EXPORT const uint8_t* gp_result_bytes() { return last.bytes.data(); }
GP_EXPORT std::size_t gp_result_bytes_size() { return last.bytes.size(); }
GP_EXPORT const uint8_t* gp_result_levels() { return last.levels.data(); }
GP_EXPORT std::size_t gp_result_levels_size() { return last.levels.size(); }
GP_EXPORT const char* gp_result_text() { return last.text.c_str(); }
GP_EXPORT int gp_result_width() { return last.width; }
GP_EXPORT int gp_result_height() { return last.height; }
GP_EXPORT int gp_result_method() { return last.method; }
GP_EXPORT int gp_result_background() { return last.background; }
GP_EXPORT double gp_result_psnr() { return last.psnr; }
GP_EXPORT double gp_result_ssim() { return last.ssim; }
