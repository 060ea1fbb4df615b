// One picture through every step: libvips's part, then the core's.
#include "luimake/convert.h"

namespace graypak {

bool convert_picture(std::span<const uint8_t> bytes, const Settings& settings, Converted& out,
                     std::string& error) {
  Picture picture;
  if (!load_picture(bytes, settings.placement, picture, error)) {
    return false;
  }
  if (!make_lui(picture.rgba, picture.width, picture.height, settings, out.made, error)) {
    return false;
  }
  out.width = picture.width;
  out.height = picture.height;
  return true;
}

}  // namespace graypak
