// The .lui codec: popular, the three compressing encoders beside their size
// functions, the method choice, the header and the strict decoder.
#include "lu1.h"

#include <algorithm>
#include <cstring>

namespace graypak {

uint8_t popular(std::span<const uint8_t> buffer) {
  std::array<uint32_t, 256> counts{};
  for (const uint8_t b : buffer) {
    ++counts[b];
  }
  unsigned best = 0;
  for (unsigned v = 1; v < 256; ++v) {
    if (counts[v] > counts[best]) {  // strict: the lowest value keeps a tie
      best = v;
    }
  }
  return static_cast<uint8_t>(best);
}

namespace {

// Calls piece(value, count) for every run of equal bytes, cut from its start
// into pieces of at most `limit` bytes. RLE and delta 1 share it, so each
// encoder and its size function see exactly the same pieces.
template <class Piece>
void for_each_piece(std::span<const uint8_t> packed, std::size_t limit, Piece piece) {
  if (packed.empty()) {
    return;
  }
  uint8_t value = packed[0];
  std::size_t count = 1;
  for (std::size_t i = 1; i < packed.size(); ++i) {
    const uint8_t b = packed[i];
    if (b == value && count < limit) {
      ++count;
    } else {
      piece(value, count);
      value = b;
      count = 1;
    }
  }
  piece(value, count);
}

// The delta 2 scan: calls background(k) for every background run token and
// literal(first, length) for every literal string token, in image order. Each
// token is emitted the moment it reaches its limit.
template <class Background, class Literal>
void for_each_delta2_token(std::span<const uint8_t> packed, uint8_t b, Background background,
                           Literal literal) {
  std::size_t k = 0;  // pending background bytes
  std::size_t l = 0;  // pending literal bytes, ending just before index i
  for (std::size_t i = 0; i < packed.size(); ++i) {
    if (packed[i] == b) {
      if (l > 0) {
        literal(i - l, l);
        l = 0;
      }
      if (++k == kBackgroundMax) {
        background(k);
        k = 0;
      }
    } else {
      if (k > 0) {
        background(k);
        k = 0;
      }
      if (++l == kLiteralMax) {
        literal(i + 1 - l, l);
        l = 0;
      }
    }
  }
  if (k > 0) {
    background(k);
  }
  if (l > 0) {
    literal(packed.size() - l, l);
  }
}

// A background run of k bytes as its one-byte token, 256 - k.
uint8_t background_token(std::size_t k) { return static_cast<uint8_t>(256 - k); }

}  // namespace

std::size_t enc_lu1(std::span<const uint8_t> packed, std::span<uint8_t> out, int /*width*/,
                    int /*height*/) {
  std::size_t p = 0;
  for_each_piece(packed, kRleMax, [&](uint8_t value, std::size_t count) {
    out[p++] = static_cast<uint8_t>(count);
    out[p++] = value;
  });
  return p;
}

std::size_t enc_lu1_size(std::span<const uint8_t> packed, int /*width*/, int /*height*/) {
  std::size_t size = 0;
  for_each_piece(packed, kRleMax, [&](uint8_t, std::size_t) { size += 2; });
  return size;
}

std::size_t enc_delta1(std::span<const uint8_t> packed, std::span<uint8_t> out, int /*width*/,
                       int /*height*/) {
  const uint8_t b = popular(packed);
  std::size_t p = 0;
  for_each_piece(packed, kDelta1RunMax, [&](uint8_t value, std::size_t count) {
    if (value == b) {
      out[p++] = background_token(count);
    } else {
      out[p++] = static_cast<uint8_t>(count);
      out[p++] = value;
    }
  });
  return p;
}

std::size_t enc_delta1_size(std::span<const uint8_t> packed, int /*width*/, int /*height*/) {
  const uint8_t b = popular(packed);
  std::size_t size = 0;
  for_each_piece(packed, kDelta1RunMax,
                 [&](uint8_t value, std::size_t) { size += value == b ? 1 : 2; });
  return size;
}

std::size_t encode_delta2(std::span<const uint8_t> packed, std::span<uint8_t> out, int /*width*/,
                          int /*height*/) {
  std::size_t p = 0;
  for_each_delta2_token(
      packed, popular(packed), [&](std::size_t k) { out[p++] = background_token(k); },
      [&](std::size_t first, std::size_t length) {
        out[p++] = static_cast<uint8_t>(length);
        std::memcpy(out.data() + p, packed.data() + first, length);
        p += length;
      });
  return p;
}

std::size_t encode_delta2_size(std::span<const uint8_t> packed, int /*width*/, int /*height*/) {
  std::size_t size = 0;
  for_each_delta2_token(
      packed, popular(packed), [&](std::size_t) { size += 1; },
      [&](std::size_t, std::size_t length) { size += 1 + length; });
  return size;
}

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

std::array<uint8_t, kHeaderSize> lui_header(int width, int height, Method method,
                                            uint8_t background, std::size_t payload_length) {
  const auto hi = [](std::size_t v) { return static_cast<uint8_t>(v >> 8 & 0xFF); };
  const auto lo = [](std::size_t v) { return static_cast<uint8_t>(v & 0xFF); };
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const auto m = static_cast<std::size_t>(method);
  return {'l',
          'u',
          'i',
          'm',
          hi(w),
          lo(w),
          hi(h),
          lo(h),
          'l',
          'u',
          'd',
          '1',
          hi(m),
          lo(m),
          background,
          0,
          0,
          0,
          hi(payload_length),
          lo(payload_length)};
}

// ---------------------------------------------------------------------------
// Decoder

namespace {

unsigned be16(std::span<const uint8_t> file, std::size_t at) {
  return static_cast<unsigned>(file[at]) << 8 | file[at + 1];
}

// Expansion state shared by the payload readers: `out` is the packed image
// being filled, `want` its exact size; offsets are file offsets.
struct Expand {
  std::vector<uint8_t>& out;
  std::size_t want;
};

// Appends `count` copies of `value`; false when that would pass the end.
bool put_run(Expand& x, uint8_t value, std::size_t count) {
  if (count > x.want - x.out.size()) {
    return false;
  }
  x.out.insert(x.out.end(), count, value);
  return true;
}

LuiDecode fail(LuiError error, std::size_t offset) {
  LuiDecode r;
  r.error = error;
  r.offset = offset;
  return r;
}

// Each payload reader returns none on success, else the error with `at` set.
LuiError read_rle(std::span<const uint8_t> payload, Expand& x, std::size_t& at) {
  for (std::size_t i = 0; i < payload.size(); i += 2) {
    at = kHeaderSize + i;
    const uint8_t count = payload[i];
    if (count == 0 || count > kRleMax) {
      return LuiError::bad_count;
    }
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
    if (t > payload.size() - i - 1) {
      return LuiError::truncated_token;
    }
    const auto literal = payload.subspan(i + 1, t);
    if (const auto hit = std::find(literal.begin(), literal.end(), b); hit != literal.end()) {
      at += 1 + static_cast<std::size_t>(hit - literal.begin());
      return LuiError::background_value;
    }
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
  switch (method) {
    case Method::uncompressed:
      return length;
    case Method::rle:
      return length / 2 * kRleMax;
    case Method::delta1:
    case Method::delta2:
      return length * kBackgroundMax;
  }
  return 0;
}

}  // namespace

LuiDecode decode_lui(std::span<const uint8_t> file) {
  if (file.size() < kHeaderSize) {
    return fail(LuiError::too_short, file.size());
  }
  if (std::memcmp(file.data(), "luim", 4) != 0) {
    return fail(LuiError::bad_magic, 0);
  }
  if (std::memcmp(file.data() + 8, "lud1", 4) != 0) {
    return fail(LuiError::bad_magic, 8);
  }
  if (file[12] != 0 || file[13] > 3) {
    return fail(LuiError::bad_method, 12);
  }
  const auto method = static_cast<Method>(file[13]);
  const uint8_t background = file[14];
  if (background != 0 && (method == Method::uncompressed || method == Method::rle)) {
    return fail(LuiError::bad_reserved, 14);
  }
  for (std::size_t at = 15; at < 18; ++at) {
    if (file[at] != 0) {
      return fail(LuiError::bad_reserved, at);
    }
  }
  const std::size_t length = be16(file, 18);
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
  const uint64_t pixels = uint64_t{width} * height;
  if (pixels % 4 != 0) {
    return fail(LuiError::bad_pixel_count, 4);
  }
  const auto want = static_cast<std::size_t>(pixels / 4);
  const auto payload = file.subspan(kHeaderSize);
  if (want > max_expansion(method, length)) {
    return fail(LuiError::wrong_expansion, file.size());
  }

  LuiDecode r;
  r.image.width = static_cast<int>(width);
  r.image.height = static_cast<int>(height);
  r.image.method = method;
  r.image.background = background;
  r.image.packed.reserve(want);
  Expand x{r.image.packed, want};
  std::size_t at = kHeaderSize;
  LuiError error = LuiError::none;
  switch (method) {
    case Method::uncompressed:
      if (length != want) {
        return fail(LuiError::wrong_expansion, 18);
      }
      x.out.assign(payload.begin(), payload.end());
      break;
    case Method::rle:
      error = read_rle(payload, x, at);
      break;
    case Method::delta1:
      error = read_delta1(payload, background, x, at);
      break;
    case Method::delta2:
      error = read_delta2(payload, background, x, at);
      break;
  }
  if (error != LuiError::none) {
    return fail(error, at);
  }
  if (x.out.size() != want) {
    return fail(LuiError::wrong_expansion, file.size());
  }
  return r;
}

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

std::string lui_error_message(const LuiDecode& result) {
  return std::string(lui_error_text(result.error)) + " at byte " + std::to_string(result.offset);
}

void unpack_levels(std::span<const uint8_t> packed, std::span<uint8_t> levels) {
  uint8_t* l = levels.data();
  for (const uint8_t b : packed) {
    *l++ = b >> 6 & 3;
    *l++ = b >> 4 & 3;
    *l++ = b >> 2 & 3;
    *l++ = b & 3;
  }
}

const char* method_name(Method method) {
  switch (method) {
    case Method::uncompressed:
      return "Uncompressed";
    case Method::rle:
      return "RLE";
    case Method::delta1:
      return "Delta 1";
    case Method::delta2:
      return "Delta 2";
  }
  return "unknown";
}

}  // namespace graypak
