// The .lui codec: popular, the three compressing encoders beside their size
// functions, the method choice, the header and the strict decoder.
#include "lu1.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace graypak {

// The counting loops below are written for the compiler to vectorise; on
// x86-64 they are also built for wider vectors, picked when the program starts.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__)
#define GRAYPAK_VECTOR_CLONES [[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#else
#define GRAYPAK_VECTOR_CLONES
#endif

uint8_t popular(std::span<const uint8_t> buffer) {
  // Four count tables, filled in turn: in a run of one value each increment
  // then goes to another table than the previous one, instead of waiting for
  // it to be stored.
  std::array<std::array<uint32_t, 256>, 4> counts{};
  const uint8_t* p = buffer.data();
  const std::size_t n = buffer.size();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++counts[0][p[i]];
    ++counts[1][p[i + 1]];
    ++counts[2][p[i + 2]];
    ++counts[3][p[i + 3]];
  }
  for (; i < n; ++i) {
    ++counts[0][p[i]];
  }
  unsigned best = 0;
  uint32_t best_count = 0;
  for (unsigned v = 0; v < 256; ++v) {
    const uint32_t c = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
    if (c > best_count) {  // strict: the lowest value keeps a tie
      best = v;
      best_count = c;
    }
  }
  return static_cast<uint8_t>(best);
}

namespace {

constexpr std::size_t kBlock = 64;

// Bit k of the result is set when byte base + k starts a new stretch: its key
// differs from the one before (byte 0 never counts). Covers min(64, n - base)
// bytes. The flags are computed as bytes by a loop the compiler vectorises,
// then gathered eight at a time into bits.
template <class Key>
uint64_t change_mask(const uint8_t* p, std::size_t base, std::size_t n, Key key) {
  std::array<uint8_t, kBlock> flags{};
  const std::size_t count = std::min(kBlock, n - base);
  for (std::size_t k = base == 0 ? 1 : 0; k < count; ++k) {
    flags[k] = key(p[base + k]) != key(p[base + k - 1]);
  }
  uint64_t mask = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // With one 0/1 flag per byte, the multiply moves flag j to bit 56 + j and
    // nothing else reaches the top byte.
    for (std::size_t j = 0; j < kBlock / 8; ++j) {
      uint64_t eight;
      std::memcpy(&eight, flags.data() + 8 * j, 8);
      mask |= (eight * 0x0102040810204080u >> 56) << (8 * j);
    }
  } else {
    for (std::size_t k = 0; k < kBlock; ++k) {
      mask |= uint64_t{flags[k]} << k;
    }
  }
  return mask;
}

// Calls stretch(first, end) for every maximal stretch of bytes with equal
// keys, in order. The starts come from the masks one set bit at a time, so
// the only branches are one per stretch and one per 64 bytes.
template <class Key, class Stretch>
void for_each_stretch(std::span<const uint8_t> bytes, Key key, Stretch stretch) {
  const uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  if (n == 0) {
    return;
  }
  std::size_t first = 0;
  for (std::size_t base = 0; base < n; base += kBlock) {
    for (uint64_t starts = change_mask(p, base, n, key); starts != 0; starts &= starts - 1) {
      const std::size_t i = base + static_cast<std::size_t>(std::countr_zero(starts));
      stretch(first, i);
      first = i;
    }
  }
  stretch(first, n);
}

// Calls piece(value, count) for every run of equal bytes, cut from its start
// into pieces of at most `limit` bytes. RLE and delta 1 share it.
template <class Piece>
void for_each_piece(std::span<const uint8_t> packed, std::size_t limit, Piece piece) {
  for_each_stretch(
      packed, [](uint8_t v) { return v; },
      [&](std::size_t first, std::size_t end) {
        const uint8_t value = packed[first];
        std::size_t count = end - first;
        for (; count > limit; count -= limit) {
          piece(value, limit);
        }
        piece(value, count);
      });
}

// A background run of k bytes as its one-byte token, 256 - k.
uint8_t background_token(std::size_t k) { return static_cast<uint8_t>(256 - k); }

// What the size functions need to know about the stretches of a buffer, the
// maximal runs of bytes with equal keys: a stretch of n bytes takes
// ceil(n / limit) pieces, 1 + extra.
struct Stretches {
  std::size_t count = 0;         // stretches
  std::size_t marked = 0;        // stretches whose key is the marked key
  std::size_t marked_bytes = 0;  // bytes whose key is the marked key
  std::size_t extra = 0;         // pieces beyond each stretch's first
  std::size_t extra_marked = 0;  // the same, in stretches with the marked key
};

// Counts where stretches start (bytes 1..n-1 whose key differs from the one
// before), in chunks whose counts fit 16 bits, so that the loop runs on vectors.
template <class Key>
GRAYPAK_VECTOR_CLONES void count_changes(const uint8_t* p, std::size_t n, Key key,
                                         uint8_t marked_key, Stretches& s) {
  constexpr std::size_t kChunk = 65535;
  for (std::size_t start = 1; start < n; start += kChunk) {
    const std::size_t end = std::min(n, start + kChunk);
    uint16_t changes = 0;
    uint16_t marked = 0;
    uint16_t marked_bytes = 0;
    for (std::size_t i = start; i < end; ++i) {
      const bool change = key(p[i]) != key(p[i - 1]);
      const bool m = key(p[i]) == marked_key;
      changes += change;
      marked += change & m;
      marked_bytes += m;
    }
    s.count += changes;
    s.marked += marked;
    s.marked_bytes += marked_bytes;
  }
}

// True when the 64 bytes at p all have the key of the first.
template <class Key>
bool uniform_block(const uint8_t* p, Key key) {
  unsigned differ = 0;
  for (std::size_t k = 1; k < kBlock; ++k) {
    differ |= key(p[k]) ^ key(p[0]);
  }
  return differ == 0;
}

// Counts the stretches of `bytes` under `key` and the pieces they take, with
// `limit` bytes per piece (`marked_limit` for stretches with the marked key).
// Only a stretch longer than a limit (at least 127 bytes) takes more than one
// piece, and every such stretch covers a whole aligned 64-byte block with one
// key; those are found block by block and measured by walking out from there.
template <class Key>
Stretches scan_stretches(std::span<const uint8_t> bytes, Key key, uint8_t marked_key,
                         std::size_t limit, std::size_t marked_limit) {
  Stretches s;
  const uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  if (n == 0) {
    return s;
  }
  s.count = 1;
  s.marked = key(p[0]) == marked_key;
  s.marked_bytes = s.marked;
  count_changes(p, n, key, marked_key, s);

  std::size_t measured = 0;  // stretches before this index have been measured
  for (std::size_t block = 0; block + kBlock <= n; block += kBlock) {
    if (block < measured || !uniform_block(p + block, key)) {
      continue;
    }
    const auto k = key(p[block]);
    std::size_t first = block;
    while (first > 0 && key(p[first - 1]) == k) {
      --first;
    }
    std::size_t end = block + kBlock;
    while (end + kBlock <= n && key(p[end]) == k && uniform_block(p + end, key)) {
      end += kBlock;
    }
    while (end < n && key(p[end]) == k) {
      ++end;
    }
    measured = end;
    const bool m = k == marked_key;
    const std::size_t extra = (end - first - 1) / (m ? marked_limit : limit);
    s.extra += extra;
    s.extra_marked += m ? extra : 0;
  }
  return s;
}

const auto kSameByte = [](uint8_t v) { return v; };

// The sizes and encoders of the two delta methods for a known background
// value b = popular(packed).

std::size_t delta1_size(std::span<const uint8_t> packed, uint8_t b) {
  // Two bytes per piece, one for a piece of the background value.
  const Stretches s = scan_stretches(packed, kSameByte, b, kDelta1RunMax, kDelta1RunMax);
  return 2 * (s.count + s.extra) - (s.marked + s.extra_marked);
}

std::size_t delta2_size(std::span<const uint8_t> packed, uint8_t b) {
  // One byte per token, plus every byte that is not the background value.
  const Stretches s = scan_stretches(
      packed, [b](uint8_t v) { return static_cast<uint8_t>(v == b); }, 1, kLiteralMax,
      kBackgroundMax);
  return s.count + s.extra + packed.size() - s.marked_bytes;
}

std::size_t delta1_encode(std::span<const uint8_t> packed, std::span<uint8_t> out, uint8_t b) {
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

// Background runs are cut into tokens of at most 127 bytes and literal
// strings into tokens of at most 126, each from its start.
std::size_t delta2_encode(std::span<const uint8_t> packed, std::span<uint8_t> out, uint8_t b) {
  std::size_t p = 0;
  for_each_stretch(
      packed, [b](uint8_t v) { return v == b; },
      [&](std::size_t first, std::size_t end) {
        if (packed[first] == b) {
          std::size_t k = end - first;
          for (; k > kBackgroundMax; k -= kBackgroundMax) {
            out[p++] = background_token(kBackgroundMax);
          }
          out[p++] = background_token(k);
          return;
        }
        while (first < end) {
          const std::size_t length = std::min(end - first, kLiteralMax);
          out[p++] = static_cast<uint8_t>(length);
          std::memcpy(out.data() + p, packed.data() + first, length);
          p += length;
          first += length;
        }
      });
  return p;
}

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
  const Stretches s = scan_stretches(packed, kSameByte, 0, kRleMax, kRleMax);
  return 2 * (s.count + s.extra);
}

std::size_t enc_delta1(std::span<const uint8_t> packed, std::span<uint8_t> out, int /*width*/,
                       int /*height*/) {
  return delta1_encode(packed, out, popular(packed));
}

std::size_t enc_delta1_size(std::span<const uint8_t> packed, int /*width*/, int /*height*/) {
  return delta1_size(packed, popular(packed));
}

std::size_t encode_delta2(std::span<const uint8_t> packed, std::span<uint8_t> out, int /*width*/,
                          int /*height*/) {
  return delta2_encode(packed, out, popular(packed));
}

std::size_t encode_delta2_size(std::span<const uint8_t> packed, int /*width*/, int /*height*/) {
  return delta2_size(packed, popular(packed));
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

Payload encode_payload(std::span<const uint8_t> packed, std::span<uint8_t> out) {
  // The background value is the same for both delta methods: found once.
  const uint8_t b = popular(packed);
  const std::size_t rle = enc_lu1_size(packed, 0, 0);
  const std::size_t delta1 = delta1_size(packed, b);
  const std::size_t delta2 = delta2_size(packed, b);
  switch (choose_method(packed.size(), rle, delta1, delta2)) {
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
