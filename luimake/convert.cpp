// One picture through every step: its decoder and the resize onto the panel,
// then the core's make_lui.
#include "luimake/convert.h"

namespace graypak {

bool convert_picture(std::span<const uint8_t> bytes, const Settings& settings, Converted& out,
                     std::string& error) {
  Picture picture;
  const Reading reading{{settings.max_pixels}, settings.budget};
  if (!load_picture(bytes, settings.placement, reading, picture, error)) {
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
