// Reading a 24-bit bitmap: the fields of its two headers that a conversion
// uses, and its pixel rows turned into the gray plane a stretch at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace graypak {

// The fields of the 14-byte file header and the 40-byte information header
// that a conversion uses: only the low 16 bits of width and height and the
// low byte of the bit count.
struct Bitmap {
  bool signature = false;  // "BM"
  int width = 0;
  int height = 0;
  int bit_count = 0;
  uint32_t pixel_count = 0;
  uint32_t data_offset = 0;
};

constexpr std::size_t kBitmapHeaders = 54;  // 14-byte file header + 40-byte info header

// Reads the two headers, the first 54 bytes of the file open at `fd`. Bytes
// the file does not have stay 0.
Bitmap read_bitmap_headers(int fd);

// The pixel rows go through a buffer of this size, used again and again: a
// run is so short that touching memory for the first time is a large part of
// its cost, so the pixel data is never held whole.
constexpr std::size_t kStretchBytes = 16384;

// Reads the pixel rows of a bitmap whose headers have just been read from
// `fd`, a stretch at a time through `stretch` (kStretchBytes long), and fills
// the gray plane from them with `gray`. The pixels start at the header's data
// offset, or right after the headers if it points inside them. Returns
// nullptr when every row was read, else why the data came short: the
// system's reason on a read error, "EOF" when no pixel byte arrived and
// "unexpected EOF" when part did. Pixels not read are black.
const char* read_gray(int fd, uint32_t data_offset, std::span<uint8_t> stretch,
                      std::span<uint8_t> plane, int width, int height);

}  // namespace graypak
