// The compressing encoders and their sizes. The sizes come from one count
// of runs and stretches, so they cannot drift apart; the encoders walk the
// same stretches with scan.h.
#include "core/codec/encode.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/codec/scan.h"
#include "core/format/lui.h"
#include "core/vectorize.h"

namespace graypak {

using scan::background_starts;
using scan::for_each_long_stretch;
using scan::for_each_piece;
using scan::for_each_stretch;
using scan::run_starts;

namespace {

// A background run of k bytes as its one-byte token, 256 - k.
uint8_t background_token(std::size_t k) { return static_cast<uint8_t>(256 - k); }

// What the three sizes need, counted in one pass with the background value b:
// runs of equal bytes, those of b, bytes equal to b, and stretches of bytes
// equal to b or not (the delta 2 tokens before cutting).
struct PayloadCounts {
  std::size_t runs = 0;
  std::size_t b_runs = 0;
  std::size_t b_bytes = 0;
  std::size_t stretches = 0;
};

// Counts from byte 1 on: byte 0 starts the first of each, counted by the caller.
// The counts go in chunks that fit 16 bits, so that the loop runs on vectors.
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

}  // namespace

uint8_t popular(std::span<const uint8_t> buffer) {
  std::array<std::array<uint32_t, 256>, 4> counts{};
  const uint8_t* p = buffer.data();
  const std::size_t n = buffer.size();
  PayloadCounts runs;
  count_payload(p, n, 0, runs);
  if (runs.runs < n / 4) {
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
  // The run pieces do not depend on the background value.
  return payload_sizes(packed, 0).rle;
}

std::size_t enc_delta1(std::span<const uint8_t> packed, std::span<uint8_t> out, int /*width*/,
                       int /*height*/) {
  return delta1_encode(packed, out, popular(packed));
}

std::size_t enc_delta1_size(std::span<const uint8_t> packed, int /*width*/, int /*height*/) {
  return payload_sizes(packed, popular(packed)).delta1;
}

std::size_t encode_delta2(std::span<const uint8_t> packed, std::span<uint8_t> out, int /*width*/,
                          int /*height*/) {
  return delta2_encode(packed, out, popular(packed));
}

std::size_t encode_delta2_size(std::span<const uint8_t> packed, int /*width*/, int /*height*/) {
  return payload_sizes(packed, popular(packed)).delta2;
}

}  // namespace graypak
