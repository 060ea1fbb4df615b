// Reading .lui files in C++: a thin layer over luidec (device/), the one
// decoder of the project, which the firmware, the programs, the tests and the
// fuzzers all use. Every way a file can be malformed is a named error with
// the byte offset where it lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/format/lui.h"

namespace graypak {

// Every way a .lui file can be malformed, then the caller's mistakes:
// luidec's errors, value for value.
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
  // decode_lui chooses the layout and the row buffer itself, so it never
  // gives these two; a caller of luidec may.
  row_buffer,  // row buffer too small for the picture's width in the layout
  bad_layout,  // a layout unknown, or left out of luidec's build
};

// The fields of a .lui header.
struct LuiHeader {
  int width = 0;
  int height = 0;
  Method method = Method::uncompressed;
  uint8_t background = 0;
};

// A checked .lui file: its header fields and its level plane, as luidec hands
// out the rows: one byte 0..3 a pixel, rows top first.
struct LuiImage {
  int width = 0;
  int height = 0;
  Method method = Method::uncompressed;
  uint8_t background = 0;
  std::vector<uint8_t> levels;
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

// A checked .lui file's rows in one of luidec's layouts: `height` rows of
// `row_bytes` each, top first, as luidec hands them to a driver.
struct LuiRows {
  LuiError error = LuiError::none;  // none, or the fault at `offset`, as decode_lui
  std::size_t offset = 0;
  LuiHeader header;
  std::size_t row_bytes = 0;
  std::vector<uint8_t> rows;
};

// Checks a whole .lui file strictly, as decode_lui, and expands it into the
// rows of `layout`, one of luidec's (LUIDEC_PACKED, LUIDEC_PLANES, ...: a
// program takes it from a table of their names). A layout luidec does not
// have is refused as bad_layout, before the file is read.
LuiRows decode_rows(std::span<const uint8_t> file, uint8_t layout);

// The header of a whole .lui file, checked as decode_lui checks it (the
// length field against the file's size included), the payload left unread;
// nullopt when decode_lui would refuse the header. Every reader of header
// fields goes through here, so none reads a byte by its index.
std::optional<LuiHeader> read_lui_header(std::span<const uint8_t> file);

// A short English description of an error, e.g. "RLE count is not 1 to 126".
const char* lui_error_text(LuiError error);

// The error and its offset as one message: "<text> at byte <offset>".
std::string lui_error_message(LuiError error, std::size_t offset);
std::string lui_error_message(const LuiDecode& result);

}  // namespace graypak
