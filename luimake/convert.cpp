// One picture through every step, each a named call.
#include "luimake/convert.h"

#include "core/pack.h"
#include "core/payload.h"

namespace graypak {

bool convert_picture(std::span<const uint8_t> bytes, const Settings& settings, Converted& out,
                     std::string& error) {
  Picture picture;
  if (!load_picture(bytes, settings.placement, picture, error)) {
    return false;
  }
  const int w = picture.width;
  const int h = picture.height;
  std::vector<uint8_t> plane(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  tone(picture.rgba, plane, settings.tone);
  settings.quantizer->run(plane, w, h);
  std::vector<uint8_t> packed(plane.size() / 4);
  frameconv(plane, packed, w, h);
  out.lui = settings.method ? lui_file(packed, w, h, *settings.method) : lui_file(packed, w, h);
  if (out.lui.empty() && !settings.method) {
    error = "the picture is too large for a .lui file";
    return false;
  }
  if (out.lui.empty()) {
    error = std::string(method_name(*settings.method)) + " would take " +
            std::to_string(payload_size(*settings.method, packed)) +
            " bytes, more than the 65535 a .lui file holds; try another --method";
    return false;
  }
  out.width = w;
  out.height = h;
  out.method = static_cast<Method>(out.lui[13]);
  out.levels = std::move(plane);
  return true;
}

}  // namespace graypak
