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

// A plane of grays, each pixel a scale x scale square, framed by a line.
void put_picture(std::vector<uint8_t>& sheet, const SheetLayout& l, int x0, int y0,
                 std::span<const uint8_t> grays, int width, int height) {
  fill(sheet, l, x0 - 1, y0 - 1, l.scale * width + 2, l.scale * height + 2, kFrame);
  for (int y = 0; y < l.scale * height; ++y) {
    const uint8_t* row =
        &grays[static_cast<std::size_t>(y / l.scale) * static_cast<std::size_t>(width)];
    uint8_t* to = &sheet[static_cast<std::size_t>(y0 + y) * static_cast<std::size_t>(l.width) +
                         static_cast<std::size_t>(x0)];
    for (int x = 0; x < l.scale * width; ++x) {
      to[x] = row[x / l.scale];
    }
  }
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
    row.quality = quality(made.gray, made.levels, picture.width, picture.height);
    row.levels = std::move(made.levels);
    out.rows.push_back(std::move(row));
    out.gray = std::move(made.gray);
    out.bands = made.bands.size();
  }
  return true;
}

std::string comparison_table(const Comparison& c, const std::string& name) {
  std::string t = name + ": " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                  (c.bands > 1 ? " in " + std::to_string(c.bands) + " bands" : std::string()) +
                  ", the halftones in " + light_name(c.light) +
                  " light; PSNR and SSIM against the gray source\n\n";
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
  l.cell_width = std::max(l.scale * width, kMinCellWidth);
  l.cell_height = l.scale * height + kLabelGap + kLabelHeight;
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
  for (int i = 0; i < tiles; ++i) {
    const auto [x, y] = l.picture_at(i);
    Label label;
    if (i == 0) {
      put_picture(out.grays, l, x, y, c.gray, c.width, c.height);
      label = {"gray source",
               "",
               {std::to_string(c.width) + "x" + std::to_string(c.height) +
                    (l.scale > 1 ? ", shown at " + std::to_string(l.scale) + "x" : std::string()),
                "halftones in " + light_name(c.light) + " light"}};
    } else {
      const Compared& r = c.rows[static_cast<std::size_t>(i - 1)];
      shown_grays(r.levels, shown);
      put_picture(out.grays, l, x, y, shown, c.width, c.height);
      label = {std::string(r.quantizer->name),
               i == 1 ? "  (default)" : "",
               {std::to_string(r.bytes) + " bytes, " + method_text(r),
                "PSNR " + format("%.2f", r.quality.psnr) + " dB, SSIM " +
                    format("%.4f", r.quality.ssim)}};
    }
    put_label(out, fonts, {x, y + l.scale * c.height + kLabelGap, l.cell_width, kLabelHeight},
              label);
  }
  return true;
}

}  // namespace graypak
