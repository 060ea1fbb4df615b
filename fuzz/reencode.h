// Shared by the codec fuzz targets: a packed image encoded with one method
// into a whole .lui file, header first, as the converter writes it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "check.h"
#include "lu1.h"

namespace fuzz {

// The file for `packed` stored with `method`; the payload is sized with the
// method's size function into a buffer of exactly that size, so an encoder
// that writes more than it announced is caught by AddressSanitizer. Empty
// when the payload is too long for the header's 16-bit length field.
inline std::vector<uint8_t> encode_file(std::span<const uint8_t> packed, int width, int height,
                                        graypak::Method method) {
  using graypak::Method;
  std::size_t size = packed.size();
  uint8_t background = 0;
  switch (method) {
    case Method::uncompressed:
      break;
    case Method::rle:
      size = graypak::enc_lu1_size(packed, width, height);
      break;
    case Method::delta1:
      size = graypak::enc_delta1_size(packed, width, height);
      background = graypak::popular(packed);
      break;
    case Method::delta2:
      size = graypak::encode_delta2_size(packed, width, height);
      background = graypak::popular(packed);
      break;
  }
  if (size > 0xFFFF) {
    return {};
  }
  std::vector<uint8_t> payload(size);
  std::size_t written = size;
  switch (method) {
    case Method::uncompressed:
      payload.assign(packed.begin(), packed.end());
      break;
    case Method::rle:
      written = graypak::enc_lu1(packed, payload, width, height);
      break;
    case Method::delta1:
      written = graypak::enc_delta1(packed, payload, width, height);
      break;
    case Method::delta2:
      written = graypak::encode_delta2(packed, payload, width, height);
      break;
  }
  FUZZ_CHECK(written == size);
  const auto header = graypak::lui_header(width, height, method, background, size);
  std::vector<uint8_t> file(header.begin(), header.end());
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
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
  FUZZ_CHECK(
      std::equal(d.image.packed.begin(), d.image.packed.end(), packed.begin(), packed.end()));
}

}  // namespace fuzz
