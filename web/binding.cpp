// What the web page calls, as plain C functions over structs and buffers in
// the WebAssembly memory (binding.h draws their layout). Each one forwards to
// the core: the browser decodes the picture and resizes it by the core's
// layout, and every step after that (tone, the quantizer table, pack,
// encode, the C export, the decoder) is the same code luimake runs. Every
// call that returns more than a number returns its own result, which owns
// what it points to until gp_result_free.
#include "web/binding.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bands.h"
#include "core/c_export.h"
#include "core/codec/decode.h"
#include "core/format/lui.h"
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
              offsetof(GpRequest, rgba_size) == 60 && offsetof(GpRequest, rgba) == 64 &&
              sizeof(GpRequest) == 72);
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
  std::vector<uint8_t> gray;  // the plane the levels were made from, for gp_quality
  std::string message;        // a reason or a C header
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

// The request's settings, or false when it asks for something the page does
// not offer.
bool settings_of(const GpRequest& q, MakeSettings& s) {
  const std::size_t pixels = static_cast<std::size_t>(q.width) * static_cast<std::size_t>(q.height);
  if (band_heights(q.width, q.height).empty() || q.rgba == nullptr || q.rgba_size != 4 * pixels ||
      !in_table(GP_QUANTIZERS, q.quantizer) || !in_table(GP_LIGHTS, q.light) ||
      !in_table(GP_GRAY_MODES, q.gray) || q.method < -1 || q.method > 3) {
    return false;
  }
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
  r->message = panel_size_message(width, height);
  return finish(r, r->message.empty());
}

GP_EXPORT GpResult* gp_make(const GpRequest* request) {
  Owned* r = new_result();
  MakeSettings settings;
  if (request == nullptr || !settings_of(*request, settings)) {
    r->message = "not a panel size, quantizer, light or gray mode the page offers";
    return finish(r, false);
  }
  const GpRequest& q = *request;
  MadeBands made;
  if (!make_lui_bands({q.rgba, q.rgba_size}, q.width, q.height, settings, made, r->message)) {
    return finish(r, false);
  }
  r->method = static_cast<int32_t>(made.bands[0].method);
  for (Band& b : made.bands) {
    r->lui.insert(r->lui.end(), b.lui.begin(), b.lui.end());
    r->method = static_cast<int32_t>(b.method) == r->method ? r->method : -1;
  }
  // One file: its own background; the bands' are in their headers.
  r->background = made.bands.size() == 1 ? made.bands[0].background : 0;
  r->level_plane = std::move(made.levels);
  r->gray = std::move(made.gray);
  r->width = q.width;
  r->height = q.height;
  return finish(r, true);
}

GP_EXPORT GpResult* gp_band_table(int32_t width, int32_t height, const char* stem) {
  Owned* r = new_result();
  r->message = band_table_text(band_table(width, height, stem == nullptr ? "" : stem));
  return finish(r, true);
}

GP_EXPORT GpResult* gp_bands(const uint8_t* table, uint32_t table_size, int32_t count,
                             const char* const* names, const uint8_t* const* files,
                             const uint32_t* sizes) {
  Owned* r = new_result();
  std::vector<std::string> given;
  given.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) {
    given.emplace_back(names[i]);
  }
  const auto file_of = [&](std::size_t i) { return BandFile{{files[i], sizes[i]}, ""}; };
  BandTable t;
  std::vector<BandFile> bands;
  if (table == nullptr) {
    for (std::size_t i = 0; i < given.size(); ++i) {
      bands.push_back(file_of(i));
    }
    t = implied_band_table(given, bands);
  } else {
    if (!read_band_table({reinterpret_cast<const char*>(table), table_size}, t, r->message)) {
      return finish(r, false);
    }
    for (const BandEntry& b : t.bands) {
      const auto at = std::find(given.begin(), given.end(), b.file);
      bands.push_back(at == given.end() ? BandFile{{}, "not among the files opened"}
                                        : file_of(static_cast<std::size_t>(at - given.begin())));
    }
  }
  JoinedBands joined;
  if (!join_bands(t, bands, joined, r->message)) {
    return finish(r, false);
  }
  for (const BandFile& b : bands) {
    r->lui.insert(r->lui.end(), b.bytes.begin(), b.bytes.end());
  }
  r->level_plane = std::move(joined.levels);
  r->width = joined.width;
  r->height = joined.height;
  return finish(r, true);
}

GP_EXPORT void gp_quality(GpResult* made) {
  if (made == nullptr || made->ok == 0) {
    return;
  }
  auto* r = static_cast<Owned*>(made);
  const Quality q = quality(r->gray, r->level_plane, r->width, r->height);
  r->psnr = q.psnr;
  r->ssim = q.ssim;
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
