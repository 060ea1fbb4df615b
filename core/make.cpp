// A .lui file from pixels at panel size, one named step after another.
#include "core/make.h"

#include <utility>

#include "core/codec/payload.h"
#include "core/format/pack.h"

namespace graypak {

bool make_lui(std::span<const uint8_t> rgba, int width, int height, const MakeSettings& settings,
              Made& out, std::string& error) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  out.gray.resize(n);
  tone(rgba.first(4 * n), out.gray, settings.tone);
  out.levels = out.gray;
  run_quantizer(*settings.quantizer, out.levels, width, height, settings.halftone);
  std::vector<uint8_t> packed(n / 4);
  frameconv(out.levels, packed, width, height);
  LuiFile file = lui_file(packed, width, height, settings.method);
  if (!file.bytes.empty()) {
    out.lui = std::move(file.bytes);
    out.method = file.method;
    out.background = file.background;
    return true;
  }
  out.lui.clear();
  if (!settings.method) {
    error = "the picture is too large for a .lui file";
  } else {
    error = std::string(method_name(*settings.method)) + " would take " +
            std::to_string(payload_size(*settings.method, packed)) +
            " bytes, more than the 65535 a .lui file holds; try another --method";
  }
  return false;
}

}  // namespace graypak
