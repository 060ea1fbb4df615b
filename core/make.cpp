// The steps after the pixels, each a named call.
#include "core/make.h"

#include "core/pack.h"
#include "core/payload.h"

namespace graypak {

bool make_lui(std::span<const uint8_t> rgba, int width, int height, const MakeOptions& options,
              Made& out, std::string& error) {
  std::vector<uint8_t> plane(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  tone(rgba, plane, options.tone);
  options.quantizer->run(plane, width, height);
  std::vector<uint8_t> packed(plane.size() / 4);
  frameconv(plane, packed, width, height);
  const std::optional<Method> m = options.method;
  out.lui = m ? lui_file(packed, width, height, *m) : lui_file(packed, width, height);
  if (out.lui.empty() && !m) {
    error = "the picture is too large for a .lui file";
    return false;
  }
  if (out.lui.empty()) {
    error = std::string(method_name(*m)) + " would take " +
            std::to_string(payload_size(*m, packed)) +
            " bytes, more than the 65535 a .lui file holds";
    return false;
  }
  out.method = static_cast<Method>(out.lui[13]);
  out.levels = std::move(plane);
  return true;
}

}  // namespace graypak
