// The strict .lui reader: the header checks in a fixed order, then the
// payload expanded token by token into the packed image.
#include "core/decode.h"

#include <algorithm>
#include <cstring>

namespace graypak {

namespace {

// Reads a big-endian 16-bit field whose high byte is at `at`, so bytes 0x01 0x40 give 320; the
// caller must already know that at + 1 lies inside the file.
unsigned be16(std::span<const uint8_t> file, std::size_t at) {
  return static_cast<unsigned>(file[at]) << 8 | file[at + 1];
}

// Expansion state shared by the payload readers: `out` is the packed image
// being filled, `want` its exact size.
struct Expand {
  std::vector<uint8_t>& out;
  std::size_t want;
};

// Appends `count` copies of `value`; false when that would pass the end.
bool put_run(Expand& x, uint8_t value, std::size_t count) {
  // The test compares against the room left instead of adding count to the size, so it cannot
  // overflow, and every run append stops before `out` passes `want`.
  if (count > x.want - x.out.size()) {
    return false;
  }
  x.out.insert(x.out.end(), count, value);
  return true;
}

// Builds a failed result: only the error and its byte offset are set, and the image keeps its
// default, empty value.
LuiDecode fail(LuiError error, std::size_t offset) {
  LuiDecode r;
  r.error = error;
  r.offset = offset;
  return r;
}

// Each payload reader returns none on success, else the error with `at` set.
LuiError read_rle(std::span<const uint8_t> payload, Expand& x, std::size_t& at) {
  // Tokens are count/value pairs; `at` is set to the file offset of the count byte before any
  // check, so every error points at the token that broke.
  for (std::size_t i = 0; i < payload.size(); i += 2) {
    at = kHeaderSize + i;
    const uint8_t count = payload[i];
    // A count of 0 would add nothing and is refused, as is any count over kRleMax (126).
    if (count == 0 || count > kRleMax) {
      return LuiError::bad_count;
    }
    // An odd payload length leaves a last count byte with no value byte after it.
    if (i + 1 >= payload.size()) {
      return LuiError::truncated_token;
    }
    if (!put_run(x, payload[i + 1], count)) {
      return LuiError::wrong_expansion;
    }
  }
  return LuiError::none;
}

LuiError read_delta1(std::span<const uint8_t> payload, uint8_t b, Expand& x, std::size_t& at) {
  for (std::size_t i = 0; i < payload.size();) {
    at = kHeaderSize + i;
    const uint8_t t = payload[i];
    // Bytes 0x81..0xFF are one-byte background runs of 256 - t bytes, so 0xFE gives 2 bytes of b
    // and 0x81 gives 127; 0x00 and 0x80 start no token.
    if (t == 0x00 || t == 0x80) {
      return LuiError::bad_token;
    }
    if (t > 0x80) {
      if (!put_run(x, b, 256 - std::size_t{t})) {
        return LuiError::wrong_expansion;
      }
      i += 1;
      continue;
    }
    if (i + 1 >= payload.size()) {
      return LuiError::truncated_token;
    }
    // A run of the background value has its own one-byte form, so a pair carrying b is refused,
    // with `at` moved on to the value byte.
    if (payload[i + 1] == b) {
      at += 1;
      return LuiError::background_value;
    }
    if (!put_run(x, payload[i + 1], t)) {
      return LuiError::wrong_expansion;
    }
    i += 2;
  }
  return LuiError::none;
}

LuiError read_delta2(std::span<const uint8_t> payload, uint8_t b, Expand& x, std::size_t& at) {
  for (std::size_t i = 0; i < payload.size();) {
    at = kHeaderSize + i;
    const uint8_t t = payload[i];
    // Unlike delta 1, 0x7F is refused too, since literal strings are at most 126 bytes long.
    if (t == 0x00 || t == 0x7F || t == 0x80) {
      return LuiError::bad_token;
    }
    if (t > 0x80) {
      if (!put_run(x, b, 256 - std::size_t{t})) {
        return LuiError::wrong_expansion;
      }
      i += 1;
      continue;
    }
    // The literal's t bytes must fit after the length byte; for example payload size 5, i = 2, t =
    // 3 leaves only 2 bytes, so the token is truncated. Subtracting instead of adding avoids
    // overflow.
    if (t > payload.size() - i - 1) {
      return LuiError::truncated_token;
    }
    const auto literal = payload.subspan(i + 1, t);
    if (const auto hit = std::find(literal.begin(), literal.end(), b); hit != literal.end()) {
      // Moves `at` to the offending literal byte itself: the length byte's offset plus one plus
      // its index in the literal.
      at += 1 + static_cast<std::size_t>(hit - literal.begin());
      return LuiError::background_value;
    }
    // The literal is copied directly rather than through put_run, so the room left is checked
    // here.
    if (t > x.want - x.out.size()) {
      return LuiError::wrong_expansion;
    }
    x.out.insert(x.out.end(), literal.begin(), literal.end());
    i += 1 + std::size_t{t};
  }
  return LuiError::none;
}

// The most bytes a payload of `length` bytes can expand to with `method`, so
// that an impossible size is refused before anything is allocated.
std::size_t max_expansion(Method method, std::size_t length) {
  // An RLE pair gives at most 126 bytes and a trailing odd byte counts for nothing, so a 10-byte
  // RLE payload reaches at most 5 * 126 = 630; a delta byte gives at most 127 through a background
  // token.
  switch (method) {
    case Method::uncompressed:
      return length;
    case Method::rle:
      return length / 2 * kRleMax;
    case Method::delta1:
    case Method::delta2:
      return length * kBackgroundMax;
  }
  // Reached only for a value outside the four named methods; 0 then refuses every image size.
  return 0;
}

// The header checks, in order; on success `image` holds the header fields.
LuiDecode check_header(std::span<const uint8_t> file) {
  if (file.size() < kHeaderSize) {
    return fail(LuiError::too_short, file.size());
  }
  // The checks run in a fixed order, and each failure reports the offset of the field that failed;
  // the size check comes first because every later check reads header bytes.
  if (std::memcmp(file.data(), "luim", 4) != 0) {
    return fail(LuiError::bad_magic, 0);
  }
  if (std::memcmp(file.data() + 8, "lud1", 4) != 0) {
    return fail(LuiError::bad_magic, 8);
  }
  // The method field is two bytes whose high byte must be 0 and whose low byte must be 0..3, which
  // keeps the cast to Method in range.
  if (file[12] != 0 || file[13] > 3) {
    return fail(LuiError::bad_method, 12);
  }
  const auto method = static_cast<Method>(file[13]);
  const uint8_t background = file[14];
  // The background byte is only read by the delta methods and must be 0 for methods 0 and 1.
  if (background != 0 && (method == Method::uncompressed || method == Method::rle)) {
    return fail(LuiError::bad_reserved, 14);
  }
  for (std::size_t at = 15; at < 18; ++at) {
    if (file[at] != 0) {
      return fail(LuiError::bad_reserved, at);
    }
  }
  const std::size_t length = be16(file, 18);
  // The subtraction cannot wrap because the size is at least kHeaderSize here; as the length has
  // 16 bits, a file longer than 20 + 65535 bytes always fails here.
  if (length != file.size() - kHeaderSize) {
    return fail(LuiError::length_mismatch, 18);
  }
  const unsigned width = be16(file, 4);
  const unsigned height = be16(file, 6);
  if (width == 0) {
    return fail(LuiError::zero_size, 4);
  }
  if (height == 0) {
    return fail(LuiError::zero_size, 6);
  }
  // The product is taken in 64 bits; a 3 x 5 image has 15 pixels and cannot be packed four to a
  // byte.
  if (uint64_t{width} * height % 4 != 0) {
    return fail(LuiError::bad_pixel_count, 4);
  }
  // Refuses a size the payload cannot reach before anything is reserved: a 4-byte RLE payload
  // expands to at most 252 bytes, so a 100 x 100 image, which needs 2500, fails here.
  if (uint64_t{width} * height / 4 > max_expansion(method, length)) {
    return fail(LuiError::wrong_expansion, file.size());
  }
  LuiDecode r;
  // The packed bytes are left empty for decode_lui to fill.
  r.image = {static_cast<int>(width), static_cast<int>(height), method, background, {}};
  return r;
}

}  // namespace

LuiDecode decode_lui(std::span<const uint8_t> file) {
  LuiDecode r = check_header(file);
  if (r.error != LuiError::none) {
    return r;
  }
  LuiImage& image = r.image;
  const auto want =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) / 4;
  const auto payload = file.subspan(kHeaderSize);
  // The header check has bounded `want` by what the payload can expand to, which limits this
  // reservation.
  image.packed.reserve(want);
  Expand x{image.packed, want};
  std::size_t at = kHeaderSize;
  LuiError error = LuiError::none;
  switch (image.method) {
    case Method::uncompressed:
      // An uncompressed payload must be the packed image exactly; the offset points at the length
      // field.
      if (payload.size() != want) {
        return fail(LuiError::wrong_expansion, 18);
      }
      x.out.assign(payload.begin(), payload.end());
      break;
    case Method::rle:
      error = read_rle(payload, x, at);
      break;
    case Method::delta1:
      error = read_delta1(payload, image.background, x, at);
      break;
    case Method::delta2:
      error = read_delta2(payload, image.background, x, at);
      break;
  }
  // The partly filled image is dropped, as fail builds a fresh result.
  if (error != LuiError::none) {
    return fail(error, at);
  }
  // A payload read to its end without error can still come up short, for example RLE pairs adding
  // fewer bytes than width * height / 4.
  if (x.out.size() != want) {
    return fail(LuiError::wrong_expansion, file.size());
  }
  return r;
}

// Returns a string literal for every value; the final line covers values outside the enum.
const char* lui_error_text(LuiError error) {
  switch (error) {
    case LuiError::none:
      return "no error";
    case LuiError::too_short:
      return "file shorter than the 20-byte header";
    case LuiError::bad_magic:
      return "magic \"luim\"/\"lud1\" missing";
    case LuiError::bad_method:
      return "method is not 0 to 3";
    case LuiError::bad_reserved:
      return "reserved header byte is not 0";
    case LuiError::length_mismatch:
      return "payload length does not match the file size";
    case LuiError::zero_size:
      return "width or height is 0";
    case LuiError::bad_pixel_count:
      return "pixel count is not a multiple of 4";
    case LuiError::bad_count:
      return "RLE count is not 1 to 126";
    case LuiError::bad_token:
      return "token starts with a byte no token may start with";
    case LuiError::background_value:
      return "value byte equals the background value";
    case LuiError::truncated_token:
      return "payload ends inside a token";
    case LuiError::wrong_expansion:
      return "payload does not expand to width x height / 4 bytes";
  }
  return "unknown error";
}

// Gives for example "RLE count is not 1 to 126 at byte 20".
std::string lui_error_message(const LuiDecode& result) {
  return std::string(lui_error_text(result.error)) + " at byte " + std::to_string(result.offset);
}

}  // namespace graypak
