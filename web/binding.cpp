// What the web page and the npm package call, as plain C functions over
// structs and buffers in the WebAssembly memory (binding.h draws their
// layout). Each one forwards to the core: the browser (or the package's
// caller) decodes the picture, and every step after that (the layout, the
// resize, tone, the quantizer table, pack, encode, the C export, the decoder)
// is the same code luimake runs. Every
// call that returns more than a number returns its own result, which owns
// what it points to until gp_result_free.
#include "web/binding.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bands.h"
#include "core/c_export.h"
#include "core/codec/decode.h"
#include "core/format/lui.h"
#include "core/grays.h"
#include "core/make.h"
#include "core/panels/panels.h"
#include "core/pixels/panel.h"
#include "core/pixels/place.h"
#include "core/pixels/resample.h"
#include "core/pixels/tone.h"
#include "core/quality/quality.h"
#include "core/quantize/halftone.h"
#include "core/quantize/table.h"
#include "luidec.h"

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
              offsetof(GpResult, text) == 64 && offsetof(GpResult, fault) == 72 &&
              offsetof(GpResult, fault_offset) == 76 && sizeof(GpResult) == 80);
static_assert(offsetof(GpLayout, crop_x) == 0 && offsetof(GpLayout, width) == 16 &&
              offsetof(GpLayout, x) == 24 && offsetof(GpLayout, panel_height) == 36 &&
              sizeof(GpLayout) == 40);
static_assert(offsetof(GpPlacement, fit) == 8 && offsetof(GpPlacement, enlarge) == 24 &&
              offsetof(GpPlacement, turn) == 28 && sizeof(GpPlacement) == 32);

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

// luidec's errors by the names luidec.h gives them, in its order.
constexpr std::array<const char*, LUIDEC_BAD_LAYOUT + 1> kFaultNames = {
    "LUIDEC_OK",
    "LUIDEC_TOO_SHORT",
    "LUIDEC_BAD_MAGIC",
    "LUIDEC_BAD_METHOD",
    "LUIDEC_BAD_RESERVED",
    "LUIDEC_LENGTH_MISMATCH",
    "LUIDEC_ZERO_SIZE",
    "LUIDEC_BAD_PIXEL_COUNT",
    "LUIDEC_BAD_COUNT",
    "LUIDEC_BAD_TOKEN",
    "LUIDEC_BACKGROUND_VALUE",
    "LUIDEC_TRUNCATED_TOKEN",
    "LUIDEC_WRONG_EXPANSION",
    "LUIDEC_ROW_BUFFER",
    "LUIDEC_BAD_LAYOUT",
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
  static const Texts tables[] = {texts_of(quantizers()), texts_of(kLights),      texts_of(kMethods),
                                 texts_of(kFits),        texts_of(kGrayModes),   texts_of(kResizes),
                                 texts_of(kGravities),   texts_of(kPanelLayouts)};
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

// Whether the request's pixels are as many as its size says.
bool pixels_match(const GpRequest& q) {
  return q.width >= 1 && q.height >= 1 && q.rgba != nullptr &&
         q.rgba_size == 4 * static_cast<uint64_t>(q.width) * static_cast<uint64_t>(q.height);
}

// The grays 0xG0G1G2G3 of a request, 0 for the usual ones.
LevelGrays grays_of(uint32_t packed) {
  if (packed == 0) {
    return kUsualGrays;
  }
  return {static_cast<uint8_t>(packed >> 24), static_cast<uint8_t>(packed >> 16),
          static_cast<uint8_t>(packed >> 8), static_cast<uint8_t>(packed)};
}

// The request's settings, or false when it asks for something the core does
// not offer (a row outside its table, a tone option outside its range, grays
// that do not fall from level 0 to level 3).
bool settings_of(const GpRequest& q, MakeSettings& s) {
  const double steps = kToneStepMax;
  if (!in_table(GP_QUANTIZERS, q.quantizer) || !in_table(GP_LIGHTS, q.light) ||
      !in_table(GP_GRAY_MODES, q.gray) || q.method < -1 || q.method > 3 ||
      !(q.gamma >= kGammaMin && q.gamma <= kGammaMax) ||
      !(q.contrast >= -steps && q.contrast <= steps) ||
      !(q.brightness >= -steps && q.brightness <= steps) || !falling(grays_of(q.grays))) {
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

// The placement gp_lay's arguments describe, on the panel's RAM turned as
// `turn` says (a panel table's row), or false when they are not one.
bool placement_of(const GpPlacement& g, Placement& p) {
  const auto quarter = [](int32_t degrees) {
    return degrees % 90 == 0 && degrees >= 0 && degrees <= 270;
  };
  if (g.panel_width < 0 || g.panel_height < 0 || !in_table(GP_FITS, g.fit) ||
      !in_table(GP_RESIZES, g.resize) || !in_table(GP_GRAVITIES, g.gravity) || !quarter(g.rotate) ||
      !quarter(g.turn)) {
    return false;
  }
  const auto row = [](int32_t i) { return static_cast<std::size_t>(i); };
  Placement seen{g.panel_width, g.panel_height, kFits[row(g.fit)].value, g.rotate};
  seen.resize = kResizes[row(g.resize)].value;
  seen.gravity = kGravities[row(g.gravity)].value;
  seen.enlarge = g.enlarge != 0;
  p = ram_placement(seen, g.panel_width, g.panel_height, g.turn);
  return true;
}

// The .lui file of pixels at panel size into the result.
// For a panel larger than a file holds, the bands' files one after another.
GpResult* make_into(Owned* r, std::span<const uint8_t> rgba, int width, int height,
                    const MakeSettings& settings) {
  MadeBands made;
  if (!make_lui_bands(rgba, width, height, settings, made, r->message)) {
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
  r->shown = settings.halftone.grays;
  r->width = width;
  r->height = height;
  return finish(r, true);
}

// A decoder's refusal of a file into the result, in luiview's words.
GpResult* refused(Owned* r, luidec_error fault, uint32_t offset) {
  LuiDecode d;
  d.error = static_cast<LuiError>(fault);
  d.offset = offset;
  r->message = lui_error_message(d);
  r->fault = fault;
  r->fault_offset = offset;
  return finish(r, false);
}

// Where the rows go as luidec hands them out.
struct RowsOut {
  std::vector<uint8_t>* bytes;
  std::size_t row_bytes;
};

void keep_row(void* ctx, uint16_t y, const uint8_t* row) {
  const auto* out = static_cast<RowsOut*>(ctx);
  std::copy(row, row + out->row_bytes,
            out->bytes->begin() + static_cast<std::ptrdiff_t>(y * out->row_bytes));
}

// What a call that runs out of the module's memory gives back, so that it
// fails alone instead of ending the module.
GpResult* out_of_memory(Owned* r) {
  r->lui.clear();
  r->level_plane.clear();
  r->gray.clear();
  r->message = "not enough memory";
  return finish(r, false);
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

GP_EXPORT void gp_tone_limits(double* out) {
  out[0] = kGammaMin;
  out[1] = kGammaMax;
  out[2] = kToneStepMax;
}

// Null when the memory cannot grow that far, for the caller to refuse the
// picture rather than the module to abort.
GP_EXPORT uint8_t* gp_alloc(std::size_t size) { return new (std::nothrow) uint8_t[size]; }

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
                           int32_t resize, int32_t gravity, int32_t enlarge, int32_t turn) {
  Owned* r = new_result();
  Placement p;
  if (rgba == nullptr || picture_width < 1 || picture_height < 1 ||
      !placement_of({panel_width, panel_height, fit, rotate, resize, gravity, enlarge, turn}, p)) {
    r->message = "not a picture or a placement the page offers";
    return finish(r, false);
  }
  const std::span<const uint8_t> pixels(
      rgba, 4 * static_cast<std::size_t>(picture_width) * static_cast<std::size_t>(picture_height));
  Picture laid = picture_on_panel(pixels, picture_width, picture_height, 1, p);
  r->width = laid.width;
  r->height = laid.height;
  r->lui = std::move(laid.rgba);
  return finish(r, true);
}

GP_EXPORT GpResult* gp_panels() {
  Owned* r = new_result();
  std::vector<Panel> table;
  if (!parse_panels(builtin_panels_text(), kBuiltinPanelsName, table, r->message)) {
    return finish(r, false);
  }
  // The strings are the table's names and the core's messages, none with a
  // quote or a backslash, so each goes between quotes as it is.
  std::string& json = r->message;
  const auto add = [&json](std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts) {
      json += part;
    }
  };
  const auto number = [&json](int n) { json += std::to_string(n); };
  json.assign(1, '[');
  for (const Panel& p : table) {
    add({json.size() > 1 ? "," : "", "{\"name\":\"", p.name, "\",\"ramWidth\":"});
    number(p.ram_width);
    add({",\"ramHeight\":"});
    number(p.ram_height);
    add({",\"turn\":"});
    number(p.turn);
    add({",\"seenWidth\":"});
    number(seen_width(p));
    add({",\"seenHeight\":"});
    number(seen_height(p));
    add({",\"family\":\"", find_value(kPanelFamilies, p.family)->name, "\",\"grays\":"});
    if (p.grays) {
      for (std::size_t i = 0; i < p.grays->size(); ++i) {
        add({i == 0 ? "[" : ","});
        number((*p.grays)[i]);
      }
      add({"]"});
    } else {
      add({"null"});
    }
    add({",\"writes\":["});
    for (const RamWrite& w : p.writes) {
      const PanelLayoutName& l = *find_value(kPanelLayouts, w.layout);
      add({&w == &p.writes.front() ? "" : ",", "{\"command\":\"", w.command, "\",\"layout\":\"",
           l.name, "\",\"cName\":\"", l.c_name, "\"}"});
    }
    add({"],\"refusal\":\"", panel_refusal(p), "\",\"bands\":"});
    number(static_cast<int>(band_heights(p.ram_width, p.ram_height).size()));
    add({"}"});
  }
  add({"]"});
  return finish(r, true);
}

GP_EXPORT GpResult* gp_unknown_panel(const char* name) {
  Owned* r = new_result();
  std::vector<Panel> table;
  if (name == nullptr ||
      !parse_panels(builtin_panels_text(), kBuiltinPanelsName, table, r->message)) {
    return finish(r, false);
  }
  r->message = unknown_panel_message(table, name);
  return finish(r, true);
}

GP_EXPORT int32_t gp_band_count(int32_t width, int32_t height) {
  return static_cast<int32_t>(band_heights(width, height).size());
}

GP_EXPORT GpResult* gp_size_check(int32_t width, int32_t height) {
  Owned* r = new_result();
  r->message = panel_size_message(width, height);
  return finish(r, r->message.empty());
}

GP_EXPORT GpResult* gp_make(const GpRequest* request) {
  Owned* r = new_result();
  MakeSettings settings;
  if (request == nullptr || !pixels_match(*request) ||
      band_heights(request->width, request->height).empty() || !settings_of(*request, settings)) {
    r->message = "not a panel size, quantizer, light, gray mode or panel grays the page offers";
    return finish(r, false);
  }
  const GpRequest& q = *request;
  try {
    return make_into(r, {q.rgba, q.rgba_size}, q.width, q.height, settings);
  } catch (const std::bad_alloc&) {
    return out_of_memory(r);
  }
}

GP_EXPORT GpResult* gp_convert(const GpRequest* request, const GpPlacement* placement) {
  Owned* r = new_result();
  MakeSettings settings;
  Placement p;
  if (request == nullptr || placement == nullptr || !pixels_match(*request) ||
      !settings_of(*request, settings) || !placement_of(*placement, p)) {
    r->message = "not a picture, placement, quantizer, light, gray mode or tone the core offers";
    return finish(r, false);
  }
  if (p.width != 0 || p.height != 0) {
    r->message = panel_size_message(p.width, p.height);
    if (!r->message.empty()) {
      return finish(r, false);
    }
  }
  const GpRequest& q = *request;
  try {
    const Picture laid = picture_on_panel({q.rgba, q.rgba_size}, q.width, q.height, 1, p);
    return make_into(r, laid.rgba, laid.width, laid.height, settings);
  } catch (const std::bad_alloc&) {
    return out_of_memory(r);
  }
}

GP_EXPORT GpResult* gp_band_table(int32_t width, int32_t height, const char* stem) {
  Owned* r = new_result();
  r->message = band_table_text(band_table(width, height, stem == nullptr ? "" : stem));
  return finish(r, true);
}

namespace {

// The band files of gp_bands and gp_bands_c_header, checked against their
// table (or, with none, the table they stand for) as luiview checks them:
// false with "line N: FILE: what is wrong" in `error`.
bool checked_bands(const uint8_t* table, uint32_t table_size, int32_t count,
                   const char* const* names, const uint8_t* const* files, const uint32_t* sizes,
                   BandTable& t, std::vector<BandFile>& bands, JoinedBands& joined,
                   std::string& error) {
  std::vector<std::string> given;
  given.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) {
    given.emplace_back(names[i]);
  }
  const auto file_of = [&](std::size_t i) { return BandFile{{files[i], sizes[i]}, ""}; };
  if (table == nullptr) {
    for (std::size_t i = 0; i < given.size(); ++i) {
      bands.push_back(file_of(i));
    }
    t = implied_band_table(given, bands);
  } else {
    if (!read_band_table({reinterpret_cast<const char*>(table), table_size}, t, error)) {
      return false;
    }
    for (const BandEntry& b : t.bands) {
      const auto at = std::find(given.begin(), given.end(), b.file);
      bands.push_back(at == given.end() ? BandFile{{}, "not among the files opened"}
                                        : file_of(static_cast<std::size_t>(at - given.begin())));
    }
  }
  return join_bands(t, bands, joined, error);
}

}  // namespace

GP_EXPORT GpResult* gp_bands(const uint8_t* table, uint32_t table_size, int32_t count,
                             const char* const* names, const uint8_t* const* files,
                             const uint32_t* sizes) {
  Owned* r = new_result();
  BandTable t;
  std::vector<BandFile> bands;
  JoinedBands joined;
  if (!checked_bands(table, table_size, count, names, files, sizes, t, bands, joined, r->message)) {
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

GP_EXPORT GpResult* gp_bands_c_header(const uint8_t* table, uint32_t table_size, int32_t count,
                                      const char* const* names, const uint8_t* const* files,
                                      const uint32_t* sizes, const char* table_name,
                                      const char* array) {
  Owned* r = new_result();
  BandTable t;
  std::vector<BandFile> bands;
  JoinedBands joined;
  if (table == nullptr || table_name == nullptr ||
      !checked_bands(table, table_size, count, names, files, sizes, t, bands, joined, r->message)) {
    return finish(r, false);
  }
  std::vector<CBand> listed;
  listed.reserve(bands.size());
  for (std::size_t i = 0; i < bands.size(); ++i) {
    listed.push_back({t.bands[i].file, bands[i].bytes, static_cast<uint16_t>(t.bands[i].y)});
  }
  const bool named = array != nullptr && *array != '\0';
  r->message = c_bands_header(listed, t.width, t.height, table_name,
                              named ? std::string(array) : c_bands_name(table_name));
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
    return refused(r, static_cast<luidec_error>(d.error), static_cast<uint32_t>(d.offset));
  }
  r->level_plane = std::move(d.image.levels);
  r->width = d.image.width;
  r->height = d.image.height;
  r->method = static_cast<int32_t>(d.image.method);
  r->background = d.image.background;
  return finish(r, true);
}

GP_EXPORT GpResult* gp_decode_rows(const uint8_t* file, uint32_t size, int32_t layout) {
  Owned* r = new_result();
  if (!in_table(GP_LAYOUTS, layout)) {
    r->message = "not a layout luidec has";
    return finish(r, false);
  }
  const auto chosen = static_cast<uint8_t>(kPanelLayouts[static_cast<std::size_t>(layout)].value);
  luidec_info info{};
  uint32_t offset = 0;
  // The header's verdict comes before anything is allocated for the rows.
  luidec_error fault = luidec_read_header(file, size, &info, &offset);
  if (fault != LUIDEC_OK) {
    return refused(r, fault, offset);
  }
  try {
    RowsOut out{&r->lui, luidec_row_bytes(chosen, info.width)};
    r->lui.resize(out.row_bytes * info.height);
    std::vector<uint8_t> row(out.row_bytes);
    fault = luidec_decode(file, size, chosen, row.data(), row.size(), keep_row, &out, &offset);
  } catch (const std::bad_alloc&) {
    return out_of_memory(r);
  }
  if (fault != LUIDEC_OK) {
    r->lui.clear();
    return refused(r, fault, offset);
  }
  r->width = info.width;
  r->height = info.height;
  r->method = info.method;
  r->background = info.background;
  return finish(r, true);
}

GP_EXPORT const char* gp_fault_name(int32_t fault) {
  return fault >= 0 && fault < static_cast<int32_t>(kFaultNames.size())
             ? kFaultNames[static_cast<std::size_t>(fault)]
             : "";
}

GP_EXPORT GpResult* gp_c_header(const uint8_t* file, uint32_t size, const char* file_name,
                                const char* array) {
  Owned* r = new_result();
  const bool named = array != nullptr && *array != '\0';
  r->message =
      c_header({file, size}, file_name, named ? std::string(array) : c_array_name(file_name));
  return finish(r, true);
}

GP_EXPORT void gp_result_free(GpResult* result) { delete static_cast<Owned*>(result); }
