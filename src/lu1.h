// The .lui file: header, the four payload encodings with their exact sizes,
// the method choice, and a strict decoder.
//
// Header, 20 bytes, numbers big-endian:
//
//   offset  0      4       6        8      12      14    15   16    18
//          +------+-------+--------+------+-------+-----+----+-----+-------+
//          | luim | width | height | lud1 | method| bg  | 0  | 0 0 | length|
//          +------+-------+--------+------+-------+-----+----+-----+-------+
//            4      2       2        4      2       1     1    2     2
//
//   method   0 uncompressed, 1 RLE, 2 delta 1, 3 delta 2 (byte 12 is always 0)
//   bg       background value B = popular(packed) for methods 2 and 3, else 0
//   length   payload bytes that follow the header; nothing follows the payload
//
// The packed image is width * height / 4 bytes: four pixels per byte, the
// first in bits 7..6, rows of width / 4 bytes top row first, levels 0
// (lightest) to 3 (darkest). Every payload reads it as a plain byte sequence.
//
// Method 0, uncompressed: the packed image as it is.
//
// Method 1, RLE: pairs, one per run piece of at most 126 equal bytes.
//   | count 0x01..0x7E | value |
//
// Method 2, delta 1: runs of equal bytes, pieces of at most 127.
//   | 0x81..0xFF |              k = 256 - byte bytes of B         (1 byte)
//   | 0x01..0x7F | value != B | k = count bytes of value          (2 bytes)
//
// Method 3, delta 2: background runs and literal strings.
//   | 0x81..0xFF |              k = 256 - byte bytes of B, k <= 127
//   | 0x01..0x7E | k bytes != B ... |  a literal string, k <= 126
//
// No token of either delta method starts with 0x00 or 0x80; delta 2 never
// starts one with 0x7F. Pieces are cut from the start of a run, the last
// piece holding the remainder, and emitted the moment they reach their limit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace graypak {

// Payload encoding recorded in the header.
enum class Method : uint8_t { uncompressed = 0, rle = 1, delta1 = 2, delta2 = 3 };

constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kRleMax = 126;         // RLE count byte 0x01..0x7E
constexpr std::size_t kDelta1RunMax = 127;   // delta 1 count byte 0x01..0x7F
constexpr std::size_t kBackgroundMax = 127;  // background token 0x81..0xFF
constexpr std::size_t kLiteralMax = 126;     // delta 2 literal length 0x01..0x7E

// Most frequent byte value; the lowest value wins a tie, an empty buffer gives 0.
uint8_t popular(std::span<const uint8_t> buffer);

// Each encoder writes its payload at the start of `out` and returns its length;
// the matching size function returns that length without writing anything.
// Width and height are not used by the encodings. `out` must hold the size.
std::size_t enc_lu1(std::span<const uint8_t> packed, std::span<uint8_t> out, int width, int height);
std::size_t enc_lu1_size(std::span<const uint8_t> packed, int width, int height);
std::size_t enc_delta1(std::span<const uint8_t> packed, std::span<uint8_t> out, int width,
                       int height);
std::size_t enc_delta1_size(std::span<const uint8_t> packed, int width, int height);
std::size_t encode_delta2(std::span<const uint8_t> packed, std::span<uint8_t> out, int width,
                          int height);
std::size_t encode_delta2_size(std::span<const uint8_t> packed, int width, int height);

// The method to store: RLE unless a later method is strictly smaller;
// uncompressed only when the best size exceeds the packed size.
Method choose_method(std::size_t packed_size, std::size_t rle_size, std::size_t delta1_size,
                     std::size_t delta2_size);

// The sizes of the three compressing methods' payloads.
struct PayloadSizes {
  std::size_t rle = 0;
  std::size_t delta1 = 0;
  std::size_t delta2 = 0;
};

// The three sizes in one pass, for the background value b = popular(packed);
// the same as enc_lu1_size, enc_delta1_size and encode_delta2_size.
PayloadSizes payload_sizes(std::span<const uint8_t> packed, uint8_t background);

// A payload written by encode_payload, and what the header says about it.
struct Payload {
  Method method = Method::uncompressed;
  uint8_t background = 0;  // popular(packed) for the delta methods, else 0
  std::size_t length = 0;
};

// Sizes the three compressing methods, chooses one with choose_method and
// writes only that payload at the start of `out`, which must hold
// packed.size() bytes.
Payload encode_payload(std::span<const uint8_t> packed, std::span<uint8_t> out);

// The 20-byte header.
std::array<uint8_t, kHeaderSize> lui_header(int width, int height, Method method,
                                            uint8_t background, std::size_t payload_length);

// Every way a .lui file can be malformed.
enum class LuiError : uint8_t {
  none,
  too_short,         // fewer than 20 bytes
  bad_magic,         // "luim" or "lud1" missing
  bad_method,        // method above 3, or byte 12 not 0
  bad_reserved,      // bytes 15..17 not 0, or a background byte with method 0 or 1
  length_mismatch,   // payload length field differs from the bytes that follow
  zero_size,         // width or height is 0
  bad_pixel_count,   // width * height not a multiple of 4
  bad_count,         // RLE count byte 0 or above 0x7E
  bad_token,         // delta token starting with 0x00 or 0x80 (or 0x7F in delta 2)
  background_value,  // a value or literal byte equal to the background value
  truncated_token,   // the payload ends inside a token
  wrong_expansion,   // the payload does not expand to width * height / 4 bytes
};

// A checked .lui file: its header fields and the packed image.
struct LuiImage {
  int width = 0;
  int height = 0;
  Method method = Method::uncompressed;
  uint8_t background = 0;
  std::vector<uint8_t> packed;
};

// Outcome of `decode_lui`: `error` is none on success, otherwise `offset` is
// the byte offset in the file where the fault lies.
struct LuiDecode {
  LuiError error = LuiError::none;
  std::size_t offset = 0;
  LuiImage image;
};

// Checks a whole .lui file strictly and expands its payload.
LuiDecode decode_lui(std::span<const uint8_t> file);

// A short English description of an error, e.g. "RLE count is not 1 to 126".
const char* lui_error_text(LuiError error);

// The error and its offset as one message: "<text> at byte <offset>".
std::string lui_error_message(const LuiDecode& result);

// The level plane (one byte 0..3 per pixel) of a packed image; `levels` holds
// 4 * packed.size() bytes. The inverse of frameconv.
void unpack_levels(std::span<const uint8_t> packed, std::span<uint8_t> levels);

// The name of a method as the reports print it: "Uncompressed", "RLE", ...
const char* method_name(Method method);

}  // namespace graypak
