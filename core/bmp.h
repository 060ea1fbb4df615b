// Reading a 24-bit bitmap: the fields of its two headers that a conversion
// uses, and its pixel rows turned into the gray plane a stretch at a time.
#pragma once

#include <cstdint>
#include <cstdio>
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

// Reads the two headers, 54 bytes from the start of `f`. Bytes the file does
// not have stay 0.
Bitmap read_bitmap_headers(std::FILE* f);

// Reads the pixel rows of a bitmap whose headers have just been read, a
// stretch at a time, and fills the gray plane from them with `gray`; the
// pixels start at the header's data offset, or right after the headers if it
// points inside them. Returns nullptr when every row was read, else why the
// data came short: the system's reason on a read error, "EOF" when no pixel
// byte arrived and "unexpected EOF" when part did. Pixels not read are black.
const char* read_gray(std::FILE* f, uint32_t data_offset, std::span<uint8_t> plane, int width,
                      int height);

}  // namespace graypak
