// A picture through libvips onto the panel, by the core's layout (place.h).
// The order follows what keeps a large picture cheap: the header alone is
// read first (so a picture too large is refused before decoding), JPEG files
// are decoded already shrunk by up to 8 when the panel is much smaller, the
// rows stream through the resize in one pass, and only the small result is
// held whole to be turned upright, rotated and laid on the panel.
#include "luimake/picture.h"

#include <vips/vips.h>

#include <algorithm>
#include <cmath>

#include "core/pixels/tone.h"
#include "luimake/vips_open.h"

namespace graypak {

namespace {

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
bool resize_rgba(Image& image, int source_width, int source_height, const Layout& l,
                 std::string& error) {
  VipsImage* out = nullptr;
  VipsImage* in = image.get();
  if (vips_image_get_interpretation(in) == VIPS_INTERPRETATION_CMYK &&
      !step(vips_colourspace(in, &out, VIPS_INTERPRETATION_sRGB, nullptr), out, image, error)) {
    return false;
  }
  // The crop, in the pixels of the picture as decoded (perhaps shrunk): the
  // layout's own when the decoder did not shrink it.
  const int x_size = image.get()->Xsize;
  const int y_size = image.get()->Ysize;
  const int cw = std::clamp(
      static_cast<int>(std::lround(static_cast<double>(l.crop_width) * x_size / source_width)), 1,
      x_size);
  const int ch = std::clamp(
      static_cast<int>(std::lround(static_cast<double>(l.crop_height) * y_size / source_height)), 1,
      y_size);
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
      !step(vips_embed(image.get(), &out, l.x, l.y, l.panel_width, l.panel_height, "extend",
                       VIPS_EXTEND_BLACK, nullptr),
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
  const Layout l = place(width, height, vips_image_get_orientation(image.get()), placement);
  if (const int shrink = jpeg ? jpeg_shrink(l) : 1; shrink > 1) {
    if (!open_picture(bytes, shrink, image, jpeg, kind, error)) {
      return damaged();
    }
  }
  if (!resize_rgba(image, width, height, l, error) ||
      !lay_on_panel(image, placement, l, out, error)) {
    return damaged();
  }
  return true;
}

}  // namespace graypak
