// The .lui file format, drawn once for the whole codec, with its constants,
// the methods and the 20-byte header.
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
// first in bits 7..6, levels 0 (lightest) to 3 (darkest); rows top first,
// each left to right, the pixels following one another across row ends (a
// row is width / 4 bytes when the width is a multiple of 4). Every payload
// reads it as a plain byte sequence.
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
#include <string_view>

namespace graypak {

// Payload encoding recorded in the header.
enum class Method : uint8_t { uncompressed = 0, rle = 1, delta1 = 2, delta2 = 3 };

// A method's names: for a `--method NAME` option, and as the reports print it.
struct MethodName {
  Method value;
  std::string_view name;      // "delta1"
  std::string_view report;    // "Delta 1"
  std::string_view good_for;  // one line for a help text
};

// The methods in the order of their numbers, so kMethods[m] is method m's row.
inline constexpr std::array<MethodName, 4> kMethods = {{
    {Method::uncompressed, "raw", "Uncompressed", "the packed image as it is"},
    {Method::rle, "rle", "RLE", "runs of equal bytes"},
    {Method::delta1, "delta1", "Delta 1", "runs, the most common byte in one byte"},
    {Method::delta2, "delta2", "Delta 2", "runs of the most common byte and literal strings"},
}};
static_assert([] {
  for (std::size_t m = 0; m < kMethods.size(); ++m) {
    if (static_cast<std::size_t>(kMethods[m].value) != m) {
      return false;
    }
  }
  return true;
}());

constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kMaxPayload = 0xFFFF;  // the length field's 16 bits
constexpr std::size_t kRleMax = 126;         // RLE count byte 0x01..0x7E
constexpr std::size_t kDelta1RunMax = 127;   // delta 1 count byte 0x01..0x7F
constexpr std::size_t kBackgroundMax = 127;  // background token 0x81..0xFF
constexpr std::size_t kLiteralMax = 126;     // delta 2 literal length 0x01..0x7E

// The 20-byte header.
std::array<uint8_t, kHeaderSize> lui_header(int width, int height, Method method,
                                            uint8_t background, std::size_t payload_length);

// A method's name for --method: "raw", "rle", "delta1", "delta2".
constexpr const char* method_option(Method method) {
  const auto m = static_cast<std::size_t>(method);
  return m < kMethods.size() ? kMethods[m].name.data() : "unknown";
}

// The name of a method as the reports print it: "Uncompressed", "RLE", ...
// (the names are literals, so the text ends in a NUL).
constexpr const char* method_name(Method method) {
  const auto m = static_cast<std::size_t>(method);
  return m < kMethods.size() ? kMethods[m].report.data() : "unknown";
}

}  // namespace graypak
