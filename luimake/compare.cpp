// The comparison of every quantizer on one picture, its table and its sheet.
// The figures are the core's (make_lui, quality); the sheet's labels are set
// with FreeType, straight onto its grays.
#include "luimake/compare.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "core/make.h"
#include "luimake/picture.h"

namespace graypak {

namespace {

constexpr int kGutter = 16;       // around the sheet and between tiles
constexpr int kLabelGap = 8;      // between a picture and its label
constexpr int kLabelHeight = 60;  // three lines of 16-pixel type
constexpr int kMinCellWidth = 248;
constexpr int kSmallPanel = 400;  // a panel this size or smaller is shown at 2x
constexpr uint8_t kBackground = 232;
constexpr uint8_t kFrame = 128;  // a line around each picture: where the panel ends
constexpr int kFontPixels = 16;
constexpr const char* kRegularFont = "DejaVuSans.ttf";
constexpr const char* kBoldFont = "DejaVuSans-Bold.ttf";
constexpr const char* kDebianFonts = "/usr/share/fonts/truetype/dejavu";  // fonts-dejavu-core

// The method column: the bands' method, or "mixed" when they differ.
const char* method_text(const Compared& r) { return r.mixed ? "mixed" : method_option(r.method); }

std::string light_name(Light light) { return std::string(find_value(kLights, light)->name); }

std::string format(const char* f, double v) {
  char text[32];
  std::snprintf(text, sizeof text, f, v);
  return text;
}

// Fills the rectangle, clipped to the sheet.
void fill(std::vector<uint8_t>& sheet, const SheetLayout& l, int x0, int y0, int w, int h,
          uint8_t v) {
  for (int y = std::max(y0, 0); y < std::min(y0 + h, l.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x0 + w, l.width); ++x) {
      sheet[static_cast<std::size_t>(y) * static_cast<std::size_t>(l.width) +
            static_cast<std::size_t>(x)] = v;
    }
  }
}

// A window of a plane of grays (`stride` wide), each pixel a scale x scale
// square, framed by a line.
struct Window {
  std::span<const uint8_t> grays;
  int stride = 0;
  Crop part;
};

void put_picture(std::vector<uint8_t>& sheet, const SheetLayout& l, int x0, int y0,
                 const Window& from, int scale) {
  const Crop& c = from.part;
  fill(sheet, l, x0 - 1, y0 - 1, scale * c.width + 2, scale * c.height + 2, kFrame);
  for (int y = 0; y < scale * c.height; ++y) {
    const uint8_t* row = &from.grays[static_cast<std::size_t>(c.y + y / scale) *
                                         static_cast<std::size_t>(from.stride) +
                                     static_cast<std::size_t>(c.x)];
    uint8_t* to = &sheet[static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(l.width) +
                         static_cast<std::size_t>(x0)];
    for (int x = 0; x < scale * c.width; ++x) {
      to[x] = row[x / scale];
    }
  }
}

// A tile's picture, ramp and crop, from planes of grays.
void put_tile(std::vector<uint8_t>& sheet, const SheetLayout& l, int x0, int y0,
              const Comparison& c, std::span<const uint8_t> picture,
              std::span<const uint8_t> ramp) {
  put_picture(sheet, l, x0, y0, {picture, c.width, {0, 0, c.width, c.height}}, l.scale);
  put_picture(sheet, l, x0, y0 + l.ramp_y, {ramp, c.width, {0, 0, c.width, kRampRows}}, l.scale);
  put_picture(sheet, l, x0, y0 + l.crop_y, {picture, c.width, c.crop}, kCropScale);
}

// A light's name, with the panel's grays when they are not the usual ones.
std::string mixing(Light light, const LevelGrays& grays) {
  std::string text = light_name(light) + " light";
  if (grays != kUsualGrays) {
    text += ", panel grays " + std::to_string(grays[0]) + "," + std::to_string(grays[1]) + "," +
            std::to_string(grays[2]) + "," + std::to_string(grays[3]);
  }
  return text;
}

// What a label says: a first line in bold, with `aside` after it in regular
// type, then lines in regular type.
struct Label {
  std::string title;
  std::string aside;
  std::array<std::string, 2> lines;
};

// FreeType and the labels' two faces, which go with it.
struct Fonts {
  FT_Library library = nullptr;
  FT_Face regular = nullptr;
  FT_Face bold = nullptr;

  Fonts() = default;
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;
  ~Fonts() {
    if (library != nullptr) {
      FT_Done_FreeType(library);
    }
  }
};

// The folders the fonts may be in, in the order they are tried: the one
// $LUIMAKE_FONT_DIR names, alone, or the one found at build time and
// Debian's.
std::vector<std::string> font_dirs() {
  if (const char* dir = std::getenv("LUIMAKE_FONT_DIR"); dir != nullptr && *dir != '\0') {
    return {dir};
  }
  std::vector<std::string> dirs = {LUIMAKE_FONT_DIR};
  if (dirs[0] != kDebianFonts) {
    dirs.emplace_back(kDebianFonts);
  }
  return dirs;
}

// The face in the file at `path`, at the labels' size; null when it cannot
// be loaded.
FT_Face open_face(FT_Library library, const std::string& path) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
    return nullptr;
  }
  if (FT_Set_Pixel_Sizes(face, 0, kFontPixels) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  return face;
}

// Both faces from the first folder that has them; false with a reason for a
// person when none has.
bool open_fonts(Fonts& fonts, std::string& error) {
  if (FT_Init_FreeType(&fonts.library) != 0) {
    fonts.library = nullptr;
    error = "cannot start FreeType";
    return false;
  }
  const std::vector<std::string> dirs = font_dirs();
  std::string tried;
  for (const std::string& dir : dirs) {
    fonts.regular = open_face(fonts.library, dir + "/" + kRegularFont);
    fonts.bold = open_face(fonts.library, dir + "/" + kBoldFont);
    if (fonts.regular != nullptr && fonts.bold != nullptr) {
      return true;
    }
    for (FT_Face* face : {&fonts.regular, &fonts.bold}) {
      if (*face != nullptr) {
        FT_Done_Face(*face);
        *face = nullptr;
      }
    }
    tried += (tried.empty() ? "" : " or ") + dir;
  }
  error = std::string("cannot draw the labels: no ") + kRegularFont + " and " + kBoldFont + " in " +
          tried + " (install fonts-dejavu-core, or set LUIMAKE_FONT_DIR to their folder)";
  return false;
}

// Where a label may draw on the sheet; its ink outside is clipped.
struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Draws `text` in black in `face`, on the baseline at row `baseline`, from
// the pen position `pen` (in 64ths of a pixel), each glyph's coverage
// blended onto the sheet; returns the pen after the text. Light hinting
// snaps the glyphs to rows only, so they keep their widths and shapes.
FT_Pos draw_text(Sheet& sheet, const Box& box, FT_Face face, std::string_view text, FT_Pos pen,
                 int baseline) {
  const int width = sheet.layout.width;
  for (const char ch : text) {
    if (FT_Load_Char(face, static_cast<unsigned char>(ch), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) !=
        0) {
      continue;
    }
    const FT_GlyphSlot glyph = face->glyph;
    const FT_Bitmap& ink = glyph->bitmap;
    if (ink.pixel_mode == FT_PIXEL_MODE_GRAY) {
      const int left = static_cast<int>((pen + 32) >> 6) + glyph->bitmap_left;
      const int top = baseline - glyph->bitmap_top;
      const int rows = static_cast<int>(ink.rows);
      const int columns = static_cast<int>(ink.width);
      for (int y = std::max(top, box.y); y < std::min(top + rows, box.y + box.height); ++y) {
        const uint8_t* from = ink.buffer + static_cast<std::ptrdiff_t>(y - top) * ink.pitch;
        for (int x = std::max(left, box.x); x < std::min(left + columns, box.x + box.width); ++x) {
          const unsigned a = from[x - left];
          uint8_t& v = sheet.grays[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                   static_cast<std::size_t>(x)];
          v = static_cast<uint8_t>((v * (255 - a) + 127) / 255);
        }
      }
    }
    pen += glyph->advance.x;
  }
  return pen;
}

// Draws the label's lines from the top of `box`, as many pixels apart as the
// font's ascent and descent, each rounded up, add up to.
void put_label(Sheet& sheet, const Fonts& fonts, const Box& box, const Label& label) {
  const FT_Size_Metrics& m = fonts.regular->size->metrics;
  const int ascent = static_cast<int>((m.ascender + 63) >> 6);
  const int line = ascent + static_cast<int>((63 - m.descender) >> 6);
  int baseline = box.y + ascent;
  const FT_Pos start = static_cast<FT_Pos>(box.x) * 64;
  const FT_Pos pen = draw_text(sheet, box, fonts.bold, label.title, start, baseline);
  draw_text(sheet, box, fonts.regular, label.aside, pen, baseline);
  for (const std::string& text : label.lines) {
    baseline += line;
    draw_text(sheet, box, fonts.regular, text, start, baseline);
  }
}

}  // namespace

Crop busiest_window(std::span<const uint8_t> gray, int width, int height, int crop_width,
                    int crop_height) {
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  // The detail at each pixel, then its sums over every rectangle from the
  // top-left corner, with a row and a column of zeros before them.
  std::vector<int64_t> sums((w + 1) * (h + 1), 0);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const int g = gray[y * w + x];
      const int right = x + 1 < w ? std::abs(g - gray[y * w + x + 1]) : 0;
      const int down = y + 1 < h ? std::abs(g - gray[(y + 1) * w + x]) : 0;
      sums[(y + 1) * (w + 1) + x + 1] = right + down + sums[y * (w + 1) + x + 1] +
                                        sums[(y + 1) * (w + 1) + x] - sums[y * (w + 1) + x];
    }
  }
  Crop best{0, 0, std::min(crop_width, width), std::min(crop_height, height)};
  const auto cw = static_cast<std::size_t>(best.width);
  const auto ch = static_cast<std::size_t>(best.height);
  int64_t most = -1;
  for (std::size_t y = 0; y + ch <= h; ++y) {
    for (std::size_t x = 0; x + cw <= w; ++x) {
      const int64_t s = sums[(y + ch) * (w + 1) + x + cw] - sums[y * (w + 1) + x + cw] -
                        sums[(y + ch) * (w + 1) + x] + sums[y * (w + 1) + x];
      if (s > most) {
        most = s;
        best.x = static_cast<int>(x);
        best.y = static_cast<int>(y);
      }
    }
  }
  return best;
}

bool compare_picture(std::span<const uint8_t> bytes, const Settings& settings, Comparison& out,
                     std::string& error) {
  Picture picture;
  const Reading reading{{settings.max_pixels}, settings.budget};
  if (!load_picture(bytes, settings.placement, reading, picture, error, &out.picture_frames)) {
    return false;
  }
  out.width = picture.width;
  out.height = picture.height;
  out.light = settings.halftone.light;
  out.grays = settings.halftone.grays;
  out.ramp.resize(static_cast<std::size_t>(picture.width) * kRampRows);
  ramp(out.ramp, picture.width, kRampRows);
  out.rows.clear();
  for (const Quantizer& q : quantizers()) {
    MakeSettings s = static_cast<const MakeSettings&>(settings);
    s.quantizer = &q;
    MadeBands made;
    if (!make_lui_bands(picture.rgba, picture.width, picture.height, s, made, error)) {
      error.insert(0, std::string(q.name) + ": ");
      return false;
    }
    Compared row;
    row.quantizer = &q;
    row.method = made.bands[0].method;
    for (const Band& b : made.bands) {
      row.bytes += b.lui.size();
      row.mixed = row.mixed || b.method != row.method;
    }
    row.quality = quality(made.gray, made.levels, picture.width, picture.height, {}, out.grays);
    row.levels = std::move(made.levels);
    row.ramp_levels = out.ramp;
    run_quantizer(q, row.ramp_levels, picture.width, kRampRows, settings.halftone);
    out.rows.push_back(std::move(row));
    out.gray = std::move(made.gray);
    out.bands = made.bands.size();
  }
  out.crop = busiest_window(out.gray, out.width, out.height, std::max(1, out.width / kCropPart),
                            std::max(1, out.height / kCropPart));
  return true;
}

std::string comparison_table(const Comparison& c, const std::string& name) {
  std::string t = name + ": " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                  (c.bands > 1 ? " in " + std::to_string(c.bands) + " bands" : std::string()) +
                  ", the halftones in " + mixing(c.light, c.grays) +
                  "; PSNR and SSIM against the gray source\n\n";
  char line[128];
  std::snprintf(line, sizeof line, "%-10s %10s  %-6s  %7s  %6s\n", "quantizer", "bytes", "method",
                "PSNR dB", "SSIM");
  t += line;
  for (const Compared& r : c.rows) {
    std::snprintf(line, sizeof line, "%-10s %10zu  %-6s  %7.2f  %6.4f\n",
                  std::string(r.quantizer->name).c_str(), r.bytes, method_text(r), r.quality.psnr,
                  r.quality.ssim);
    t += line;
  }
  return t;
}

std::array<int, 2> SheetLayout::picture_at(int i) const {
  return {kGutter + (i % columns) * (cell_width + kGutter),
          kGutter + (i / columns) * (cell_height + kGutter)};
}

SheetLayout sheet_layout(int width, int height, int tiles) {
  SheetLayout l;
  l.scale = width <= kSmallPanel && height <= kSmallPanel ? 2 : 1;
  const int crop_width = kCropScale * std::max(1, width / kCropPart);
  const int crop_height = kCropScale * std::max(1, height / kCropPart);
  l.cell_width = std::max({l.scale * width, crop_width, kMinCellWidth});
  l.ramp_y = l.scale * height + kLabelGap;
  l.crop_y = l.ramp_y + l.scale * kRampRows + kLabelGap;
  l.label_y = l.crop_y + crop_height + kLabelGap;
  l.cell_height = l.label_y + kLabelHeight;
  // The columns that make the sheet's shape closest to 3:2, a screen's.
  double best = std::numeric_limits<double>::infinity();
  for (int columns = 1; columns <= tiles; ++columns) {
    const int rows = (tiles + columns - 1) / columns;
    const int w = columns * l.cell_width + (columns + 1) * kGutter;
    const int h = rows * l.cell_height + (rows + 1) * kGutter;
    const double off = std::abs(std::log(static_cast<double>(w) / h / 1.5));
    if (off < best) {
      best = off;
      l.columns = columns;
      l.rows = rows;
      l.width = w;
      l.height = h;
    }
  }
  return l;
}

bool contact_sheet(const Comparison& c, Sheet& out, std::string& error) {
  Fonts fonts;
  if (!open_fonts(fonts, error)) {
    return false;
  }
  const int tiles = static_cast<int>(c.rows.size()) + 1;
  out.layout = sheet_layout(c.width, c.height, tiles);
  const SheetLayout& l = out.layout;
  out.grays.assign(static_cast<std::size_t>(l.width) * static_cast<std::size_t>(l.height),
                   kBackground);
  std::vector<uint8_t> shown(c.gray.size());
  std::vector<uint8_t> shown_ramp(c.ramp.size());
  for (int i = 0; i < tiles; ++i) {
    const auto [x, y] = l.picture_at(i);
    Label label;
    if (i == 0) {
      put_tile(out.grays, l, x, y, c, c.gray, c.ramp);
      label = {"gray source",
               "",
               {std::to_string(c.width) + "x" + std::to_string(c.height) +
                    (l.scale > 1 ? ", shown at " + std::to_string(l.scale) + "x" : std::string()),
                "halftones in " + mixing(c.light, c.grays)}};
    } else {
      const Compared& r = c.rows[static_cast<std::size_t>(i - 1)];
      shown_grays(r.levels, shown, c.grays);
      shown_grays(r.ramp_levels, shown_ramp, c.grays);
      put_tile(out.grays, l, x, y, c, shown, shown_ramp);
      label = {std::string(r.quantizer->name),
               i == 1 ? "  (default)" : "",
               {std::to_string(r.bytes) + " bytes, " + method_text(r),
                "PSNR " + format("%.2f", r.quality.psnr) + " dB, SSIM " +
                    format("%.4f", r.quality.ssim)}};
    }
    put_label(out, fonts, {x, y + l.label_y, l.cell_width, kLabelHeight}, label);
  }
  return true;
}

}  // namespace graypak
