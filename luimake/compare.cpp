// The comparison of every quantizer on one picture, its table and its sheet.
// The figures are the core's (make_lui, quality); libvips draws the labels
// with pango and writes the PNG file.
#include "luimake/compare.h"

#include <glib.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/make.h"
#include "luimake/picture.h"
#include "luimake/vips_ref.h"

namespace graypak {

namespace {

constexpr int kGutter = 16;       // around the sheet and between tiles
constexpr int kLabelGap = 8;      // between a picture and its label
constexpr int kLabelHeight = 60;  // three lines of 16-pixel type
constexpr int kMinCellWidth = 248;
constexpr int kSmallPanel = 400;  // a panel this size or smaller is shown at 2x
constexpr uint8_t kBackground = 232;
constexpr uint8_t kFrame = 128;                  // a line around each picture: where the panel ends
constexpr const char* kFont = "DejaVu Sans 16";  // at 72 dpi: 16 pixels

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

// Draws `markup` (pango markup) in black from (x0, y0), the top-left of its
// lines' boxes, clipped to w x h pixels.
bool put_label(std::vector<uint8_t>& sheet, const SheetLayout& l, int x0, int y0, int w, int h,
               const std::string& markup, std::string& error) {
  VipsImage* out = nullptr;
  if (vips_text(&out, markup.c_str(), "font", kFont, "dpi", 72, nullptr) != 0) {
    error = std::string("cannot draw a label: ") + vips_error_buffer();
    vips_error_clear();
    return false;
  }
  const Ref<VipsImage> text(out);
  std::size_t size = 0;
  void* mem = vips_image_write_to_memory(text.get(), &size);
  if (mem == nullptr) {
    error = std::string("cannot draw a label: ") + vips_error_buffer();
    vips_error_clear();
    return false;
  }
  const auto* ink = static_cast<const uint8_t*>(mem);
  // libvips crops the text to its ink; the offsets say where that lies in
  // the lines' boxes, so that every label's first line sits at one height.
  const int tx = x0 + text.get()->Xoffset;
  const int ty = y0 + text.get()->Yoffset;
  const int tw = text.get()->Xsize;
  for (int y = std::max(ty, y0); y < std::min(ty + text.get()->Ysize, y0 + h); ++y) {
    for (int x = std::max(tx, x0); x < std::min(tx + tw, x0 + w); ++x) {
      const unsigned a = ink[static_cast<std::size_t>(y - ty) * static_cast<std::size_t>(tw) +
                             static_cast<std::size_t>(x - tx)];
      uint8_t& v = sheet[static_cast<std::size_t>(y) * static_cast<std::size_t>(l.width) +
                         static_cast<std::size_t>(x)];
      v = static_cast<uint8_t>((v * (255 - a) + 127) / 255);
    }
  }
  g_free(mem);
  return true;
}

}  // namespace

bool compare_picture(std::span<const uint8_t> bytes, const Settings& settings, Comparison& out,
                     std::string& error) {
  Picture picture;
  if (!load_picture(bytes, settings.placement, picture, error)) {
    return false;
  }
  out.width = picture.width;
  out.height = picture.height;
  out.light = settings.halftone.light;
  out.rows.clear();
  for (const Quantizer& q : quantizers()) {
    MakeSettings s = static_cast<const MakeSettings&>(settings);
    s.quantizer = &q;
    Made made;
    if (!make_lui(picture.rgba, picture.width, picture.height, s, made, error)) {
      error.insert(0, std::string(q.name) + ": ");
      return false;
    }
    Compared row;
    row.quantizer = &q;
    row.bytes = made.lui.size();
    row.method = made.method;
    row.quality = quality(made.gray, made.levels, picture.width, picture.height);
    row.levels = std::move(made.levels);
    out.rows.push_back(std::move(row));
    out.gray = std::move(made.gray);
  }
  return true;
}

std::string comparison_table(const Comparison& c, const std::string& name) {
  std::string t = name + ": " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                  ", the halftones in " + light_name(c.light) +
                  " light; PSNR and SSIM against the gray source\n\n";
  char line[128];
  std::snprintf(line, sizeof line, "%-10s %10s  %-6s  %7s  %6s\n", "quantizer", "bytes", "method",
                "PSNR dB", "SSIM");
  t += line;
  for (const Compared& r : c.rows) {
    std::snprintf(line, sizeof line, "%-10s %10zu  %-6s  %7.2f  %6.4f\n",
                  std::string(r.quantizer->name).c_str(), r.bytes, method_option(r.method),
                  r.quality.psnr, r.quality.ssim);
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

bool contact_sheet(const Comparison& c, std::vector<uint8_t>& png, std::string& error) {
  const int tiles = static_cast<int>(c.rows.size()) + 1;
  const SheetLayout l = sheet_layout(c.width, c.height, tiles);
  std::vector<uint8_t> sheet(static_cast<std::size_t>(l.width) * static_cast<std::size_t>(l.height),
                             kBackground);
  std::vector<uint8_t> shown(c.gray.size());
  for (int i = 0; i < tiles; ++i) {
    const auto [x, y] = l.picture_at(i);
    std::string label;
    if (i == 0) {
      put_picture(sheet, l, x, y, c.gray, c.width, c.height);
      label = "<b>gray source</b>\n" + std::to_string(c.width) + "x" + std::to_string(c.height) +
              (l.scale > 1 ? ", shown at " + std::to_string(l.scale) + "x" : std::string()) +
              "\nhalftones in " + light_name(c.light) + " light";
    } else {
      const Compared& r = c.rows[static_cast<std::size_t>(i - 1)];
      shown_grays(r.levels, shown);
      put_picture(sheet, l, x, y, shown, c.width, c.height);
      label = "<b>" + std::string(r.quantizer->name) + "</b>" + (i == 1 ? "  (default)" : "") +
              "\n" + std::to_string(r.bytes) + " bytes, " + std::string(method_option(r.method)) +
              "\nPSNR " + format("%.2f", r.quality.psnr) + " dB, SSIM " +
              format("%.4f", r.quality.ssim);
    }
    if (!put_label(sheet, l, x, y + l.scale * c.height + kLabelGap, l.cell_width, kLabelHeight,
                   label, error)) {
      return false;
    }
  }
  const Ref<VipsImage> image(vips_image_new_from_memory(sheet.data(), sheet.size(), l.width,
                                                        l.height, 1, VIPS_FORMAT_UCHAR));
  void* buf = nullptr;
  std::size_t len = 0;
  if (!image || vips_pngsave_buffer(image.get(), &buf, &len, nullptr) != 0) {
    error = std::string("cannot write the sheet: ") + vips_error_buffer();
    vips_error_clear();
    return false;
  }
  png.assign(static_cast<uint8_t*>(buf), static_cast<uint8_t*>(buf) + len);
  g_free(buf);
  return true;
}

}  // namespace graypak
