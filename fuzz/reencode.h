// Shared by the codec fuzz targets: a packed image stored with one method as
// a whole .lui file, and the check that a file decodes to a given image.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "check.h"
#include "core/codec/decode.h"
#include "core/codec/encode.h"
#include "core/codec/payload.h"
#include "core/format/lui.h"
#include "core/format/pack.h"

namespace fuzz {

// The file for `packed` stored with `method`, which must be as long as the
// method's size function says (lui_file sizes its buffer exactly, so an
// encoder that writes more than it announced is caught by AddressSanitizer).
// Empty when the payload is too long for the header's 16-bit length field.
inline std::vector<uint8_t> encode_file(std::span<const uint8_t> packed, int width, int height,
                                        graypak::Method method) {
  std::vector<uint8_t> file = graypak::lui_file(packed, width, height, method).bytes;
  FUZZ_CHECK(file.empty()
                 ? graypak::payload_size(method, packed) > graypak::kMaxPayload
                 : file.size() == graypak::kHeaderSize + graypak::payload_size(method, packed));
  return file;
}

// The packed image of a decoded file's level plane.
inline std::vector<uint8_t> packed_of(const graypak::LuiImage& image) {
  std::vector<uint8_t> packed(image.levels.size() / 4);
  graypak::frameconv(image.levels, packed, image.width, image.height);
  return packed;
}

// Checks that `file` decodes to exactly `packed` with these header fields.
inline void check_decodes_to(std::span<const uint8_t> file, std::span<const uint8_t> packed,
                             int width, int height, graypak::Method method) {
  const graypak::LuiDecode d = graypak::decode_lui(file);
  if (d.error != graypak::LuiError::none) {
    std::fprintf(stderr, "%s file does not decode: %s\n", graypak::method_name(method),
                 graypak::lui_error_message(d).c_str());
    std::abort();
  }
  FUZZ_CHECK(d.image.width == width && d.image.height == height && d.image.method == method);
  const std::vector<uint8_t> decoded = packed_of(d.image);
  FUZZ_CHECK(std::equal(decoded.begin(), decoded.end(), packed.begin(), packed.end()));
}

}  // namespace fuzz
