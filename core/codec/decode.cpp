// The C++ face of luidec: a whole file in, its header and level plane out.
#include "core/codec/decode.h"

#include <algorithm>
#include <utility>

#include "luidec.h"

namespace graypak {

// The casts in fail, lui_error_text and decode_lui turn luidec's codes into LuiError and back by
// number alone, so each enumerator must equal its luidec code; this stops the build if one list
// changes without the other.
static_assert(static_cast<int>(LuiError::none) == LUIDEC_OK &&
                  static_cast<int>(LuiError::too_short) == LUIDEC_TOO_SHORT &&
                  static_cast<int>(LuiError::bad_magic) == LUIDEC_BAD_MAGIC &&
                  static_cast<int>(LuiError::bad_method) == LUIDEC_BAD_METHOD &&
                  static_cast<int>(LuiError::bad_reserved) == LUIDEC_BAD_RESERVED &&
                  static_cast<int>(LuiError::length_mismatch) == LUIDEC_LENGTH_MISMATCH &&
                  static_cast<int>(LuiError::zero_size) == LUIDEC_ZERO_SIZE &&
                  static_cast<int>(LuiError::bad_pixel_count) == LUIDEC_BAD_PIXEL_COUNT &&
                  static_cast<int>(LuiError::bad_count) == LUIDEC_BAD_COUNT &&
                  static_cast<int>(LuiError::bad_token) == LUIDEC_BAD_TOKEN &&
                  static_cast<int>(LuiError::background_value) == LUIDEC_BACKGROUND_VALUE &&
                  static_cast<int>(LuiError::truncated_token) == LUIDEC_TRUNCATED_TOKEN &&
                  static_cast<int>(LuiError::wrong_expansion) == LUIDEC_WRONG_EXPANSION &&
                  static_cast<int>(LuiError::row_buffer) == LUIDEC_ROW_BUFFER &&
                  static_cast<int>(LuiError::bad_layout) == LUIDEC_BAD_LAYOUT,
              "LuiError names luidec's errors value for value");

namespace {

// Where the rows go as luidec delivers them.
struct Rows {
  // The whole plane, row_bytes * height bytes, top row first.
  std::span<uint8_t> out;
  // Bytes per row in the chosen layout; take_row copies exactly this many from each row luidec
  // hands over.
  std::size_t row_bytes;
};

// Called by luidec_decode once per row with ctx pointing at a Rows; row y goes to byte y *
// row_bytes, so with row_bytes 25 row 3 fills bytes 75 to 99.
void take_row(void* ctx, uint16_t y, const uint8_t* row) {
  auto* r = static_cast<Rows*>(ctx);
  std::copy(row, row + r->row_bytes,
            r->out.begin() + static_cast<std::ptrdiff_t>(y * r->row_bytes));
}

// Header and rows stay empty, so a failed decode hands back no part of a picture.
LuiRows fail(luidec_error error, uint32_t offset) {
  LuiRows r;
  r.error = static_cast<LuiError>(error);
  r.offset = offset;
  return r;
}

}  // namespace

LuiRows decode_rows(std::span<const uint8_t> file, uint8_t layout) {
  // The row length of a one-pixel-wide row is 0 only for a layout luidec lacks, which is refused
  // with offset 0 before any byte of the file is read.
  if (luidec_row_bytes(layout, 1) == 0) {
    return fail(LUIDEC_BAD_LAYOUT, 0);
  }
  luidec_info info{};
  uint32_t offset = 0;
  // The header first: its verdict comes before anything is allocated for
  // the picture, however large the header says it is.
  luidec_error error = luidec_read_header(file.data(), file.size(), &info, &offset);
  if (error != LUIDEC_OK) {
    return fail(error, offset);
  }
  LuiRows r;
  r.header = {info.width, info.height, static_cast<Method>(info.method), info.background};
  r.row_bytes = luidec_row_bytes(layout, info.width);
  // Sized from the checked header, so the plane is allocated only once the header has passed.
  r.rows.resize(r.row_bytes * info.height);
  // A scratch row luidec fills before each take_row call; its size goes to luidec as the row
  // buffer's length.
  std::vector<uint8_t> row(r.row_bytes);
  Rows rows{r.rows, r.row_bytes};
  // On failure offset holds where luidec stopped, and fail passes it on; the rows copied so far
  // are dropped.
  error = luidec_decode(file.data(), file.size(), layout, row.data(), row.size(), take_row, &rows,
                        &offset);
  if (error != LUIDEC_OK) {
    return fail(error, offset);
  }
  return r;
}

LuiDecode decode_lui(std::span<const uint8_t> file) {
  // The level layout gives LuiImage's one byte a pixel, so the rows move into the image
  // unconverted.
  LuiRows rows = decode_rows(file, LUIDEC_LEVEL8);
  LuiDecode r;
  r.error = rows.error;
  r.offset = rows.offset;
  // On failure the image keeps its defaults: zero width and height, no levels.
  if (rows.error == LuiError::none) {
    r.image = {rows.header.width, rows.header.height, rows.header.method, rows.header.background,
               std::move(rows.rows)};
  }
  return r;
}

std::optional<LuiHeader> read_lui_header(std::span<const uint8_t> file) {
  luidec_info info{};
  // Only the verdict is wanted here, so no offset is asked for.
  if (luidec_read_header(file.data(), file.size(), &info, nullptr) != LUIDEC_OK) {
    return std::nullopt;
  }
  return LuiHeader{info.width, info.height, static_cast<Method>(info.method), info.background};
}

const char* lui_error_text(LuiError error) {
  return luidec_error_text(static_cast<luidec_error>(error));
}

std::string lui_error_message(LuiError error, std::size_t offset) {
  // With the error text, bad_count at offset 27 reads "RLE count is not 1 to 126 at byte 27".
  return std::string(lui_error_text(error)) + " at byte " + std::to_string(offset);
}

std::string lui_error_message(const LuiDecode& result) {
  return lui_error_message(result.error, result.offset);
}

}  // namespace graypak
