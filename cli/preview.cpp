// Previews of a checked .lui picture: the PNG writers (through libpng) and the
// BMP builder.
#include "cli/preview.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

namespace graypak {

namespace {

// Where libpng's error handler leaves its message before it jumps back.
struct PngError {
  char text[256];
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* e = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(e->text, sizeof e->text, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// One output row, scaled, 2-bit samples packed four to a byte, first sample in
// the top bits: sample = 3 - level.
void pack_png_row(const uint8_t* levels, int width, int scale, uint8_t* row) {
  const std::size_t out_width = static_cast<std::size_t>(width) * scale;
  std::memset(row, 0, (out_width + 3) / 4);
  for (std::size_t x = 0; x < out_width; ++x) {
    const auto sample = static_cast<uint8_t>(3 - levels[x / scale]);
    row[x / 4] |= static_cast<uint8_t>(sample << (6 - 2 * (x % 4)));
  }
}

// One output row, scaled, each level drawn as its gray.
void gray_png_row(const uint8_t* levels, int width, int scale, const uint8_t* grays, uint8_t* row) {
  const std::size_t out_width = static_cast<std::size_t>(width) * scale;
  for (std::size_t x = 0; x < out_width; ++x) {
    row[x] = grays[levels[x / scale] & 3];
  }
}

// Everything libpng does for one image: bit depth 2 packs `pixels`, levels,
// into samples; bit depth 8 writes `pixels` as they are, grays, or with
// `grays` given, levels drawn as those grays; each row and column is
// repeated `scale` times (1 for grays as they are). `level` is zlib's. A
// libpng error jumps back to the setjmp here, so no object with a destructor
// lives in this frame and `row` is owned by the caller.
bool png_stream(png_structp png, png_infop info, std::FILE* f, const uint8_t* pixels, int width,
                int height, int scale, int depth, const uint8_t* grays, int level, uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) {
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, level);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width) * scale,
               static_cast<png_uint_32>(height) * scale, depth, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const uint8_t* out = pixels + static_cast<std::size_t>(y) * width;
    if (depth == 2) {
      pack_png_row(out, width, scale, row);
      out = row;
    } else if (grays != nullptr) {
      gray_png_row(out, width, scale, grays, row);
      out = row;
    }
    for (int k = 0; k < scale; ++k) {
      png_write_row(png, out);
    }
  }
  png_write_end(png, nullptr);
  return true;
}

// One image written with libpng, as png_stream does it.
bool write_png_file(std::FILE* f, const uint8_t* pixels, int width, int height, int scale,
                    int depth, const uint8_t* grays, int level, std::string& error) {
  PngError e{};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, on_png_error, on_png_warning);
  if (png == nullptr) {
    error = "cannot start libpng";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "cannot start libpng";
    return false;
  }
  const std::size_t out_width = static_cast<std::size_t>(width) * scale;
  std::vector<uint8_t> row(depth == 2 ? (out_width + 3) / 4 : grays != nullptr ? out_width : 0);
  const bool ok =
      png_stream(png, info, f, pixels, width, height, scale, depth, grays, level, row.data());
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    error = e.text;
  }
  return ok;
}

void put_le(std::vector<uint8_t>& v, std::size_t at, uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    v[at + i] = static_cast<uint8_t>(x >> 8 * i);
  }
}

std::size_t bmp_stride(std::size_t out_width) { return (3 * out_width + 3) / 4 * 4; }

}  // namespace

bool write_png(std::FILE* f, std::span<const uint8_t> levels, int width, int height, int scale,
               std::string& error) {
  return write_png_file(f, levels.data(), width, height, scale, 2, nullptr, Z_DEFAULT_COMPRESSION,
                        error);
}

bool write_shown_png(std::FILE* f, std::span<const uint8_t> levels, int width, int height,
                     int scale, const LevelGrays& grays, std::string& error) {
  if (grays == kUsualGrays) {
    return write_png(f, levels, width, height, scale, error);
  }
  return write_png_file(f, levels.data(), width, height, scale, 8, grays.data(),
                        Z_DEFAULT_COMPRESSION, error);
}

bool write_gray_png(std::FILE* f, std::span<const uint8_t> grays, int width, int height,
                    std::string& error) {
  // Level 4 writes a 2640x1708 contact sheet in half the time of the default
  // 6, for a file 9% larger.
  return write_png_file(f, grays.data(), width, height, 1, 8, nullptr, 4, error);
}

uint64_t bmp_size(int width, int height, int scale) {
  return 54 + bmp_stride(static_cast<std::size_t>(width) * scale) *
                  (static_cast<uint64_t>(height) * scale);
}

std::vector<uint8_t> bmp_bytes(std::span<const uint8_t> levels, int width, int height, int scale,
                               const LevelGrays& grays) {
  const std::size_t out_width = static_cast<std::size_t>(width) * scale;
  const std::size_t out_height = static_cast<std::size_t>(height) * scale;
  const std::size_t stride = bmp_stride(out_width);
  const auto size = static_cast<std::size_t>(bmp_size(width, height, scale));
  std::vector<uint8_t> f(size, 0);
  f[0] = 'B';
  f[1] = 'M';
  put_le(f, 2, static_cast<uint32_t>(size), 4);
  put_le(f, 10, 54, 4);                                          // pixel data offset
  put_le(f, 14, 40, 4);                                          // information header size
  put_le(f, 18, static_cast<uint32_t>(out_width), 4);            // width
  put_le(f, 22, static_cast<uint32_t>(out_height), 4);           // height, positive: bottom-up
  put_le(f, 26, 1, 2);                                           // planes
  put_le(f, 28, 24, 2);                                          // bits per pixel
  put_le(f, 34, static_cast<uint32_t>(stride * out_height), 4);  // image size
  put_le(f, 38, 2835, 4);                                        // 72 dpi, horizontal
  put_le(f, 42, 2835, 4);                                        // and vertical
  // The row under construction, then copied to each of its `scale` places.
  std::vector<uint8_t> row(stride, 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = levels.data() + static_cast<std::size_t>(y) * width;
    for (std::size_t x = 0; x < out_width; ++x) {
      const uint8_t gray = grays[in[x / scale] & 3];
      std::memset(&row[3 * x], gray, 3);
    }
    for (int k = 0; k < scale; ++k) {
      const std::size_t out_y = static_cast<std::size_t>(y) * scale + k;
      std::memcpy(&f[54 + (out_height - 1 - out_y) * stride], row.data(), stride);
    }
  }
  return f;
}

}  // namespace graypak
