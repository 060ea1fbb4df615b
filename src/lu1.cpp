// The .lui codec: popular, the three compressing encoders beside their size
// functions, the method choice, the header and the strict decoder.
#include "lu1.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "bytemask.h"
#include "vectorize.h"

namespace graypak {

// The counting loops below are written for the compiler to vectorise (see vectorize.h).

namespace {

constexpr std::size_t kBlock = kMaskBlock;

// Calls stretch(first, end) for every stretch of `bytes`, in order, where
// starts(base) gives the stretches starting in the 64 bytes from base as a
// bit mask (never byte 0). The starts are taken one set bit at a time, so the
// only branches are one per stretch and one per 64 bytes.
template <class Starts, class Stretch>
void for_each_stretch(std::span<const uint8_t> bytes, Starts starts, Stretch stretch) {
  const std::size_t n = bytes.size();
  if (n == 0) {
    return;
  }
  std::size_t first = 0;
  for (std::size_t base = 0; base < n; base += kBlock) {
    for (uint64_t m = starts(base); m != 0; m &= m - 1) {
      const std::size_t i = base + static_cast<std::size_t>(std::countr_zero(m));
      stretch(first, i);
      first = i;
    }
  }
  stretch(first, n);
}

// Where runs of equal bytes start.
auto run_starts(std::span<const uint8_t> bytes) {
  return [bytes](std::size_t base) { return change_mask(bytes, base); };
}

// Where stretches of bytes equal to b and of bytes not equal to b start: where
// "equals b" differs from the byte before.
auto background_starts(std::span<const uint8_t> bytes, uint8_t b) {
  return [bytes, b](std::size_t base) {
    const uint64_t equal = equal_mask(bytes, base, b);
    const uint64_t before = base > 0 && bytes[base - 1] == b ? 1 : 0;
    const std::size_t count = std::min(kBlock, bytes.size() - base);
    const uint64_t valid = count == kBlock ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
    const uint64_t first = base == 0 ? ~uint64_t{1} : ~uint64_t{0};
    return (equal ^ (equal << 1 | before)) & valid & first;
  };
}

// Calls piece(value, count) for every run of equal bytes, cut from its start
// into pieces of at most `limit` bytes. RLE and delta 1 share it.
template <class Piece>
void for_each_piece(std::span<const uint8_t> packed, std::size_t limit, Piece piece) {
  for_each_stretch(packed, run_starts(packed), [&](std::size_t first, std::size_t end) {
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
      changes += static_cast<uint16_t>(change);
      marked += static_cast<uint16_t>(change && m);
      marked_bytes += static_cast<uint16_t>(m);
    }
    s.count += changes;
    s.marked += marked;
    s.marked_bytes += marked_bytes;
  }
}

// Calls on_long(first, end) for every stretch that covers a whole aligned
// 64-byte block, among them every stretch longer than 126 bytes: only those
// can take more than one piece. starts(base) gives the stretch starts in the
// block at base as a bit mask, as for for_each_stretch; a block whose only
// start, if any, is its first byte lies inside one stretch, which is followed
// through the blocks with no start at all to its end.
template <class Starts, class Long>
void for_each_long_stretch(std::span<const uint8_t> bytes, Starts starts, Long on_long) {
  const std::size_t n = bytes.size();
  const auto highest = [](uint64_t m) {
    return 63 - static_cast<std::size_t>(std::countl_zero(m));
  };
  std::size_t first = 0;  // where the stretch running into the block starts
  std::size_t base = 0;
  while (base + kBlock <= n) {
    const uint64_t m = starts(base);
    if ((m & ~uint64_t{1}) != 0) {
      first = base + highest(m);
      base += kBlock;
      continue;
    }
    if (m != 0) {
      first = base;
    }
    std::size_t next = base + kBlock;
    uint64_t after = 0;
    while (next < n && (after = starts(next)) == 0) {
      next += kBlock;
    }
    if (next >= n) {
      on_long(first, n);
      return;
    }
    on_long(first, next + static_cast<std::size_t>(std::countr_zero(after)));
    base = next;
  }
}

// Counts the stretches of `bytes` under `key` and the pieces they take, with
// `limit` bytes per piece (`marked_limit` for stretches with the marked key);
// starts gives the same stretches' starts as bit masks.
template <class Key, class Starts>
Stretches scan_stretches(std::span<const uint8_t> bytes, Key key, Starts starts, uint8_t marked_key,
                         std::size_t limit, std::size_t marked_limit) {
  Stretches s;
  const uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  if (n == 0) {
    return s;
  }
  s.count = 1;
  s.marked = key(p[0]) == marked_key ? 1 : 0;
  s.marked_bytes = s.marked;
  count_changes(p, n, key, marked_key, s);
  for_each_long_stretch(bytes, starts, [&](std::size_t first, std::size_t end) {
    const bool m = key(p[first]) == marked_key;
    const std::size_t extra = (end - first - 1) / (m ? marked_limit : limit);
    s.extra += extra;
    s.extra_marked += m ? extra : 0;
  });
  return s;
}

// What the three sizes need, counted in one pass with the background value b:
// runs of equal bytes, those of b, bytes equal to b, and stretches of bytes
// equal to b or not (the delta 2 tokens before cutting).
struct PayloadCounts {
  std::size_t runs = 0;
  std::size_t b_runs = 0;
  std::size_t b_bytes = 0;
  std::size_t stretches = 0;
};

GRAYPAK_VECTOR_CLONES void count_payload(const uint8_t* p, std::size_t n, uint8_t b,
                                         PayloadCounts& c) {
  constexpr std::size_t kChunk = 65535;
  for (std::size_t start = 1; start < n; start += kChunk) {
    const std::size_t end = std::min(n, start + kChunk);
    uint16_t runs = 0;
    uint16_t b_runs = 0;
    uint16_t b_bytes = 0;
    uint16_t stretches = 0;
    for (std::size_t i = start; i < end; ++i) {
      const bool change = p[i] != p[i - 1];
      const bool is_b = p[i] == b;
      runs += static_cast<uint16_t>(change);
      b_runs += static_cast<uint16_t>(change && is_b);
      b_bytes += static_cast<uint16_t>(is_b);
      stretches += static_cast<uint16_t>(is_b != (p[i - 1] == b));
    }
    c.runs += runs;
    c.b_runs += b_runs;
    c.b_bytes += b_bytes;
    c.stretches += stretches;
  }
}

const auto kSameByte = [](uint8_t v) { return v; };

}  // namespace

uint8_t popular(std::span<const uint8_t> buffer) {
  std::array<std::array<uint32_t, 256>, 4> counts{};
  const uint8_t* p = buffer.data();
  const std::size_t n = buffer.size();
  Stretches runs;
  count_changes(p, n, kSameByte, 0, runs);
  if (runs.count < n / 4) {
    // Mostly runs, as in most packed pictures: one count per run.
    for_each_stretch(buffer, run_starts(buffer), [&](std::size_t first, std::size_t end) {
      counts[0][p[first]] += static_cast<uint32_t>(end - first);
    });
  } else {
    // Byte by byte into four tables in turn, so that equal bytes close
    // together do not wait on one another's stores.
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

// The sizes and encoders of the two delta methods for a known background
// value b = popular(packed).

std::size_t delta1_size(std::span<const uint8_t> packed, uint8_t b) {
  // Two bytes per piece, one for a piece of the background value.
  const Stretches s =
      scan_stretches(packed, kSameByte, run_starts(packed), b, kDelta1RunMax, kDelta1RunMax);
  return 2 * (s.count + s.extra) - (s.marked + s.extra_marked);
}

std::size_t delta2_size(std::span<const uint8_t> packed, uint8_t b) {
  // One byte per token, plus every byte that is not the background value.
  const Stretches s = scan_stretches(
      packed, [b](uint8_t v) { return static_cast<uint8_t>(v == b); }, background_starts(packed, b),
      1, kLiteralMax, kBackgroundMax);
  return s.count + s.extra + packed.size() - s.marked_bytes;
}

std::size_t delta1_encode(std::span<const uint8_t> packed, std::span<uint8_t> out, uint8_t b) {
  std::size_t p = 0;
  // Without a branch on the value, which would be mispredicted at random: a
  // background token's value byte is stored aside instead of after it.
  uint8_t aside = 0;
  for_each_piece(packed, kDelta1RunMax, [&](uint8_t value, std::size_t count) {
    const bool background = value == b;
    out[p] = background ? background_token(count) : static_cast<uint8_t>(count);
    *(background ? &aside : out.data() + p + 1) = value;
    p += background ? 1 : 2;
  });
  return p;
}

// Background runs are cut into tokens of at most 127 bytes and literal
// strings into tokens of at most 126, each from its start.
std::size_t delta2_encode(std::span<const uint8_t> packed, std::span<uint8_t> out, uint8_t b) {
  std::size_t p = 0;
  for_each_stretch(packed, background_starts(packed, b), [&](std::size_t first, std::size_t end) {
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
  const Stretches s = scan_stretches(packed, kSameByte, run_starts(packed), 0, kRleMax, kRleMax);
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

PayloadSizes payload_sizes(std::span<const uint8_t> packed, uint8_t background) {
  const uint8_t* p = packed.data();
  const std::size_t n = packed.size();
  if (n == 0) {
    return {};
  }
  const uint8_t b = background;
  PayloadCounts c;
  c.runs = 1;
  c.b_runs = p[0] == b ? 1 : 0;
  c.b_bytes = c.b_runs;
  c.stretches = 1;
  count_payload(p, n, b, c);

  // Pieces beyond the first of each long run, at each method's limit; a run
  // of b is also a delta 2 background run.
  std::size_t rle_extra = 0;
  std::size_t delta1_extra = 0;
  std::size_t delta1_b_extra = 0;
  std::size_t delta2_extra = 0;
  for_each_long_stretch(packed, run_starts(packed), [&](std::size_t first, std::size_t end) {
    const std::size_t length = end - first;
    rle_extra += (length - 1) / kRleMax;
    delta1_extra += (length - 1) / kDelta1RunMax;
    if (p[first] == b) {
      delta1_b_extra += (length - 1) / kDelta1RunMax;
      delta2_extra += (length - 1) / kBackgroundMax;
    }
  });
  // Long literal strings, which need not be runs.
  for_each_long_stretch(packed, background_starts(packed, b),
                        [&](std::size_t first, std::size_t end) {
                          if (p[first] != b) {
                            delta2_extra += (end - first - 1) / kLiteralMax;
                          }
                        });
  return {2 * (c.runs + rle_extra), 2 * (c.runs + delta1_extra) - (c.b_runs + delta1_b_extra),
          c.stretches + delta2_extra + n - c.b_bytes};
}

Payload encode_payload(std::span<const uint8_t> packed, std::span<uint8_t> out) {
  // The background value is the same for both delta methods: found once.
  const uint8_t b = popular(packed);
  const PayloadSizes sizes = payload_sizes(packed, b);
  switch (choose_method(packed.size(), sizes.rle, sizes.delta1, sizes.delta2)) {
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
