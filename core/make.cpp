// A .lui file, or bands of them, from pixels at panel size, one named step
// after another.
#include "core/make.h"

#include <utility>

#include "core/codec/payload.h"
#include "core/format/pack.h"
#include "core/pixels/panel.h"

namespace graypak {

namespace {

// tone, then quantize: the gray plane and the level plane of the pixels.
void levels_of(std::span<const uint8_t> rgba, int width, int height, const MakeSettings& settings,
               std::vector<uint8_t>& gray, std::vector<uint8_t>& levels) {
  // `rgba` must hold at least 4 * n bytes. The levels start as a copy of the gray plane, and the
  // quantizer then rewrites them in place to 0..3.
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  gray.resize(n);
  tone(rgba.first(4 * n), gray, settings.tone);
  levels = gray;
  run_quantizer(*settings.quantizer, levels, width, height, settings.halftone);
}

// Why `packed` cannot be stored with the method asked for.
std::string too_long(const MakeSettings& settings, std::span<const uint8_t> packed) {
  // With no method asked for, failing means none of them could store the payload.
  if (!settings.method) {
    return "the picture is too large for a .lui file";
  }
  // The payload is measured again only to state its size in the message.
  return std::string(method_name(*settings.method)) + " would take " +
         std::to_string(payload_size(*settings.method, packed)) +
         " bytes, more than the 65535 a .lui file holds; try another --method";
}

}  // namespace

bool make_lui(std::span<const uint8_t> rgba, int width, int height, const MakeSettings& settings,
              Made& out, std::string& error) {
  levels_of(rgba, width, height, settings, out.gray, out.levels);
  // One packed byte holds four levels; frameconv writes width * height / 4 of them.
  std::vector<uint8_t> packed(out.levels.size() / 4);
  frameconv(out.levels, packed, width, height);
  LuiFile file = lui_file(packed, width, height, settings.method);
  // An empty file marks a payload that could not be stored.
  if (!file.bytes.empty()) {
    out.lui = std::move(file.bytes);
    out.method = file.method;
    out.background = file.background;
    return true;
  }
  // Cleared so that a file from an earlier call is not left behind with the error.
  out.lui.clear();
  error = too_long(settings, packed);
  return false;
}

int64_t make_lui_memory(int width, int height, const MakeSettings& settings) {
  // The gray and level planes take 2n, the packed image and the file's payload up to 2 * (n / 4 +
  // 1), and the scratch is counted in int32 cells; for 800 x 600, n = 480000 gives 960000 + 240002
  // + 20 bytes plus the scratch.
  const int64_t n = int64_t{width} * height;
  const auto scratch = static_cast<int64_t>(settings.quantizer->scratch_size(width, height));
  return 2 * n + 2 * (n / 4 + 1) + static_cast<int64_t>(kHeaderSize) +
         scratch * static_cast<int64_t>(sizeof(int32_t));
}

bool make_lui_bands(std::span<const uint8_t> rgba, int width, int height,
                    const MakeSettings& settings, MadeBands& out, std::string& error) {
  out.bands.clear();
  // An empty list means no split into bands holds this size.
  const std::vector<int> heights = band_heights(width, height);
  if (heights.empty()) {
    error = panel_size_message(width, height);
    return false;
  }
  // The whole picture is quantized once, before it is cut into bands.
  levels_of(rgba, width, height, settings, out.gray, out.levels);
  const auto w = static_cast<std::size_t>(width);
  std::vector<uint8_t> packed;
  int y = 0;
  for (const int rows : heights) {
    // The band's rows y to y + rows - 1 of the level plane, all of its width.
    const std::span<const uint8_t> levels =
        std::span<const uint8_t>(out.levels)
            .subspan(static_cast<std::size_t>(y) * w, static_cast<std::size_t>(rows) * w);
    // One packed buffer serves every band, resized to each band's rows.
    packed.resize(levels.size() / 4);
    frameconv(levels, packed, width, rows);
    LuiFile file = lui_file(packed, width, rows, settings.method);
    if (file.bytes.empty()) {
      error = too_long(settings, packed);
      // The band is named only when there are several, for example "band 1 (rows 240 to 479): ".
      if (heights.size() > 1) {
        error.insert(0, "band " + std::to_string(out.bands.size()) + " (rows " + std::to_string(y) +
                            " to " + std::to_string(y + rows - 1) + "): ");
      }
      // On failure, none of the bands already made are kept.
      out.bands.clear();
      return false;
    }
    out.bands.push_back({y, rows, std::move(file.bytes), file.method, file.background});
    // Moving y on by each band's height makes the bands tile the picture from the top down.
    y += rows;
  }
  return true;
}

}  // namespace graypak
