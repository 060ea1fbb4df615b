// The method choice, and the one place where a method's payload is written
// together with what its header records.
#include "core/codec/payload.h"

#include <algorithm>

#include "core/codec/encode.h"

namespace graypak {

namespace {

// The payload of the method, for a background value known to be popular(packed).
Payload encode_known(Method method, std::span<const uint8_t> packed, std::span<uint8_t> out,
                     uint8_t b) {
  switch (method) {
    case Method::uncompressed:
      std::copy(packed.begin(), packed.end(), out.begin());
      return {Method::uncompressed, 0, packed.size()};
    case Method::rle:
      return {Method::rle, 0, enc_lu1(packed, out, 0, 0)};
    case Method::delta1:
      return {Method::delta1, b, delta1_encode(packed, out, b)};
    case Method::delta2:
      return {Method::delta2, b, delta2_encode(packed, out, b)};
  }
  return {};
}

}  // namespace

Method choose_method(std::size_t packed_size, std::size_t rle_size, std::size_t delta1_size,
                     std::size_t delta2_size) {
  Method method = Method::rle;
  std::size_t best = rle_size;
  if (delta1_size < best) {
    method = Method::delta1;
    best = delta1_size;
  }
  if (delta2_size < best) {
    method = Method::delta2;
    best = delta2_size;
  }
  return best > packed_size ? Method::uncompressed : method;
}

Payload encode_with(Method method, std::span<const uint8_t> packed, std::span<uint8_t> out) {
  const bool delta = method == Method::delta1 || method == Method::delta2;
  return encode_known(method, packed, out, delta ? popular(packed) : 0);
}

std::size_t payload_size(Method method, std::span<const uint8_t> packed) {
  if (method == Method::uncompressed) {
    return packed.size();
  }
  const PayloadSizes sizes = payload_sizes(packed, method == Method::rle ? 0 : popular(packed));
  return method == Method::rle ? sizes.rle : method == Method::delta1 ? sizes.delta1 : sizes.delta2;
}

Payload encode_payload(std::span<const uint8_t> packed, std::span<uint8_t> out) {
  // The background value is the same for both delta methods: found once.
  const uint8_t b = popular(packed);
  const PayloadSizes sizes = payload_sizes(packed, b);
  return encode_known(choose_method(packed.size(), sizes.rle, sizes.delta1, sizes.delta2), packed,
                      out, b);
}

Payload write_lui_file(std::span<const uint8_t> packed, int width, int height,
                       std::optional<Method> method, std::span<uint8_t> out) {
  const std::span<uint8_t> payload = out.subspan(kHeaderSize);
  const Payload p =
      method ? encode_with(*method, packed, payload) : encode_payload(packed, payload);
  if (p.length <= kMaxPayload) {
    const auto header = lui_header(width, height, p.method, p.background, p.length);
    std::copy(header.begin(), header.end(), out.begin());
  }
  return p;
}

LuiFile lui_file(std::span<const uint8_t> packed, int width, int height,
                 std::optional<Method> method) {
  const std::size_t size = method ? payload_size(*method, packed) : packed.size();
  if (method && size > kMaxPayload) {
    return {};
  }
  // Exactly as long as the file can be, so that an encoder writing more than
  // its size announced is caught by the sanitizers.
  LuiFile f;
  f.bytes.resize(kHeaderSize + size);
  const Payload p = write_lui_file(packed, width, height, method, f.bytes);
  if (p.length > kMaxPayload) {
    return {};
  }
  f.bytes.resize(kHeaderSize + p.length);
  f.method = p.method;
  f.background = p.background;
  return f;
}

}  // namespace graypak
