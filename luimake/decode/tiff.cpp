// TIFF pictures through libtiff: the first page, read from memory a band of
// strips or a row of tiles at a time with TIFFRGBAImage, which turns every
// photometric libtiff knows (gray, palette, RGB, YCbCr, CMYK, CIELab, 16-bit
// samples, alpha) into 8-bit RGBA.
//
// libtiff is loaded with dlopen at the first TIFF, not linked: it brings
// eight more shared libraries (Lerc, JBIG, zstd, lzma, deflate...) and linking
// them costs every luimake run about 1 ms at start, TIFF or not. Its errors
// and warnings go to handlers of this call (TIFFOpenOptions, libtiff 4.5),
// never to the library's global ones.
#include <dlfcn.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "luimake/decode/formats.h"

namespace graypak {

namespace {

// libtiff's functions this file calls, looked up once.
struct TiffApi {
  decltype(&TIFFOpenOptionsAlloc) options_alloc;
  decltype(&TIFFOpenOptionsFree) options_free;
  decltype(&TIFFOpenOptionsSetMaxSingleMemAlloc) options_max_alloc;
  decltype(&TIFFOpenOptionsSetErrorHandlerExtR) options_errors;
  decltype(&TIFFOpenOptionsSetWarningHandlerExtR) options_warnings;
  decltype(&TIFFClientOpenExt) client_open;
  decltype(&TIFFClose) close;
  decltype(&TIFFGetField) get_field;
  decltype(&TIFFGetFieldDefaulted) get_field_defaulted;
  decltype(&TIFFIsTiled) is_tiled;
  decltype(&TIFFNumberOfStrips) strips;
  decltype(&TIFFNumberOfTiles) tiles;
  decltype(&TIFFGetStrileOffset) strile_offset;
  decltype(&TIFFGetStrileByteCount) strile_bytes;
  decltype(&TIFFStripSize64) strip_size;
  decltype(&TIFFTileSize64) tile_size;
  decltype(&TIFFRGBAImageOK) rgba_ok;
  decltype(&TIFFRGBAImageBegin) rgba_begin;
  decltype(&TIFFRGBAImageGet) rgba_get;
  decltype(&TIFFRGBAImageEnd) rgba_end;
};

template <typename F>
bool find(void* library, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(library, name));
  return f != nullptr;
}

// The table, or null when libtiff is not installed (or too old: the
// per-TIFF error handlers came in 4.5, the first libtiff.so.6).
const TiffApi* tiff_api() {
  static TiffApi api;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void* lib = dlopen("libtiff.so.6", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      return;
    }
    loaded =
        find(lib, "TIFFOpenOptionsAlloc", api.options_alloc) &&
        find(lib, "TIFFOpenOptionsFree", api.options_free) &&
        find(lib, "TIFFOpenOptionsSetMaxSingleMemAlloc", api.options_max_alloc) &&
        find(lib, "TIFFOpenOptionsSetErrorHandlerExtR", api.options_errors) &&
        find(lib, "TIFFOpenOptionsSetWarningHandlerExtR", api.options_warnings) &&
        find(lib, "TIFFClientOpenExt", api.client_open) && find(lib, "TIFFClose", api.close) &&
        find(lib, "TIFFGetField", api.get_field) &&
        find(lib, "TIFFGetFieldDefaulted", api.get_field_defaulted) &&
        find(lib, "TIFFIsTiled", api.is_tiled) && find(lib, "TIFFNumberOfStrips", api.strips) &&
        find(lib, "TIFFNumberOfTiles", api.tiles) &&
        find(lib, "TIFFGetStrileOffset", api.strile_offset) &&
        find(lib, "TIFFGetStrileByteCount", api.strile_bytes) &&
        find(lib, "TIFFStripSize64", api.strip_size) &&
        find(lib, "TIFFTileSize64", api.tile_size) && find(lib, "TIFFRGBAImageOK", api.rgba_ok) &&
        find(lib, "TIFFRGBAImageBegin", api.rgba_begin) &&
        find(lib, "TIFFRGBAImageGet", api.rgba_get) && find(lib, "TIFFRGBAImageEnd", api.rgba_end);
    // The library stays loaded for the life of the process.
  });
  return loaded ? &api : nullptr;
}

// The file in memory as libtiff reads it, and the first error libtiff gave.
struct TiffFile {
  std::span<const uint8_t> bytes;
  uint64_t at = 0;
  bool read_past_end = false;
  char message[256] = {};
};

TiffFile& file_of(thandle_t h) { return *static_cast<TiffFile*>(h); }

tmsize_t read_proc(thandle_t h, void* into, tmsize_t size) {
  TiffFile& f = file_of(h);
  if (size <= 0) {
    return 0;
  }
  const uint64_t left = f.at < f.bytes.size() ? f.bytes.size() - f.at : 0;
  const uint64_t n = std::min<uint64_t>(left, static_cast<uint64_t>(size));
  if (n < static_cast<uint64_t>(size)) {
    f.read_past_end = true;
  }
  if (n > 0) {
    std::memcpy(into, f.bytes.data() + f.at, n);
  }
  f.at += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seek_proc(thandle_t h, toff_t offset, int whence) {
  TiffFile& f = file_of(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) {
    base = f.at;
  } else if (whence == SEEK_END) {
    base = f.bytes.size();
  }
  if (offset > UINT64_MAX - base) {
    return static_cast<toff_t>(-1);
  }
  f.at = base + offset;
  return f.at;
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return file_of(h).bytes.size(); }
// The file is mapped as it is: libtiff reads the strips in place (it maps
// files read-only itself, so it never writes there). Reading them through
// read_proc instead would trip libtiff 4.5.0's check of uncompressed tiles,
// which compares the tile's size with its read buffer rounded up to 1 KB.
int map_proc(thandle_t h, void** base, toff_t* size) {
  TiffFile& f = file_of(h);
  *base = const_cast<uint8_t*>(f.bytes.data());
  *size = f.bytes.size();
  return 1;
}
void unmap_proc(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
  TiffFile& f = *static_cast<TiffFile*>(user);
  if (f.message[0] == '\0') {
    (void)module;
    std::vsnprintf(f.message, sizeof f.message, format, args);
  }
  return 1;
}

// libtiff warns of tags it does not know, fields it fixed up and the like;
// none of it stops a picture that decodes.
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
  const TiffApi* api;
  void operator()(TIFF* t) const { api->close(t); }
};
struct ImageEnd {
  const TiffApi* api;
  void operator()(TIFFRGBAImage* img) const { api->rgba_end(img); }
};
struct OptionsFree {
  const TiffApi* api;
  void operator()(TIFFOpenOptions* o) const { api->options_free(o); }
};

// The first row whose data lies (partly) past the end of the file, or
// `height` when every strip or tile is inside it.
uint32_t first_missing_row(const TiffApi& api, TIFF* tif, uint64_t file_size, uint32_t width,
                           uint32_t height) {
  const bool tiled = api.is_tiled(tif) != 0;
  const uint32_t count = tiled ? api.tiles(tif) : api.strips(tif);
  uint32_t band = 0;
  uint32_t across = 1;
  if (tiled) {
    uint32_t tile_width = 0;
    api.get_field(tif, TIFFTAG_TILEWIDTH, &tile_width);
    api.get_field(tif, TIFFTAG_TILELENGTH, &band);
    across = tile_width > 0 ? (width + tile_width - 1) / tile_width : 1;
  } else {
    api.get_field_defaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
  }
  band = std::clamp<uint32_t>(band, 1, std::max<uint32_t>(height, 1));
  const uint64_t per_plane = (uint64_t{height} + band - 1) / band * across;
  uint64_t first = height;
  for (uint32_t s = 0; s < count; ++s) {
    const uint64_t offset = api.strile_offset(tif, s);
    const uint64_t bytes = api.strile_bytes(tif, s);
    if (offset > file_size || bytes > file_size - offset) {
      first = std::min<uint64_t>(first, (s % per_plane) / across * band);
    }
  }
  return static_cast<uint32_t>(first);
}

// libtiff hands out packed ABGR words with the alpha associated; rows go out
// as RGBA bytes with straight alpha.
void unpack_row(const uint32_t* in, uint8_t* out, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, out += 4) {
    const uint32_t p = in[x];
    const uint32_t a = TIFFGetA(p);
    uint32_t rgb[3] = {TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)};
    if (a < 255) {
      for (uint32_t& c : rgb) {
        c = a == 0 ? 0 : std::min<uint32_t>(((c * 255) + (a / 2)) / a, 255);
      }
    }
    out[0] = static_cast<uint8_t>(rgb[0]);
    out[1] = static_cast<uint8_t>(rgb[1]);
    out[2] = static_cast<uint8_t>(rgb[2]);
    out[3] = static_cast<uint8_t>(a);
  }
}

// Whether the file ends before its first directory does: before the
// directory itself or before a value it points to. Writers that put the
// directory after the pixels (libtiff among them) leave none in a file cut
// short. Classic TIFF and BigTIFF, either byte order.
bool directory_cut(std::span<const uint8_t> b) {
  if (b.size() < 8) {
    return true;
  }
  const bool big_endian = b[0] == 'M';
  auto fits = [&](uint64_t at, uint64_t length) {
    return at <= b.size() && length <= b.size() - at;
  };
  auto read = [&](uint64_t at, std::size_t width) -> std::optional<uint64_t> {
    if (!fits(at, width)) {
      return std::nullopt;
    }
    uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
      v = (v << 8) | b[at + (big_endian ? i : width - 1 - i)];
    }
    return v;
  };
  const bool big_tiff = read(2, 2) == 43;
  const std::size_t word = big_tiff ? 8 : 4;  // offsets, counts and inline values
  const auto ifd = read(big_tiff ? 8 : 4, word);
  const auto count = ifd ? read(*ifd, big_tiff ? 8 : 2) : std::nullopt;
  if (!count) {
    return true;
  }
  const uint64_t entries = *ifd + (big_tiff ? 8 : 2);
  const uint64_t entry = big_tiff ? 20 : 12;
  if (*count > (b.size() - std::min<uint64_t>(entries, b.size())) / entry) {
    return true;
  }
  for (uint64_t i = 0; i < *count; ++i) {
    const uint64_t at = entries + (i * entry);
    const auto type = read(at + 2, 2);
    const auto n = read(at + 4, word);
    if (!type || !n) {
      return true;
    }
    // Bytes of each field type: BYTE ASCII SHORT LONG RATIONAL SBYTE
    // UNDEFINED SSHORT SLONG SRATIONAL FLOAT DOUBLE IFD, then the 64-bit
    // LONG8 SLONG8 IFD8.
    constexpr uint8_t kSizes[19] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
    const uint64_t size = *type < std::size(kSizes) ? kSizes[*type] : 0;
    if (size == 0 || *n <= word / size) {
      continue;  // a type libtiff skips, or a value held in the entry
    }
    const auto offset = read(at + 4 + word, word);
    if (!offset || *n > b.size() / size || !fits(*offset, *n * size)) {
      return true;
    }
  }
  return false;
}

std::string reason(const TiffFile& f, const char* otherwise) {
  return f.message[0] != '\0' ? std::string(f.message) : std::string(otherwise);
}

}  // namespace

bool decode_tiff(std::span<const uint8_t> bytes, const DecodeLimits& limits, DecodeTarget& target,
                 std::string& error) {
  const TiffApi* api = tiff_api();
  if (api == nullptr) {
    error = "TIFF pictures need libtiff 4.5 or later (libtiff.so.6), which is not installed";
    return false;
  }
  TiffFile file;
  file.bytes = bytes;
  const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(api->options_alloc(),
                                                              OptionsFree{api});
  if (options == nullptr) {
    error = "out of memory opening the TIFF picture";
    return false;
  }
  api->options_errors(options.get(), on_error, &file);
  api->options_warnings(options.get(), on_warning, &file);
  // No single allocation of libtiff's is larger than a whole picture at the
  // limit in 16-bit RGBA; a file whose tags ask for more is lying.
  api->options_max_alloc(options.get(), static_cast<tmsize_t>(limits.max_pixels * 8 + (16 << 20)));
  const std::unique_ptr<TIFF, TiffClose> tif(
      api->client_open("", "r", &file, read_proc, write_proc, seek_proc, close_proc, size_proc,
                       map_proc, unmap_proc, options.get()),
      TiffClose{api});
  if (tif == nullptr) {
    error = file.read_past_end || directory_cut(bytes)
                ? "truncated: the file ends before its TIFF directory"
                : reason(file, "not a TIFF file libtiff reads");
    return false;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  api->get_field(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  api->get_field(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  if (int64_t{width} * height > limits.max_pixels) {
    error = too_many_pixels(width, height, limits);
    return false;
  }
  if (width == 0 || height == 0) {
    error = "a TIFF picture without pixels";
    return false;
  }
  char why[1024] = {};
  if (api->rgba_ok(tif.get(), why) == 0) {
    error = why[0] != '\0' ? why : "a kind of TIFF picture libtiff cannot turn into RGB";
    return false;
  }
  TIFFRGBAImage img{};
  if (api->rgba_begin(&img, tif.get(), 1, why) == 0) {
    error = why[0] != '\0' ? why : reason(file, "damaged TIFF picture");
    return false;
  }
  const std::unique_ptr<TIFFRGBAImage, ImageEnd> image(&img, ImageEnd{api});
  // Rows come as stored, top row of the file first; the orientation tag,
  // with the values EXIF took from it, says how to turn them.
  img.req_orientation = img.orientation;

  const bool tiled = api->is_tiled(tif.get()) != 0;
  uint32_t band = 0;
  api->get_field_defaulted(tif.get(), tiled ? TIFFTAG_TILELENGTH : TIFFTAG_ROWSPERSTRIP, &band);
  band = std::clamp<uint32_t>(band, 1, height);
  uint16_t photometric = 0;
  api->get_field_defaulted(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  uint64_t largest_strile = 0;
  const uint32_t striles = tiled ? api->tiles(tif.get()) : api->strips(tif.get());
  for (uint32_t s = 0; s < striles; ++s) {
    largest_strile = std::max(largest_strile, api->strile_bytes(tif.get(), s));
  }
  const uint32_t missing = first_missing_row(*api, tif.get(), bytes.size(), width, height);

  PictureInfo info;
  info.kind = "TIFF";
  info.width = static_cast<int>(width);
  info.height = static_cast<int>(height);
  info.orientation = img.orientation >= 1 && img.orientation <= 8 ? img.orientation : 1;
  info.alpha = img.alpha != 0 && photometric != PHOTOMETRIC_SEPARATED;
  // The band in RGBA, one decoded strip (a row of tiles is read a tile at a
  // time) with the raw bytes it came from, one output row, and libtiff's
  // directory and colour tables.
  const uint64_t decoded = tiled ? api->tile_size(tif.get()) : api->strip_size(tif.get());
  const int64_t raster = int64_t{width} * band * 4;
  info.memory = raster + static_cast<int64_t>(std::min<uint64_t>(decoded, INT64_MAX / 4)) +
                static_cast<int64_t>(std::min(largest_strile, uint64_t{bytes.size()})) +
                (int64_t{width} * 4) + (int64_t{512} * 1024);
  if (missing < height) {
    error = "truncated: " + std::to_string(missing) + " of " + std::to_string(height) + " rows";
    return false;
  }
  int shrink = 1;
  if (!target.header(info, shrink, error)) {
    return false;
  }
  const std::unique_ptr<uint32_t[]> pixels(new (std::nothrow)
                                               uint32_t[static_cast<std::size_t>(raster / 4)]);
  const std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[std::size_t{width} * 4]);
  if (pixels == nullptr || row == nullptr) {
    error = "out of memory decoding the TIFF picture";
    return false;
  }
  if (!target.frame(0, info.width, info.height, 0)) {
    return true;
  }
  for (uint32_t y = 0; y < height; y += band) {
    const uint32_t rows = std::min(band, height - y);
    img.row_offset = static_cast<int>(y);
    img.col_offset = 0;
    if (api->rgba_get(&img, pixels.get(), width, rows) == 0) {
      error = file.read_past_end
                  ? "truncated: " + std::to_string(y) + " of " + std::to_string(height) + " rows"
                  : reason(file, "damaged TIFF data");
      return false;
    }
    for (uint32_t r = 0; r < rows; ++r) {
      unpack_row(pixels.get() + (std::size_t{r} * width), row.get(), width);
      target.row({row.get(), std::size_t{width} * 4});
    }
  }
  return true;
}

}  // namespace graypak
