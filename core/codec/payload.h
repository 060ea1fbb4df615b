// The method choice and the payload a file stores (the smallest method's, or
// one asked for by name), and the one way a whole file is put together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/format/lui.h"

namespace graypak {

// The method to store: RLE unless a later method is strictly smaller;
// uncompressed only when the best size exceeds the packed size.
Method choose_method(std::size_t packed_size, std::size_t rle_size, std::size_t delta1_size,
                     std::size_t delta2_size);

// A payload written at the start of an output buffer, and what the header
// says about it.
struct Payload {
  Method method = Method::uncompressed;
  uint8_t background = 0;  // popular(packed) for the delta methods, else 0
  std::size_t length = 0;
};

// The payload of `packed` stored with `method`, written at the start of `out`,
// which must hold payload_size(method, packed) bytes; nothing after the
// payload is written.
Payload encode_with(Method method, std::span<const uint8_t> packed, std::span<uint8_t> out);

// The length of that payload, without writing anything.
std::size_t payload_size(Method method, std::span<const uint8_t> packed);

// Sizes the three compressing methods, chooses one with choose_method and
// writes only that payload at the start of `out`, which must hold
// packed.size() bytes (no chosen payload is longer).
Payload encode_payload(std::span<const uint8_t> packed, std::span<uint8_t> out);

// Writes a whole .lui file at the start of `out`: the payload of `packed`
// stored with `method`, or with the one encode_payload chooses, behind the
// header that states it. `out` holds kHeaderSize + payload_size(*method,
// packed) bytes, or kHeaderSize + packed.size() when the method is chosen.
// The file is kHeaderSize + length bytes long; when the length is more than
// the header's length field can state (kMaxPayload), there is no file and no
// header is written.
Payload write_lui_file(std::span<const uint8_t> packed, int width, int height,
                       std::optional<Method> method, std::span<uint8_t> out);

// A whole .lui file and what its header says about the payload.
struct LuiFile {
  std::vector<uint8_t> bytes;  // empty when the payload is too long to store
  Method method = Method::uncompressed;
  uint8_t background = 0;
};

// The .lui file of `packed` stored with `method`, or with the smallest.
LuiFile lui_file(std::span<const uint8_t> packed, int width, int height,
                 std::optional<Method> method = std::nullopt);

}  // namespace graypak
