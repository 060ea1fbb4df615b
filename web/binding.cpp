// What the web page calls, as plain C functions over structs and buffers in
// the WebAssembly memory (binding.h draws their layout). Each one forwards to
// the core: the browser decodes the picture and resizes it by the core's
// layout, and every step after that (tone, the quantizer table, pack,
// encode, the C export, the decoder) is the same code luimake runs. Every
// call that returns more than a number returns its own result, which owns
// what it points to until gp_result_free.
#include "web/binding.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/c_export.h"
#include "core/codec/decode.h"
#include "core/format/lui.h"
#include "core/grays.h"
#include "core/make.h"
#include "core/pixels/panel.h"
#include "core/pixels/place.h"
#include "core/pixels/resample.h"
#include "core/pixels/tone.h"
#include "core/quality/quality.h"
#include "core/quantize/halftone.h"
#include "core/quantize/table.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define GP_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define GP_EXPORT extern "C"
#endif

// The offsets binding.h promises the worker.
static_assert(sizeof(GpPointer) == 8);
static_assert(offsetof(GpRequest, width) == 0 && offsetof(GpRequest, height) == 4 &&
              offsetof(GpRequest, quantizer) == 8 && offsetof(GpRequest, light) == 12 &&
              offsetof(GpRequest, method) == 16 && offsetof(GpRequest, background) == 20 &&
              offsetof(GpRequest, gray) == 24 && offsetof(GpRequest, normalize) == 28 &&
              offsetof(GpRequest, gamma) == 32 && offsetof(GpRequest, contrast) == 40 &&
              offsetof(GpRequest, brightness) == 48 && offsetof(GpRequest, invert) == 56 &&
              offsetof(GpRequest, rgba_size) == 60 && offsetof(GpRequest, grays) == 64 &&
              offsetof(GpRequest, rgba) == 72 && sizeof(GpRequest) == 80);
static_assert(offsetof(GpResult, ok) == 0 && offsetof(GpResult, width) == 4 &&
              offsetof(GpResult, height) == 8 && offsetof(GpResult, method) == 12 &&
              offsetof(GpResult, background) == 16 && offsetof(GpResult, bytes_size) == 20 &&
              offsetof(GpResult, levels_size) == 24 && offsetof(GpResult, text_size) == 28 &&
              offsetof(GpResult, psnr) == 32 && offsetof(GpResult, ssim) == 40 &&
              offsetof(GpResult, bytes) == 48 && offsetof(GpResult, levels) == 56 &&
              offsetof(GpResult, text) == 64 && sizeof(GpResult) == 72);
static_assert(offsetof(GpLayout, crop_x) == 0 && offsetof(GpLayout, width) == 16 &&
              offsetof(GpLayout, x) == 24 && offsetof(GpLayout, panel_height) == 36 &&
              sizeof(GpLayout) == 40);

namespace {

using namespace graypak;

// A result and the buffers its pointers point into.
struct Owned : GpResult {
  std::vector<uint8_t> lui;
  std::vector<uint8_t> level_plane;
  std::vector<uint8_t> gray;       // the plane the levels were made from, for gp_quality
  LevelGrays shown = kUsualGrays;  // and what its levels show
  std::string message;             // a reason or a C header
};

// Every field zero until a call fills it.
Owned* new_result() { return new Owned(); }

// Points the result's fields at what it owns, once that is final.
GpResult* finish(Owned* r, bool ok) {
  r->ok = ok ? 1 : 0;
  r->bytes = {r->lui.data()};
  r->bytes_size = static_cast<uint32_t>(r->lui.size());
  r->levels = {r->level_plane.data()};
  r->levels_size = static_cast<uint32_t>(r->level_plane.size());
  r->text = {r->message.c_str()};
  r->text_size = static_cast<uint32_t>(r->message.size());
  return r;
}

// A table's names and good-for texts, NUL-terminated for the page, built
// once; the core's rows hold string_views.
struct Texts {
  std::vector<std::string> names;
  std::vector<std::string> good_for;
};

template <class Rows>
Texts texts_of(const Rows& rows) {
  Texts t;
  for (const auto& row : rows) {
    t.names.emplace_back(row.name);
    t.good_for.emplace_back(row.good_for);
  }
  return t;
}

const Texts* table_texts(int32_t table) {
  static const Texts tables[] = {texts_of(quantizers()), texts_of(kLights),    texts_of(kMethods),
                                 texts_of(kFits),        texts_of(kGrayModes), texts_of(kResizes),
                                 texts_of(kGravities)};
  return table >= 0 && table < static_cast<int32_t>(std::size(tables)) ? &tables[table] : nullptr;
}

bool in_table(int32_t table, int32_t row) { return row >= 0 && row < gp_choice_count(table); }

const char* row_text(int32_t table, int32_t row, bool good_for) {
  if (!in_table(table, row)) {
    return "";
  }
  const Texts& t = *table_texts(table);
  return (good_for ? t.good_for : t.names)[static_cast<std::size_t>(row)].c_str();
}

// The grays 0xG0G1G2G3 of a request, 0 for the usual ones.
LevelGrays grays_of(uint32_t packed) {
  if (packed == 0) {
    return kUsualGrays;
  }
  return {static_cast<uint8_t>(packed >> 24), static_cast<uint8_t>(packed >> 16),
          static_cast<uint8_t>(packed >> 8), static_cast<uint8_t>(packed)};
}

// The request's settings, or false when it asks for something the page does
// not offer.
bool settings_of(const GpRequest& q, MakeSettings& s) {
  const std::size_t pixels = static_cast<std::size_t>(q.width) * static_cast<std::size_t>(q.height);
  if (!storable_size(q.width, q.height) || q.rgba == nullptr || q.rgba_size != 4 * pixels ||
      !in_table(GP_QUANTIZERS, q.quantizer) || !in_table(GP_LIGHTS, q.light) ||
      !in_table(GP_GRAY_MODES, q.gray) || q.method < -1 || q.method > 3 ||
      !falling(grays_of(q.grays))) {
    return false;
  }
  s.halftone.grays = grays_of(q.grays);
  const auto row = [](int32_t i) { return static_cast<std::size_t>(i); };
  s.halftone.light = kLights[row(q.light)].value;
  s.tone.background = {static_cast<uint8_t>(q.background >> 16),
                       static_cast<uint8_t>(q.background >> 8), static_cast<uint8_t>(q.background)};
  s.tone.gray = kGrayModes[row(q.gray)].value;
  s.tone.normalize = q.normalize != 0;
  s.tone.gamma = q.gamma;
  s.tone.contrast = q.contrast;
  s.tone.brightness = q.brightness;
  s.tone.invert = q.invert != 0;
  s.quantizer = &quantizers()[row(q.quantizer)];
  if (q.method >= 0) {
    s.method = static_cast<Method>(q.method);
  }
  return true;
}

}  // namespace

GP_EXPORT uint32_t gp_request_size() { return sizeof(GpRequest); }

GP_EXPORT uint32_t gp_result_size() { return sizeof(GpResult); }

GP_EXPORT int32_t gp_choice_count(int32_t table) {
  const Texts* t = table_texts(table);
  return t != nullptr ? static_cast<int32_t>(t->names.size()) : 0;
}

GP_EXPORT const char* gp_choice_name(int32_t table, int32_t row) {
  return row_text(table, row, false);
}

GP_EXPORT const char* gp_choice_good_for(int32_t table, int32_t row) {
  return row_text(table, row, true);
}

GP_EXPORT const char* gp_method_name(int32_t method) {
  return method_name(static_cast<Method>(method));
}

GP_EXPORT uint8_t* gp_alloc(std::size_t size) { return new uint8_t[size]; }

GP_EXPORT void gp_free(uint8_t* p) { delete[] p; }

GP_EXPORT int32_t gp_place(int32_t picture_width, int32_t picture_height, int32_t panel_width,
                           int32_t panel_height, int32_t fit, int32_t rotate, GpLayout* out) {
  if (picture_width < 1 || picture_height < 1 || panel_width < 0 || panel_height < 0 ||
      !in_table(GP_FITS, fit) || rotate % 90 != 0 || rotate < 0 || rotate > 270 || out == nullptr) {
    return 0;
  }
  const Placement p{panel_width, panel_height, kFits[static_cast<std::size_t>(fit)].value, rotate};
  const Layout l = place(picture_width, picture_height, 1, p);
  *out = {l.crop_x, l.crop_y, l.crop_width, l.crop_height, l.width,
          l.height, l.x,      l.y,          l.panel_width, l.panel_height};
  return 1;
}

GP_EXPORT GpResult* gp_lay(const uint8_t* rgba, int32_t picture_width, int32_t picture_height,
                           int32_t panel_width, int32_t panel_height, int32_t fit, int32_t rotate,
                           int32_t resize, int32_t gravity, int32_t enlarge) {
  Owned* r = new_result();
  if (rgba == nullptr || picture_width < 1 || picture_height < 1 || panel_width < 0 ||
      panel_height < 0 || !in_table(GP_FITS, fit) || !in_table(GP_RESIZES, resize) ||
      !in_table(GP_GRAVITIES, gravity) || rotate % 90 != 0 || rotate < 0 || rotate > 270) {
    r->message = "not a picture or a placement the page offers";
    return finish(r, false);
  }
  const auto row = [](int32_t i) { return static_cast<std::size_t>(i); };
  Placement p{panel_width, panel_height, kFits[row(fit)].value, rotate};
  p.resize = kResizes[row(resize)].value;
  p.gravity = kGravities[row(gravity)].value;
  p.enlarge = enlarge != 0;
  const std::span<const uint8_t> pixels(
      rgba, 4 * static_cast<std::size_t>(picture_width) * static_cast<std::size_t>(picture_height));
  Picture laid = picture_on_panel(pixels, picture_width, picture_height, 1, p);
  r->width = laid.width;
  r->height = laid.height;
  r->lui = std::move(laid.rgba);
  return finish(r, true);
}

GP_EXPORT GpResult* gp_size_check(int32_t width, int32_t height) {
  Owned* r = new_result();
  r->message = unstorable_size_message(width, height);
  return finish(r, r->message.empty());
}

GP_EXPORT GpResult* gp_make(const GpRequest* request) {
  Owned* r = new_result();
  MakeSettings settings;
  if (request == nullptr || !settings_of(*request, settings)) {
    r->message = "not a panel size, quantizer, light, gray mode or panel grays the page offers";
    return finish(r, false);
  }
  const GpRequest& q = *request;
  Made made;
  if (!make_lui({q.rgba, q.rgba_size}, q.width, q.height, settings, made, r->message)) {
    return finish(r, false);
  }
  r->lui = std::move(made.lui);
  r->level_plane = std::move(made.levels);
  r->gray = std::move(made.gray);
  r->shown = settings.halftone.grays;
  r->width = q.width;
  r->height = q.height;
  r->method = static_cast<int32_t>(made.method);
  r->background = made.background;
  return finish(r, true);
}

GP_EXPORT void gp_quality(GpResult* made) {
  if (made == nullptr || made->ok == 0) {
    return;
  }
  auto* r = static_cast<Owned*>(made);
  const Quality q = quality(r->gray, r->level_plane, r->width, r->height, {}, r->shown);
  r->psnr = q.psnr;
  r->ssim = q.ssim;
}

GP_EXPORT int32_t gp_gray_of_colour(uint32_t rgb) {
  const std::array<uint8_t, 4> pixel = {static_cast<uint8_t>(rgb >> 16),
                                        static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb),
                                        255};
  std::array<uint8_t, 1> gray{};
  composite_gray(pixel, gray, {}, GrayMode::luma);
  return gray[0];
}

GP_EXPORT GpResult* gp_decode(const uint8_t* file, uint32_t size) {
  Owned* r = new_result();
  LuiDecode d = decode_lui({file, size});
  if (d.error != LuiError::none) {
    r->message = lui_error_message(d);
    return finish(r, false);
  }
  r->level_plane = std::move(d.image.levels);
  r->width = d.image.width;
  r->height = d.image.height;
  r->method = static_cast<int32_t>(d.image.method);
  r->background = d.image.background;
  return finish(r, true);
}

GP_EXPORT GpResult* gp_c_header(const uint8_t* file, uint32_t size, const char* file_name) {
  Owned* r = new_result();
  r->message = c_header({file, size}, file_name, c_array_name(file_name));
  return finish(r, true);
}

GP_EXPORT void gp_result_free(GpResult* result) { delete static_cast<Owned*>(result); }
