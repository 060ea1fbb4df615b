// PNG files through libspng: the header checked against the limits, then the
// rows handed out as they are inflated, 8-bit RGBA whatever the colour type
// and depth (16-bit samples rounded to 8, tRNS applied). Interlaced pictures
// come in seven passes, so they are decoded whole first. Gamma, chromaticity
// and ICC chunks are ignored, as luimake always has: samples are taken as
// sRGB.
#include <spng.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "luimake/decode/formats.h"

namespace graypak {

namespace {

constexpr std::size_t kSignature = 8;
// The signature, then IHDR's length, type, width and height.
constexpr std::size_t kSizeAt = 16;

// What reaches libspng of the ancillary chunks (tRNS only) is small; these
// bound it anyway.
constexpr std::size_t kChunkLimit = std::size_t{64} << 10;
constexpr std::size_t kCacheLimit = std::size_t{256} << 10;

// libspng's own holdings besides the rows: its context, its 8 KiB read
// buffer and zlib's inflate state with its 32 KiB window.
constexpr int64_t kLibraryBytes = int64_t{64} << 10;

uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The file as libspng reads it: as stored, less the ancillary chunks other
// than tRNS. Text, Exif, ICC profiles and the like never reach the library,
// so they cost no memory and a huge or damaged one cannot refuse a picture
// whose pixels are sound. Critical chunks pass, known or not, for libspng
// to judge. An IDAT chunk the file's end cuts short is handed out as the
// bytes there are (its length rewritten), so that libspng inflates every
// one of them before it meets the end: the rows whole are all decoded.
struct Source {
  std::span<const uint8_t> bytes;
  std::size_t pos = 0;
  uint64_t chunk_left = 0;        // bytes of the chunk being handed out, CRC included
  std::array<uint8_t, 8> head{};  // a rewritten chunk header, handed out before pos
  std::size_t head_at = 8;        // its next byte; 8: none
};

bool kept(const uint8_t* type) {
  const bool critical = (type[0] & 0x20) == 0;
  return critical || std::memcmp(type, "tRNS", 4) == 0;
}

int read_source(spng_ctx* /*ctx*/, void* user, void* dest, std::size_t length) {
  Source& s = *static_cast<Source*>(user);
  auto* out = static_cast<uint8_t*>(dest);
  while (length > 0) {
    if (s.head_at < s.head.size()) {
      const std::size_t n = std::min(length, s.head.size() - s.head_at);
      std::memcpy(out, s.head.data() + s.head_at, n);
      out += n;
      length -= n;
      s.head_at += n;
      continue;
    }
    const std::size_t left = s.bytes.size() - s.pos;
    if (s.pos >= kSignature && s.chunk_left == 0) {
      // The start of a chunk: skip it whole, or hand it out.
      if (left < 8) {
        s.chunk_left = left;
      } else {
        const uint8_t* head = s.bytes.data() + s.pos;
        const uint64_t whole = uint64_t{be32(head)} + 12;
        if (!kept(head + 4)) {
          if (whole > left) {
            return SPNG_IO_EOF;
          }
          s.pos += static_cast<std::size_t>(whole);
          continue;
        }
        s.chunk_left = whole;
        if (whole > left && std::memcmp(head + 4, "IDAT", 4) == 0) {
          const auto there = static_cast<uint32_t>(left - 8);
          s.head = {static_cast<uint8_t>(there >> 24),
                    static_cast<uint8_t>(there >> 16),
                    static_cast<uint8_t>(there >> 8),
                    static_cast<uint8_t>(there),
                    head[4],
                    head[5],
                    head[6],
                    head[7]};
          s.head_at = 0;
          s.pos += 8;
          s.chunk_left = there;
          continue;
        }
      }
    }
    std::size_t n = std::min(length, left);
    if (s.pos < kSignature) {
      n = std::min(n, kSignature - s.pos);
    } else {
      n = static_cast<std::size_t>(std::min<uint64_t>(n, s.chunk_left));
      s.chunk_left -= n;
    }
    if (n == 0) {
      return SPNG_IO_EOF;
    }
    std::memcpy(out, s.bytes.data() + s.pos, n);
    out += n;
    length -= n;
    s.pos += n;
  }
  return 0;
}

struct CtxFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

// The file ran out, or its image data did, before the last row.
bool cut_short(int ret) {
  return ret == SPNG_IO_EOF || ret == SPNG_IO_ERROR || ret == SPNG_EIDAT_TOO_SHORT;
}

std::string damaged(int ret) { return std::string("damaged PNG: ") + spng_strerror(ret); }

std::string truncated(int64_t whole, int64_t rows) {
  return "truncated: " + std::to_string(whole) + " of " + std::to_string(rows) + " rows";
}

// Adam7: where each pass starts and how far apart its rows are.
constexpr int kPassRow[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int kPassRowStep[7] = {8, 8, 8, 4, 4, 2, 2};
constexpr int kPassColumn[7] = {0, 4, 0, 2, 0, 1, 0};

// The rows of an interlaced picture left whole when its data ran out in
// `pass` before that pass's row `done` (its rows before it were read): a row
// is whole when every pass with pixels in it has been read there.
int64_t whole_interlaced_rows(uint32_t width, uint32_t height, int pass, uint32_t done) {
  int64_t whole = 0;
  for (uint32_t y = 0; y < height; ++y) {
    bool all = true;
    for (int p = 0; p < 7 && all; ++p) {
      const bool has_columns = width > static_cast<uint32_t>(kPassColumn[p]);
      if (!has_columns || y < static_cast<uint32_t>(kPassRow[p]) ||
          (y - kPassRow[p]) % kPassRowStep[p] != 0) {
        continue;
      }
      const uint32_t index = (y - kPassRow[p]) / kPassRowStep[p];
      all = p < pass || (p == pass && index < done);
    }
    whole += all ? 1 : 0;
  }
  return whole;
}

// 16-bit samples (host order) to 8 bits, rounded.
void round_to_8(std::span<const uint16_t> wide, std::span<uint8_t> narrow) {
  for (std::size_t i = 0; i < narrow.size(); ++i) {
    narrow[i] = static_cast<uint8_t>((uint32_t{wide[i]} * 255 + 32767) / 65535);
  }
}

}  // namespace

bool decode_png(std::span<const uint8_t> bytes, const DecodeLimits& limits, DecodeTarget& target,
                std::string& error) {
  // The size straight from IHDR, before libspng is set up: a picture over
  // the limit is refused at once, in the words every format uses.
  if (bytes.size() >= kSizeAt + 8 && std::memcmp(bytes.data() + kSizeAt - 4, "IHDR", 4) == 0) {
    const int64_t w = be32(bytes.data() + kSizeAt);
    const int64_t h = be32(bytes.data() + kSizeAt + 4);
    if (w > 0 && h > 0 && w > limits.max_pixels / h) {
      error = too_many_pixels(w, h, limits);
      return false;
    }
  }

#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  const Ctx ctx(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
#else
  const Ctx ctx(spng_ctx_new(0));
#endif
  if (!ctx) {
    error = "out of memory";
    return false;
  }
  Source source{bytes};
  const auto side = static_cast<uint32_t>(
      std::min<int64_t>(limits.max_pixels, std::numeric_limits<int32_t>::max()));
  spng_set_image_limits(ctx.get(), side, side);
  spng_set_chunk_limits(ctx.get(), kChunkLimit, kCacheLimit);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  spng_set_crc_action(ctx.get(), SPNG_CRC_USE, SPNG_CRC_USE);
#endif
  int ret = spng_set_png_stream(ctx.get(), read_source, &source);
  spng_ihdr ihdr{};
  if (ret == 0) {
    ret = spng_get_ihdr(ctx.get(), &ihdr);
  }
  if (ret != 0) {
    error = cut_short(ret) ? "truncated: the file ends within its header" : damaged(ret);
    return false;
  }
  // Reading tRNS reads every chunk up to the image data: a palette picture
  // without its palette is refused here, before the target is asked.
  spng_trns trns{};
  ret = spng_get_trns(ctx.get(), &trns);
  const bool has_trns = ret == 0;
  if (ret != 0 && ret != SPNG_ECHUNKAVAIL) {
    error = cut_short(ret) ? "truncated: the file ends before its pixels" : damaged(ret);
    return false;
  }

  const uint32_t width = ihdr.width;
  const uint32_t height = ihdr.height;
  const bool wide = ihdr.bit_depth == 16;
  const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
  const int format = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
  const std::size_t out_row = std::size_t{width} * (wide ? 8 : 4);
  const std::size_t rgba_row = std::size_t{width} * 4;
  int channels = 1;
  if (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR) {
    channels = 3;
  } else if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA) {
    channels = 2;
  } else if (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA) {
    channels = 4;
  }
  const int64_t scanline = (int64_t{width} * channels * ihdr.bit_depth + 7) / 8 + 1;

  PictureInfo info;
  info.kind = "PNG";
  info.width = static_cast<int>(width);
  info.height = static_cast<int>(height);
  info.alpha = has_trns || ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
               ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  // libspng's two scanlines and its row, ours (and, for 16-bit, the row
  // rounded to 8 bits), or the whole picture when it is interlaced.
  info.memory =
      kLibraryBytes + 2 * scanline + static_cast<int64_t>(out_row) +
      (interlaced ? static_cast<int64_t>(out_row) * height : static_cast<int64_t>(out_row)) +
      (wide ? static_cast<int64_t>(rgba_row) : 0);
  int shrink = 1;
  if (!target.header(info, shrink, error)) {
    return false;
  }

  ret =
      spng_decode_image(ctx.get(), nullptr, 0, format, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
  if (ret != 0) {
    error = cut_short(ret) ? truncated(0, height) : damaged(ret);
    return false;
  }

  // Held as 16-bit words so that a 16-bit row can be read as one; libspng
  // writes bytes into it either way.
  std::vector<uint16_t> rows((interlaced ? out_row * height : out_row) / 2);
  std::vector<uint8_t> narrow(wide ? rgba_row : 0);
  auto hand_out = [&](std::size_t y) {
    if (wide) {
      round_to_8({rows.data() + y * (out_row / 2), rgba_row}, narrow);
      target.row(narrow);
    } else {
      target.row({reinterpret_cast<const uint8_t*>(rows.data()) + y * out_row, rgba_row});
    }
  };

  if (!target.frame(0, info.width, info.height, 0)) {
    return true;
  }
  int64_t done = 0;  // rows (or, interlaced, pass rows) decoded
  spng_row_info where{};
  for (;;) {
    ret = spng_get_row_info(ctx.get(), &where);
    if (ret != 0) {
      break;
    }
    const std::size_t y = interlaced ? where.row_num : 0;
    ret =
        spng_decode_row(ctx.get(), reinterpret_cast<uint8_t*>(rows.data()) + y * out_row, out_row);
    if (ret != 0 && ret != SPNG_EOI) {
      break;
    }
    if (!interlaced) {
      hand_out(0);
    }
    ++done;
    if (ret == SPNG_EOI) {
      break;
    }
  }
  if (ret != SPNG_EOI) {
    if (!cut_short(ret)) {
      error = damaged(ret);
    } else if (interlaced) {
      error =
          truncated(whole_interlaced_rows(width, height, where.pass, where.scanline_idx), height);
    } else {
      error = truncated(done, height);
    }
    return false;
  }
  if (interlaced) {
    for (std::size_t y = 0; y < height; ++y) {
      hand_out(y);
    }
  }
  // The rest of the file up to IEND: the end of the image data and its
  // checksum, then IEND itself. A file cut anywhere there is refused too,
  // IEND's own checksum included (libspng stops reading before it).
  ret = spng_decode_chunks(ctx.get());
  if (ret == 0 && source.bytes.size() - source.pos < source.chunk_left) {
    ret = SPNG_IO_EOF;
  }
  if (ret != 0) {
    error = cut_short(ret) ? "truncated: the file ends after its last row" : damaged(ret);
    return false;
  }
  return true;
}

}  // namespace graypak
