// The C++ face of luidec: a whole file in, its header and level plane out.
#include "core/codec/decode.h"

#include <algorithm>

#include "luidec.h"

namespace graypak {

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

// Where the rows of the level plane go as luidec delivers them.
struct Rows {
  std::span<uint8_t> levels;
  std::size_t width;
};

void take_row(void* ctx, uint16_t y, const uint8_t* row) {
  auto* r = static_cast<Rows*>(ctx);
  std::copy(row, row + r->width, r->levels.begin() + static_cast<std::ptrdiff_t>(y * r->width));
}

LuiDecode fail(luidec_error error, uint32_t offset) {
  LuiDecode r;
  r.error = static_cast<LuiError>(error);
  r.offset = offset;
  return r;
}

}  // namespace

LuiDecode decode_lui(std::span<const uint8_t> file) {
  luidec_info info{};
  uint32_t offset = 0;
  // The header first: its verdict comes before anything is allocated for
  // the picture, however large the header says it is.
  luidec_error error = luidec_read_header(file.data(), file.size(), &info, &offset);
  if (error != LUIDEC_OK) {
    return fail(error, offset);
  }
  const std::size_t width = info.width;
  LuiDecode r;
  r.image.width = info.width;
  r.image.height = info.height;
  r.image.method = static_cast<Method>(info.method);
  r.image.background = info.background;
  r.image.levels.resize(width * info.height);
  std::vector<uint8_t> row(width);
  Rows rows{r.image.levels, width};
  error = luidec_decode(file.data(), file.size(), LUIDEC_LEVEL8, row.data(), row.size(), take_row,
                        &rows, &offset);
  if (error != LUIDEC_OK) {
    return fail(error, offset);
  }
  return r;
}

std::optional<LuiHeader> read_lui_header(std::span<const uint8_t> file) {
  luidec_info info{};
  if (luidec_read_header(file.data(), file.size(), &info, nullptr) != LUIDEC_OK) {
    return std::nullopt;
  }
  return LuiHeader{info.width, info.height, static_cast<Method>(info.method), info.background};
}

const char* lui_error_text(LuiError error) {
  return luidec_error_text(static_cast<luidec_error>(error));
}

std::string lui_error_message(const LuiDecode& result) {
  return std::string(lui_error_text(result.error)) + " at byte " + std::to_string(result.offset);
}

}  // namespace graypak
