// The decoders behind decode_picture, one per format, each in its own file.
// Each reads the header, checks it against the limits, asks the target,
// then hands out rows; each fills `error` with its own reason.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "luimake/decode/decode.h"

namespace graypak {

bool decode_jpeg(std::span<const uint8_t> bytes, const DecodeLimits& limits, DecodeTarget& target,
                 std::string& error);
bool decode_png(std::span<const uint8_t> bytes, const DecodeLimits& limits, DecodeTarget& target,
                std::string& error);
bool decode_gif(std::span<const uint8_t> bytes, const DecodeLimits& limits, DecodeTarget& target,
                std::string& error);
bool decode_webp(std::span<const uint8_t> bytes, const DecodeLimits& limits, DecodeTarget& target,
                 std::string& error);
bool decode_bmp(std::span<const uint8_t> bytes, const DecodeLimits& limits, DecodeTarget& target,
                std::string& error);
bool decode_pnm(std::span<const uint8_t> bytes, const DecodeLimits& limits, DecodeTarget& target,
                std::string& error);
bool decode_tiff(std::span<const uint8_t> bytes, const DecodeLimits& limits, DecodeTarget& target,
                 std::string& error);

// The refusal of a picture over the pixel limit, the same words for every
// format: "WxH pixels is more than the 100 million luimake decodes".
std::string too_many_pixels(int64_t width, int64_t height, const DecodeLimits& limits);

}  // namespace graypak
