// Bitmap input: the headers, then the pixel rows streamed through one small
// buffer into the gray plane. The file is read in sequence with plain reads,
// so a pipe serves as well as a file.
#include "core/pixels/bmp.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "core/pixels/gray.h"

namespace graypak {

namespace {

// Reads up to buf.size() bytes; fewer only at the end of the file or on a
// read error, which leaves errno set and `failed` true.
std::size_t read_exact(int fd, std::span<uint8_t> buf, bool& failed) {
  std::size_t got = 0;
  while (got < buf.size()) {
    const ssize_t n = read(fd, buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      failed = n < 0;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  return got;
}

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Why a read came short: the system's reason on a read error, else "EOF" when
// nothing arrived and "unexpected EOF" when part did.
const char* short_read_text(bool failed, std::size_t got) {
  if (failed) {
    return std::strerror(errno);
  }
  return got == 0 ? "EOF" : "unexpected EOF";
}

// Skips forward to the pixel data, reading in sequence through `scratch`;
// most editors write a larger information header, and the file header's
// offset field says where the pixels start. False when the file ends first.
bool skip_to_pixels(int fd, uint32_t data_offset, std::span<uint8_t> scratch, bool& failed) {
  for (uint64_t left = data_offset > kBitmapHeaders ? data_offset - kBitmapHeaders : 0; left > 0;) {
    const auto chunk = static_cast<std::size_t>(std::min<uint64_t>(left, scratch.size()));
    if (read_exact(fd, scratch.first(chunk), failed) != chunk) {
      return false;
    }
    left -= chunk;
  }
  return true;
}

}  // namespace

Bitmap read_bitmap_headers(int fd) {
  std::array<uint8_t, kBitmapHeaders> h{};
  bool failed = false;
  read_exact(fd, h, failed);
  const uint8_t* info = h.data() + 14;
  Bitmap bmp;
  bmp.signature = h[0] == 'B' && h[1] == 'M';
  bmp.data_offset = le32(&h[10]);
  bmp.width = info[4] | info[5] << 8;
  bmp.height = info[8] | info[9] << 8;
  bmp.bit_count = info[14];
  bmp.pixel_count = static_cast<uint32_t>(bmp.width) * static_cast<uint32_t>(bmp.height);
  return bmp;
}

const char* read_gray(int fd, uint32_t data_offset, std::span<uint8_t> stretch,
                      std::span<uint8_t> plane, int width, int height) {
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const std::size_t row = 3 * w + static_cast<std::size_t>(padding(width));
  std::size_t got = 0;
  bool failed = false;
  bool whole = skip_to_pixels(fd, data_offset, stretch, failed);
  // Reads `bytes` into the stretch; on a short read the rest is zeroed.
  const auto fill = [&](std::size_t bytes) {
    const std::span<uint8_t> piece = stretch.first(bytes);
    const std::size_t n = read_exact(fd, piece, failed);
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
  return got < h * row ? short_read_text(failed, got) : nullptr;
}

}  // namespace graypak
