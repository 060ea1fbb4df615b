// The three compressing encoders, each beside its size function, and the one
// count that every size is taken from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace graypak {

// Most frequent byte value; the lowest value wins a tie, an empty buffer gives 0.
uint8_t popular(std::span<const uint8_t> buffer);

// The payload sizes of the three compressing methods.
struct PayloadSizes {
  std::size_t rle = 0;
  std::size_t delta1 = 0;
  std::size_t delta2 = 0;
};

// The three sizes in one pass, for the background value b = popular(packed).
// Every size function below is this count.
PayloadSizes payload_sizes(std::span<const uint8_t> packed, uint8_t background);

// Each encoder writes its payload at the start of `out` and returns its length;
// the matching size function returns that length without writing anything.
// Width and height are not used by the encodings. `out` must hold the size;
// nothing after the payload is written.
std::size_t enc_lu1(std::span<const uint8_t> packed, std::span<uint8_t> out, int width, int height);
std::size_t enc_lu1_size(std::span<const uint8_t> packed, int width, int height);
std::size_t enc_delta1(std::span<const uint8_t> packed, std::span<uint8_t> out, int width,
                       int height);
std::size_t enc_delta1_size(std::span<const uint8_t> packed, int width, int height);
std::size_t encode_delta2(std::span<const uint8_t> packed, std::span<uint8_t> out, int width,
                          int height);
std::size_t encode_delta2_size(std::span<const uint8_t> packed, int width, int height);

// The delta encoders for a background value already found, b = popular(packed).
std::size_t delta1_encode(std::span<const uint8_t> packed, std::span<uint8_t> out, uint8_t b);
std::size_t delta2_encode(std::span<const uint8_t> packed, std::span<uint8_t> out, uint8_t b);

}  // namespace graypak
