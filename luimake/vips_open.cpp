// Opening a picture file with libvips, and starting the library so that it
// loads only what luimake uses.
#include "luimake/vips_open.h"

#include <gmodule.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string_view>
#include <utility>

#include "luimake/picture.h"

namespace graypak {

namespace {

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

}  // namespace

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

bool step(int status, VipsImage*& out, Image& into, std::string& error) {
  if (status != 0) {
    error = library_error();
    return false;
  }
  into = Image(out);
  out = nullptr;
  return true;
}

// libvips 8.14 reads BMP only through its ImageMagick loader, which takes a
// buffer and sniffs the format itself: it is used for files that start as a
// BMP does and for nothing else.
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
