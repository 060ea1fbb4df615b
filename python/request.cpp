// A Python caller's options as luimake's settings, every name looked up in
// the core's tables and every number held to the ranges luimake holds it to;
// and pixels in memory onto the panel and into make_lui.
#include "python/request.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "core/grays.h"
#include "core/make.h"
#include "core/pixels/panel.h"
#include "core/pixels/resample.h"
#include "luimake/panel_settings.h"

namespace graypak {

namespace {

// The row of `rows` that `asked` names into `field`; nothing asked leaves
// the default.
template <class Rows, class Field>
bool take_named(const std::optional<std::string>& asked, const Rows& rows, const char* keyword,
                Field& field, std::string& error) {
  // An unset option returns true without touching `field`, so the default already in the struct
  // stays in place.
  if (!asked) {
    return true;
  }
  const auto* row = find_named(rows, *asked);
  if (row == nullptr) {
    // The message names the keyword, the names the table accepts and the rejected text, so the
    // caller can pass it on to a person unchanged.
    error = std::string(keyword) + " must be " + name_list(rows) + ", not '" + *asked + "'";
    return false;
  }
  field = row->value;
  return true;
}

// A number shown as a person wrote it: 20, 0.05, 1e+20.
std::string shown(double v) {
  char text[32];
  // %g gives at most six significant digits, so 0.05 prints as 0.05 and 1e20 as 1e+20, well inside
  // the 32 bytes.
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Accepts a value from least to most, both ends included; on refusal `field` keeps its old value
// and the message states the range.
bool take_number(const std::optional<double>& asked, double least, double most, const char* keyword,
                 double& field, std::string& error) {
  if (!asked) {
    return true;
  }
  // Written so that NaN fails too.
  if (!(*asked >= least && *asked <= most)) {
    error = std::string(keyword) + " must be a number from " + shown(least) + " to " + shown(most) +
            ", not '" + shown(*asked) + "'";
    return false;
  }
  field = *asked;
  return true;
}

// The panel and how the picture lies on it.
bool take_placement(const Asked& a, Placement& p, std::string& error) {
  if (a.size) {
    const auto [w, h] = *a.size;
    // The 1 to 65535 bound comes first, so panel_size_message only sees sizes that fit the two
    // bytes each that lui_header stores for width and height.
    if (w < 1 || w > 0xFFFF || h < 1 || h > 0xFFFF) {
      error = "size must be (width, height), each 1 to 65535, not (" + std::to_string(w) + ", " +
              std::to_string(h) + ")";
      return false;
    }
    if (std::string m = panel_size_message(w, h); !m.empty()) {
      error = std::move(m);
      return false;
    }
    // Written only after both checks pass; an unset size leaves the placement's width and height
    // as they were.
    p.width = w;
    p.height = h;
  }
  // Only 0, 90, 180 and 270 pass: 45 fails the modulo test and -90 fails the lower bound.
  if (a.rotate < 0 || a.rotate > 270 || a.rotate % 90 != 0) {
    error = "rotate must be 0, 90, 180 or 270, not '" + std::to_string(a.rotate) + "'";
    return false;
  }
  p.rotate = a.rotate;
  p.enlarge = a.enlarge;
  // The chain stops at the first bad name, whose message stays in `error`; fields set before it do
  // no harm, because settings_for drops its copy on any failure.
  return take_named(a.fit, kFits, "fit", p.fit, error) &&
         take_named(a.gravity, kGravities, "gravity", p.gravity, error) &&
         take_named(a.resize, kResizes, "resize", p.resize, error);
}

bool take_tone(const Asked& a, ToneOptions& t, std::string& error) {
  if (a.background && !parse_colour(*a.background, t.background)) {
    error =
        "background must be white, black, gray, #rrggbb or (r, g, b), not '" + *a.background + "'";
    return false;
  }
  t.normalize = a.normalize;
  t.invert = a.invert;
  // Contrast and brightness share one range that is symmetric about zero, from -kToneStepMax to
  // kToneStepMax.
  return take_named(a.gray, kGrayModes, "gray", t.gray, error) &&
         take_number(a.gamma, kGammaMin, kGammaMax, "gamma", t.gamma, error) &&
         take_number(a.contrast, -kToneStepMax, kToneStepMax, "contrast", t.contrast, error) &&
         take_number(a.brightness, -kToneStepMax, kToneStepMax, "brightness", t.brightness, error);
}

bool take_quantizing(const Asked& a, Settings& s, std::string& error) {
  if (a.quantizer) {
    // An unknown name leaves a null pointer here, which is then refused below.
    s.quantizer = find_quantizer(*a.quantizer);
    if (s.quantizer == nullptr) {
      error = "quantizer must be " + name_list(quantizers()) + ", not '" + *a.quantizer + "'";
      return false;
    }
  }
  return take_named(a.light, kLights, "light", s.halftone.light, error) &&
         take_named(a.method, kMethods, "method", s.method, error);
}

// The panel of the table that `a` names, set as luimake --panel sets it.
bool take_panel(const Asked& a, Settings& s, std::string& error) {
  // A named panel supplies its own width and height, so also giving size is refused rather than
  // letting one quietly override the other.
  if (a.size) {
    error = "panel gives the size: not with size";
    return false;
  }
  // The table is rebuilt on each call: the built-in rows first, then the user's file if one was
  // given.
  std::vector<Panel> table;
  if (!panel_table(a.user_panels, table, error)) {
    return false;
  }
  const Panel* panel = find_panel(table, *a.panel);
  if (panel == nullptr) {
    error = unknown_panel_message(table, *a.panel) + " (graypak.panels() lists them all)";
    return false;
  }
  if (std::string refused = panel_refusal(*panel); !refused.empty()) {
    error = std::move(refused);
    return false;
  }
  apply_panel(*panel, a.levels.has_value(), s);
  return true;
}

}  // namespace

bool panel_table(const std::optional<PanelsFile>& user, std::vector<Panel>& table,
                 std::string& error) {
  if (!builtin_panel_table(table, error)) {
    return false;
  }
  if (!user) {
    return true;
  }
  // The caller keeps at most one byte past the limit, and one extra byte is enough to tell that a
  // file is too large, before any parsing.
  if (user->text.size() > kMaxPanelsFileBytes) {
    error = panels_file_too_large(user->path);
    return false;
  }
  std::vector<Panel> rows;
  if (!parse_panels(user->text, user->path, rows, error)) {
    return false;
  }
  add_panels(table, std::move(rows));
  return true;
}

std::string one_file_refusal(const Settings& settings) {
  const Placement& p = settings.placement;
  // A width of 0 means no size was set, so there is no refusal; the same holds when the panel fits
  // in a single band.
  if (p.width == 0 || band_heights(p.width, p.height).size() < 2) {
    return "";
  }
  return std::to_string(p.width) + "x" + std::to_string(p.height) +
         " is stored as bands, several files: make_bands() makes them";
}

bool settings_for(const Asked& asked, Settings& out, std::string& error) {
  // Built in a local copy, so `out` is left untouched whenever any step fails.
  Settings s;
  // The panel's grays, in luimake --levels's words when they will not do.
  if (asked.levels) {
    const std::vector<int>& g = *asked.levels;
    // Requires exactly four values from 0 to 255 before narrowing, so the uint8_t casts below
    // never wrap; (255, 170, 85, 300) is refused here.
    const bool grays = g.size() == 4 && std::all_of(g.begin(), g.end(), [](int v) {
      return v >= 0 && v <= 255;
    });
    if (!grays) {
      error =
          "levels must be four grays from 0 to 255, (G0, G1, G2, G3): what the panel shows for "
          "levels 0 to 3";
      return false;
    }
    const LevelGrays levels = {static_cast<uint8_t>(g[0]), static_cast<uint8_t>(g[1]),
                               static_cast<uint8_t>(g[2]), static_cast<uint8_t>(g[3])};
    // (255, 170, 85, 0) passes this check, while (0, 85, 170, 255) is refused.
    if (!falling(levels)) {
      error = "levels must fall from level 0 to level 3, each gray darker than the one before";
      return false;
    }
    s.halftone.grays = levels;
  }
  if (asked.max_pixels) {
    if (*asked.max_pixels < 1) {
      error = "max_pixels must be at least 1, not " + std::to_string(*asked.max_pixels);
      return false;
    }
    s.max_pixels = *asked.max_pixels;
  }
  // take_panel runs last, so whatever it sets in `s` comes after the other keywords have been
  // taken.
  if (!take_placement(asked, s.placement, error) || !take_tone(asked, s.tone, error) ||
      !take_quantizing(asked, s, error) || (asked.panel && !take_panel(asked, s, error))) {
    return false;
  }
  out = s;
  return true;
}

bool convert_pixels(std::span<const uint8_t> pixels, int width, int height, int channels,
                    int orientation, const Settings& settings, Converted& out, std::string& error) {
  // The product is taken in size_t, so 65535 x 65535 cannot overflow int; it is only compared once
  // width and height have passed their checks.
  const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // The remainder test stops a partial trailing pixel from rounding down to a matching count: 7
  // bytes of RGB for a 2x1 picture gives 7 / 3 = 2, but 7 % 3 = 1 fails.
  if (width < 1 || height < 1 || (channels != 1 && channels != 3 && channels != 4) ||
      pixels.size() % static_cast<std::size_t>(channels) != 0 ||
      pixels.size() / static_cast<std::size_t>(channels) != count || orientation < 1 ||
      orientation > 8) {
    error = "not a picture: width x height pixels of 1, 3 or 4 bytes, orientation 1 to 8";
    return false;
  }
  // A decoder hands out a gray or RGB picture's rows as opaque RGBA.
  std::vector<uint8_t> expanded;
  // RGBA input is used in place, without a copy.
  std::span<const uint8_t> rgba = pixels;
  if (channels != 4) {
    expanded.resize(4 * count);
    const auto step = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < count; ++i) {
      const uint8_t* p = &pixels[i * step];
      uint8_t* q = &expanded[4 * i];
      q[0] = p[0];
      // Gray repeats its single byte into R, G and B, while RGB copies its own three bytes.
      q[1] = p[channels == 1 ? 0 : 1];
      q[2] = p[channels == 1 ? 0 : 2];
      q[3] = 255;
    }
    rgba = expanded;
  }
  const Picture laid = picture_on_panel(rgba, width, height, orientation, settings.placement);
  // The expanded copy is freed before convert_laid, so it is not held in memory alongside the
  // laid-out picture during the conversion.
  expanded = {};
  return convert_laid(laid, settings, out, error);
}

}  // namespace graypak
