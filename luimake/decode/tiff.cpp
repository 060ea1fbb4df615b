// Placeholder until the tiff decoder lands: refuses every file.
#include "luimake/decode/formats.h"

namespace graypak {

bool decode_tiff(std::span<const uint8_t>, const DecodeLimits&, DecodeTarget&, std::string& error) {
  error = "this decoder is not built yet";
  return false;
}

}  // namespace graypak
