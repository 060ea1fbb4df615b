// Bitmap input: the headers, then the pixel rows streamed through one small
// buffer into the gray plane.
#include "core/bmp.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "core/gray.h"

namespace graypak {

namespace {

constexpr std::size_t kHeadersEnd = 54;  // 14-byte file header + 40-byte info header
constexpr std::size_t kSkipBuffer = 4096;

// Reads up to buf.size() bytes; fewer only at the end of the file or on a
// read error.
std::size_t read_exact(std::FILE* f, std::span<uint8_t> buf) {
  return std::fread(buf.data(), 1, buf.size(), f);
}

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Why a read came short: the system's reason on a read error, else "EOF" when
// nothing arrived and "unexpected EOF" when part did.
const char* short_read_text(std::FILE* f, std::size_t got) {
  if (std::ferror(f) != 0) {
    return std::strerror(errno);
  }
  return got == 0 ? "EOF" : "unexpected EOF";
}

// Skips forward to the pixel data, reading in sequence; most editors write a
// larger information header, and the file header's offset field says where
// the pixels start. False when the file ends first.
bool skip_to_pixels(std::FILE* f, uint32_t data_offset) {
  std::array<uint8_t, kSkipBuffer> scratch;
  for (uint64_t left = data_offset > kHeadersEnd ? data_offset - kHeadersEnd : 0; left > 0;) {
    const auto chunk = static_cast<std::size_t>(std::min<uint64_t>(left, scratch.size()));
    if (read_exact(f, std::span(scratch).first(chunk)) != chunk) {
      return false;
    }
    left -= chunk;
  }
  return true;
}

// The pixel rows go through this much memory at a time. A run is so short
// that touching memory for the first time is a large part of its cost, so the
// pixel data is never held whole: one small stretch buffer is reused.
constexpr std::size_t kStretchBytes = 16384;

}  // namespace

Bitmap read_bitmap_headers(std::FILE* f) {
  std::array<uint8_t, 14> file_header{};
  std::array<uint8_t, 40> info{};
  read_exact(f, file_header);
  read_exact(f, info);
  Bitmap bmp;
  bmp.signature = file_header[0] == 'B' && file_header[1] == 'M';
  bmp.data_offset = le32(&file_header[10]);
  bmp.width = info[4] | info[5] << 8;
  bmp.height = info[8] | info[9] << 8;
  bmp.bit_count = info[14];
  bmp.pixel_count = static_cast<uint32_t>(bmp.width) * static_cast<uint32_t>(bmp.height);
  return bmp;
}

const char* read_gray(std::FILE* f, uint32_t data_offset, std::span<uint8_t> plane, int width,
                      int height) {
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const std::size_t row = 3 * w + static_cast<std::size_t>(padding(width));
  std::array<uint8_t, kStretchBytes> stretch;
  std::size_t got = 0;
  bool whole = skip_to_pixels(f, data_offset);
  // Reads `bytes` into the stretch; on a short read the rest is zeroed.
  const auto fill = [&](std::size_t bytes) {
    const std::span<uint8_t> piece = std::span(stretch).first(bytes);
    const std::size_t n = read_exact(f, piece);
    got += n;
    whole = n == bytes;
    std::fill(piece.begin() + static_cast<std::ptrdiff_t>(n), piece.end(), uint8_t{0});
    return piece;
  };
  // The file stores the bottom row first; file row r is plane row h - 1 - r.
  if (row <= stretch.size()) {
    const std::size_t rows_per_stretch = stretch.size() / row;
    for (std::size_t r = 0; r < h && whole;) {
      const std::size_t k = std::min(rows_per_stretch, h - r);
      gray(fill(k * row), plane.subspan((h - r - k) * w, k * w), width, static_cast<int>(k));
      r += k;
    }
  } else {
    // Rows longer than the stretch (only a picture a few rows high) go in
    // pieces of whole pixels, a multiple of four like every accepted width,
    // so each piece is a row of its own without padding.
    const std::size_t piece_pixels = stretch.size() / 12 * 4;
    for (std::size_t r = 0; r < h && whole; ++r) {
      for (std::size_t x = 0; x < w && whole; x += piece_pixels) {
        const std::size_t m = std::min(piece_pixels, w - x);
        gray(fill(3 * m), plane.subspan((h - 1 - r) * w + x, m), static_cast<int>(m), 1);
      }
    }
  }
  return got < h * row ? short_read_text(f, got) : nullptr;
}

}  // namespace graypak
