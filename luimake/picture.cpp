// Decoding and resizing through libvips. The order follows what keeps a
// large picture cheap: the header alone is read first (so a picture too
// large is refused before decoding), JPEG files are decoded already shrunk by
// up to 8 when the panel is much smaller, the rows stream through the resize
// in one pass, and only the small result is held whole to be turned upright,
// rotated and laid on the panel.
#include "luimake/picture.h"

#include <gmodule.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "core/pixels/panel.h"
#include "core/pixels/tone.h"
#include "luimake/vips_ref.h"

namespace graypak {

namespace {

using Image = Ref<VipsImage>;

// libvips's reason for the last failure, as one line for a person: its first
// line less the name of the operation in front.
std::string library_error() {
  char* text = vips_error_buffer_copy();
  std::string_view s = text != nullptr ? text : "";
  s = s.substr(0, s.find('\n'));
  if (const std::size_t colon = s.find(": ");
      colon != std::string_view::npos && s.substr(0, colon).find(' ') == std::string_view::npos) {
    s.remove_prefix(colon + 2);
  }
  // ImageMagick adds where in its sources it failed: " `name' @ error/bmp.c/...".
  s = s.substr(0, s.find(" `"));
  if (s.starts_with("libMagick error: ")) {
    s.remove_prefix(17);
  }
  std::string reason(s.empty() ? "the picture cannot be decoded" : s);
  g_free(text);
  return reason;
}

// Keeps the result of a libvips call that fills `out` and returns 0. `out`
// is taken by reference: it is read only once the call has filled it.
bool step(int status, VipsImage*& out, Image& into, std::string& error) {
  if (status != 0) {
    error = library_error();
    return false;
  }
  into = Image(out);
  out = nullptr;
  return true;
}

// The libvips loaders luimake uses, by the type name libvips gives them. Any
// other that libvips has (SVG, PDF and others through helper libraries) is
// refused: it is no picture a panel is made from, and each is more code
// reading untrusted bytes.
constexpr std::string_view kLoaders[] = {
    "VipsForeignLoadPngSource",  "VipsForeignLoadJpegSource", "VipsForeignLoadNsgifSource",
    "VipsForeignLoadWebpSource", "VipsForeignLoadTiffSource", "VipsForeignLoadPpmSource",
};

constexpr const char* kKinds = "not a PNG, JPEG, GIF, BMP, PNM, WebP or TIFF picture";

// libvips loads every module it finds when it starts: PDF and SVG (poppler,
// rsvg), HEIF, JPEG XL, OpenSlide and ImageMagick, some 30 ms of a run that
// luimake never uses but for ImageMagick's BMP loader. It looks for them
// under $VIPSHOME/lib; start_library points that nowhere, and the one module
// luimake needs is loaded here the first time a BMP comes.
bool load_magick_module() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    loaded = g_module_open(LUIMAKE_VIPS_MODULES "/vips-magick.so", G_MODULE_BIND_LOCAL) != nullptr;
  });
  return loaded;
}

bool is_bmp(std::span<const uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

// Opens the picture lazily (the header is read, the pixels when asked for),
// decoding a JPEG shrunk by `shrink` (1, 2, 4 or 8). libvips 8.14 reads BMP
// only through its ImageMagick loader, which takes a buffer and sniffs the
// format itself: it is used for files that start as a BMP does and for
// nothing else.
bool open_picture(std::span<const uint8_t> bytes, int shrink, Image& image, bool& jpeg,
                  std::string& kind, std::string& error) {
  VipsImage* out = nullptr;
  if (bytes.empty()) {
    error = "the file is empty";
    return false;
  }
  if (is_bmp(bytes)) {
    jpeg = false;
    kind = "BMP";
    if (!load_magick_module()) {
      error = "BMP files need libvips's ImageMagick module, " LUIMAKE_VIPS_MODULES
              "/vips-magick.so, which cannot be loaded";
      kind.clear();
      return false;
    }
    return step(
        vips_magickload_buffer(const_cast<uint8_t*>(bytes.data()), bytes.size(), &out, "access",
                               VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR, nullptr),
        out, image, error);
  }
  const Ref<VipsSource> source(vips_source_new_from_memory(bytes.data(), bytes.size()));
  if (!source) {
    error = library_error();
    return false;
  }
  const char* loader = vips_foreign_find_load_source(source.get());
  vips_error_clear();
  if (loader == nullptr ||
      std::find(std::begin(kLoaders), std::end(kLoaders), loader) == std::end(kLoaders)) {
    error = kKinds;
    return false;
  }
  jpeg = std::string_view(loader) == "VipsForeignLoadJpegSource";
  constexpr std::pair<std::string_view, const char*> kinds[] = {{"Png", "PNG"},   {"Jpeg", "JPEG"},
                                                                {"gif", "GIF"},   {"Webp", "WebP"},
                                                                {"Tiff", "TIFF"}, {"Ppm", "PNM"}};
  for (const auto& [part, name] : kinds) {
    if (std::string_view(loader).find(part) != std::string_view::npos) {
      kind = name;
    }
  }
  if (jpeg) {
    return step(
        vips_jpegload_source(source.get(), &out, "shrink", shrink, "access", VIPS_ACCESS_SEQUENTIAL,
                             "fail_on", VIPS_FAIL_ON_ERROR, nullptr),
        out, image, error);
  }
  out = vips_image_new_from_source(source.get(), "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                   VIPS_FAIL_ON_ERROR, nullptr);
  return step(out == nullptr ? -1 : 0, out, image, error);
}

// How the picture lies on the panel: the size it is resized to before it is
// turned upright, and the panel.
struct Layout {
  int source_width = 0;  // the picture as stored, before turning
  int source_height = 0;
  int crop_width = 0;  // the centred part of it that is shown
  int crop_height = 0;
  int width = 0;  // that part resized, before turning
  int height = 0;
  int panel_width = 0;
  int panel_height = 0;
};

// Whether the EXIF orientation turns the picture a quarter: 5 to 8 do.
bool quarter_turn(int orientation) { return orientation >= 5 && orientation <= 8; }

// A centred crop looks the same whichever way the picture is turned or
// mirrored, so the crop and the size are worked out as the picture will
// stand and only swapped back for a quarter turn. `cover` crops before it
// resizes: the part shown is never enlarged beyond the panel, however long
// and thin the picture.
Layout layout(int width, int height, int orientation, const Placement& p) {
  const bool swap = quarter_turn(orientation) != (p.rotate == 90 || p.rotate == 270);
  const int w = swap ? height : width;
  const int h = swap ? width : height;
  PanelSize panel{p.width, p.height};
  if (panel.width == 0 || panel.height == 0) {
    panel = default_panel_size(w, h);
  }
  const double sx = static_cast<double>(panel.width) / w;
  const double sy = static_cast<double>(panel.height) / h;
  int cw = w;
  int ch = h;
  int tw = panel.width;
  int th = panel.height;
  if (p.fit == Fit::contain) {
    const double s = std::min(sx, sy);
    tw = std::clamp(static_cast<int>(std::lround(w * s)), 1, panel.width);
    th = std::clamp(static_cast<int>(std::lround(h * s)), 1, panel.height);
  } else if (p.fit == Fit::cover) {
    const double s = std::max(sx, sy);
    cw = std::clamp(static_cast<int>(std::lround(panel.width / s)), 1, w);
    ch = std::clamp(static_cast<int>(std::lround(panel.height / s)), 1, h);
  }
  Layout l{width,          height,         swap ? ch : cw, swap ? cw : ch,
           swap ? th : tw, swap ? tw : th, panel.width,    panel.height};
  return l;
}

// The JPEG shrink-on-load factor: the largest of 8, 4 and 2 that still
// leaves at least twice the pixels of the target in each direction. The
// decoder's shrink averages code values, not light; the resize after it, in
// linear light, keeps the final say.
int jpeg_shrink(const Layout& l) {
  for (const int s : {8, 4, 2}) {
    if (l.crop_width / s >= 2 * l.width && l.crop_height / s >= 2 * l.height) {
      return s;
    }
  }
  return 1;
}

// Lookup tables for libvips from the core's sRGB tables: 8-bit code values
// to 16-bit linear light, and back.
struct LinearTables {
  Image to_linear;
  Image to_srgb;
};

const LinearTables& linear_tables() {
  static const LinearTables tables = [] {
    std::vector<uint16_t> up(256);
    for (std::size_t v = 0; v < up.size(); ++v) {
      up[v] = srgb_to_linear(static_cast<uint8_t>(v));
    }
    std::vector<uint8_t> down(65536);
    for (std::size_t v = 0; v < down.size(); ++v) {
      down[v] = linear_to_srgb(static_cast<uint16_t>(v));
    }
    return LinearTables{Image(vips_image_new_from_memory_copy(up.data(), 2 * up.size(), 256, 1, 1,
                                                              VIPS_FORMAT_USHORT)),
                        Image(vips_image_new_from_memory_copy(down.data(), down.size(), 65536, 1, 1,
                                                              VIPS_FORMAT_UCHAR))};
  }();
  return tables;
}

// sRGB (or gray) code values, any depth, as 8-bit RGBA at the layout's size.
// A resize runs in linear light with premultiplied alpha, so that a fine
// black and white pattern shrinks to the gray of its light and a transparent
// pixel gives no colour to its neighbours.
bool resize_rgba(Image& image, const Layout& l, std::string& error) {
  VipsImage* out = nullptr;
  VipsImage* in = image.get();
  if (vips_image_get_interpretation(in) == VIPS_INTERPRETATION_CMYK &&
      !step(vips_colourspace(in, &out, VIPS_INTERPRETATION_sRGB, nullptr), out, image, error)) {
    return false;
  }
  // The crop, in the pixels of the picture as decoded (perhaps shrunk).
  const int x_size = image.get()->Xsize;
  const int y_size = image.get()->Ysize;
  const int cw = std::clamp(
      static_cast<int>(std::lround(static_cast<double>(l.crop_width) * x_size / l.source_width)), 1,
      x_size);
  const int ch = std::clamp(
      static_cast<int>(std::lround(static_cast<double>(l.crop_height) * y_size / l.source_height)),
      1, y_size);
  if ((cw != x_size || ch != y_size) &&
      !step(vips_extract_area(image.get(), &out, (x_size - cw) / 2, (y_size - ch) / 2, cw, ch,
                              nullptr),
            out, image, error)) {
    return false;
  }
  const bool alpha = vips_image_hasalpha(image.get()) != 0;
  const bool resize = image.get()->Xsize != l.width || image.get()->Ysize != l.height;
  const double hscale = static_cast<double>(l.width) / image.get()->Xsize;
  const double vscale = static_cast<double>(l.height) / image.get()->Ysize;
  if (resize && !alpha) {
    // Opaque pictures, most photos, take a faster way through 16-bit linear
    // light, by the core's own tables.
    const LinearTables& t = linear_tables();
    if (!step(vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr), out, image,
              error) ||
        !step(vips_cast_uchar(image.get(), &out, nullptr), out, image, error) ||
        !step(vips_maplut(image.get(), &out, t.to_linear.get(), nullptr), out, image, error) ||
        !step(vips_resize(image.get(), &out, hscale, "vscale", vscale, "kernel",
                          VIPS_KERNEL_LANCZOS3, nullptr),
              out, image, error) ||
        !step(vips_maplut(image.get(), &out, t.to_srgb.get(), nullptr), out, image, error)) {
      return false;
    }
  } else if (resize) {
    if (!step(vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_scRGB, nullptr), out, image,
              error) ||
        (alpha && !step(vips_premultiply(image.get(), &out, nullptr), out, image, error)) ||
        !step(vips_resize(image.get(), &out, hscale, "vscale", vscale, "kernel",
                          VIPS_KERNEL_LANCZOS3, nullptr),
              out, image, error) ||
        (alpha && !step(vips_unpremultiply(image.get(), &out, nullptr), out, image, error))) {
      return false;
    }
  }
  if (!step(vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr), out, image,
            error) ||
      !step(vips_cast_uchar(image.get(), &out, nullptr), out, image, error)) {
    return false;
  }
  if (!alpha && !step(vips_bandjoin_const1(image.get(), &out, 255.0, nullptr), out, image, error)) {
    return false;
  }
  return true;
}

// The resized picture held whole, turned upright, rotated and laid on the
// panel: centred, with transparent margins or cropped evenly.
bool lay_on_panel(Image& image, const Placement& p, const Layout& l, Picture& picture,
                  std::string& error) {
  VipsImage* out = nullptr;
  Image whole(vips_image_copy_memory(image.get()));
  if (!whole) {
    error = library_error();
    return false;
  }
  image = std::move(whole);
  const VipsAngle angles[] = {VIPS_ANGLE_D0, VIPS_ANGLE_D90, VIPS_ANGLE_D180, VIPS_ANGLE_D270};
  if (!step(vips_autorot(image.get(), &out, nullptr), out, image, error) ||
      (p.rotate != 0 &&
       !step(vips_rot(image.get(), &out, angles[p.rotate / 90 % 4], nullptr), out, image, error)) ||
      !step(vips_gravity(image.get(), &out, VIPS_COMPASS_DIRECTION_CENTRE, l.panel_width,
                         l.panel_height, "extend", VIPS_EXTEND_BLACK, nullptr),
            out, image, error)) {
    return false;
  }
  std::size_t size = 0;
  void* pixels = vips_image_write_to_memory(image.get(), &size);
  if (pixels == nullptr) {
    error = library_error();
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(pixels);
  picture.width = l.panel_width;
  picture.height = l.panel_height;
  picture.rgba.assign(bytes, bytes + size);
  g_free(pixels);
  if (picture.rgba.size() != 4 * static_cast<std::size_t>(l.panel_width) * l.panel_height) {
    error = "the picture decoded to an unexpected layout";
    return false;
  }
  return true;
}

}  // namespace

bool load_picture(std::span<const uint8_t> bytes, const Placement& placement, Picture& out,
                  std::string& error) {
  Image image;
  bool jpeg = false;
  std::string kind;
  // A reason from the library is about a damaged file: say which kind.
  const auto damaged = [&] {
    error = "damaged or cut-short " + kind + ": " + error;
    return false;
  };
  if (!open_picture(bytes, 1, image, jpeg, kind, error)) {
    return kind.empty() ? false : damaged();
  }
  const int width = image.get()->Xsize;
  const int height = image.get()->Ysize;
  if (int64_t{width} * height > kMaxPicturePixels) {
    error = std::to_string(width) + "x" + std::to_string(height) +
            " pixels is more than the 100 million luimake decodes";
    return false;
  }
  const Layout l = layout(width, height, vips_image_get_orientation(image.get()), placement);
  if (const int shrink = jpeg ? jpeg_shrink(l) : 1; shrink > 1) {
    if (!open_picture(bytes, shrink, image, jpeg, kind, error)) {
      return damaged();
    }
  }
  if (!resize_rgba(image, l, error) || !lay_on_panel(image, placement, l, out, error)) {
    return damaged();
  }
  return true;
}

bool start_library(std::string& error) {
  static std::once_flag once;
  static bool started = false;
  static std::string reason;
  std::call_once(once, [] {
    // See load_magick_module. A VIPSHOME of the user's own is put back.
    const char* home = std::getenv("VIPSHOME");
    const std::string saved = home != nullptr ? home : "";
    setenv("VIPSHOME", "/nonexistent/luimake-loads-its-own-modules", 1);
    started = VIPS_INIT("luimake") == 0;
    if (home != nullptr) {
      setenv("VIPSHOME", saved.c_str(), 1);
    } else {
      unsetenv("VIPSHOME");
    }
    if (!started) {
      reason = library_error();
      return;
    }
    // Every picture is decoded once: a cache of operations would only hold
    // memory. One thread per picture: a batch runs one picture per core.
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    // A failure is reported once, with the picture's name, by the caller;
    // libvips's own warnings about it would only repeat it without the name.
    // Some malformed headers (a PNM of height 0) also make libvips set an
    // out-of-range property, which GObject warns of: the file is refused or
    // read all the same, so that warning says nothing to a user either.
    for (const char* domain : {"VIPS", "GLib-GObject"}) {
      g_log_set_handler(
          domain, G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
          nullptr);
    }
  });
  error = reason;
  return started;
}

}  // namespace graypak
