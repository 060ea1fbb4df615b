// Figures for the calls that read pictures compiled into the firmware, on
// the atmega328p: one of the three 320 x 240 pictures of bench.c
// (BENCH_PICTURE 0, 1 or 2: the photo, the -diffuse photo, the white
// picture; one a build, so that both decoders and the picture fit the
// flash) decoded from flash with luidec_image_decode, beside, in the same
// run, a plain copy of the same 19 200 bytes from flash (memcpy_P, a row at
// a time) and:
//
// - built with -DLUIDEC_PROGMEM: luidec_decode reading the same bytes in
//   flash (luidec_image_decode then goes straight to it);
// - built with no flags, as the Arduino IDE builds: the simple way to read
//   a file in flash with luidec reading RAM, the file copied through a
//   small stack buffer into luidec_feed (what luidec_image_decode would do
//   without its copy of the decoder that reads program memory).
//
// Each mark writes GPIOR2 and targets/avr/simrun prints the exact cycle
// count; bench/run turns the marks into the table. Every decode's rows are
// checked against the checksum the host worked out.
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <stdint.h>
#include <string.h>

#include "luidec.h"

#define PICTURE_FLASH PROGMEM
#if BENCH_PICTURE == 0
#include "photo_lui.h"
#define FILE_BYTES photo_lui
#define FILE_SIZE PHOTO_LUI_SIZE
#define FILE_SUM PHOTO_LUI_ROWS_FNV1A
#elif BENCH_PICTURE == 1
#include "photo_diffuse_lui.h"
#define FILE_BYTES photo_diffuse_lui
#define FILE_SIZE PHOTO_DIFFUSE_LUI_SIZE
#define FILE_SUM PHOTO_DIFFUSE_LUI_ROWS_FNV1A
#else
#include "flat_lui.h"
#define FILE_BYTES flat_lui
#define FILE_SIZE FLAT_LUI_SIZE
#define FILE_SUM FLAT_LUI_ROWS_FNV1A
#endif

enum { kWidth = 320, kHeight = 240, kRowBytes = kWidth / 4, kPiece = 64 };

static const luidec_image kImage LUIDEC_FLASH = {FILE_BYTES, FILE_SIZE};

static uint8_t row[kRowBytes];

static void out(char c) { GPIOR0 = (uint8_t)c; }

static void out_str(const char *s) {
  while (*s != 0) out(*s++);
}

static void mark(uint8_t id) { GPIOR2 = id; }

#define BARRIER() __asm volatile("" ::: "memory")

// Each row as a display driver's "send this line" would take it; the
// checksum is worked out after the timed runs, not during them.
static void take_row(void *ctx, uint16_t y, const uint8_t *r) {
  (void)y;
  (void)r;
  ++*(uint16_t *)ctx;
}

static void sum_row(void *ctx, uint16_t y, const uint8_t *r) {
  uint8_t i;
  (void)y;
  for (i = 0; i < kRowBytes; ++i) *(uint32_t *)ctx = (*(uint32_t *)ctx ^ r[i]) * 16777619ul;
}

#if !defined(LUIDEC_PROGMEM)
// The simple way: the file copied from flash kPiece bytes at a time into a
// stack buffer and fed to luidec_feed, each row handed on as it comes, with
// the whole-file verdict (the header first, then the length) kept.
static luidec_error through_ram(const luidec_image *image, luidec_row_fn on_row, void *ctx) {
  luidec_image im;
  uint8_t piece[kPiece];
  luidec d;
  luidec_status s = LUIDEC_MORE;
  uint32_t at = 0;
  uint16_t y = 0;
  luidec_error e;
  memcpy_P(&im, image, sizeof im);
  memcpy_P(piece, im.data, 20);
  e = luidec_read_header(piece, im.size, NULL, NULL);
  if (e != LUIDEC_OK) return e;
  luidec_init(&d);
  while (s == LUIDEC_MORE && at < im.size) {
    size_t n = im.size - at < kPiece ? (size_t)(im.size - at) : kPiece;
    const uint8_t *p = piece;
    memcpy_P(piece, im.data + at, n);
    at += n;
    for (;;) {
      size_t used;
      s = luidec_feed(&d, p, n, &used, LUIDEC_PACKED, row, sizeof row);
      p += used;
      n -= used;
      if (s == LUIDEC_ROW) {
        on_row(ctx, y++, row);
      } else if (s != LUIDEC_HEADER) {
        break;
      }
    }
  }
  if (s == LUIDEC_MORE) luidec_finish(&d, LUIDEC_PACKED, row, sizeof row);
  return luidec_error_code(&d);
}
#endif

// The other way of the build (see the top).
static luidec_error beside(luidec_row_fn on_row, void *ctx) {
#if defined(LUIDEC_PROGMEM)
  uint32_t offset;
  return luidec_decode(FILE_BYTES, FILE_SIZE, LUIDEC_PACKED, row, sizeof row, on_row, ctx, &offset);
#else
  return through_ram(&kImage, on_row, ctx);
#endif
}

// The copy reads the 19 200 bytes from the picture's own flash, repeated
// where the file is shorter: the same count of bytes, from flash.
static void copy(void) {
  uint16_t y;
  uint32_t at = 0;
  for (y = 0; y < kHeight; ++y) {
    if (at + kRowBytes > FILE_SIZE) at = 0;
    memcpy_P(row, FILE_BYTES + at, kRowBytes);
    at += kRowBytes;
    BARRIER();
  }
}

int main(void) {
  uint16_t rows = 0;
  uint16_t other_rows = 0;
  uint32_t offset;
  uint32_t a_sum = 2166136261ul;
  uint32_t b_sum = 2166136261ul;
  luidec_error a;
  luidec_error b;
  // Marks 1..6 around: luidec_image_decode, the other way, the copy.
  BARRIER();
  mark(1);
  BARRIER();
  a = luidec_image_decode(&kImage, LUIDEC_PACKED, row, sizeof row, take_row, &rows, &offset);
  BARRIER();
  mark(2);
  BARRIER();
  mark(3);
  BARRIER();
  b = beside(take_row, &other_rows);
  BARRIER();
  mark(4);
  BARRIER();
  mark(5);
  BARRIER();
  copy();
  BARRIER();
  mark(6);
  luidec_image_decode(&kImage, LUIDEC_PACKED, row, sizeof row, sum_row, &a_sum, &offset);
  beside(sum_row, &b_sum);
  if (a != LUIDEC_OK || b != LUIDEC_OK || rows != kHeight || other_rows != kHeight ||
      a_sum != FILE_SUM || b_sum != FILE_SUM) {
    out_str("bench FAILED: rows differ from the host's\n");
    return 1;
  }
  out_str("bench ok\n");
  return 0;
}
