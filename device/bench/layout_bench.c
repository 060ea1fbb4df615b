// The time to stream the sample photo (320 x 240, delta 1) from flash into
// one row buffer in one layout, BENCH_LAYOUT (a number, default 0), fed to
// luidec_feed in 512-byte sectors as bench.c does: bench/layouts builds it
// for every layout. On AVR the marks around the decode give exact cycles
// (targets/avr/simrun); elsewhere it only prints its rows' checksum, which
// bench/layouts holds against the host's, whose rows the tests check.
#include <stdint.h>

#include "luidec.h"

#ifdef __AVR__
#include <avr/io.h>
#include <avr/pgmspace.h>
#define PICTURE_FLASH PROGMEM
#else
#include <stdio.h>
#define PICTURE_FLASH
#endif

#include "../examples/FlashPhoto/photo_lui.h"

#ifndef BENCH_LAYOUT
#define BENCH_LAYOUT 0
#endif

enum { kSector = 512 };

static uint8_t row[LUIDEC_ROW_BYTES(BENCH_LAYOUT, PHOTO_LUI_WIDTH)];
static uint32_t checksum = 2166136261ul;

static void out(char c) {
#ifdef __AVR__
  GPIOR0 = (uint8_t)c;
#else
  putchar(c);
#endif
}

static void out_hex(uint32_t v) {
  int shift;
  for (shift = 28; shift >= 0; shift -= 4) out("0123456789abcdef"[(v >> shift) & 15]);
}

// Keeps the compiler from moving work across a mark.
#define BARRIER() __asm volatile("" ::: "memory")

static void mark(uint8_t id) {
#ifdef __AVR__
  GPIOR2 = id;
#else
  (void)id;
#endif
}

// The rows are summed after the decode, from a copy of each: in the marks
// there is only what a firmware's own row loop would add to luidec, a call
// that takes the row. The sum is kept in a second pass.
static void take_row(const uint8_t *r) {
  BARRIER();
  (void)r;
}

static luidec_status decode(uint16_t *rows, uint8_t sum) {
  luidec d;
  uint16_t at = 0;
  luidec_status s = LUIDEC_MORE;
  *rows = 0;
  luidec_init(&d);
  while (s == LUIDEC_MORE && at < PHOTO_LUI_SIZE) {
    const uint8_t *p = photo_lui + at;
    size_t n = PHOTO_LUI_SIZE - at < kSector ? PHOTO_LUI_SIZE - at : kSector;
    at = (uint16_t)(at + n);
    for (;;) {
      size_t used;
      s = luidec_feed(&d, p, n, &used, BENCH_LAYOUT, row, sizeof row);
      p += used;
      n -= used;
      if (s == LUIDEC_ROW) {
        ++*rows;
        if (sum) {
          size_t i;
          for (i = 0; i < sizeof row; ++i) checksum = (checksum ^ row[i]) * 16777619ul;
        } else {
          take_row(row);
        }
      } else if (s != LUIDEC_HEADER) {
        break;
      }
    }
  }
  if (s == LUIDEC_MORE) s = luidec_finish(&d, BENCH_LAYOUT, row, sizeof row);
  return s;
}

int main(void) {
  uint16_t rows;
  luidec_status s;
  BARRIER();
  mark(1);
  BARRIER();
  s = decode(&rows, 0);
  BARRIER();
  mark(2);
  BARRIER();
  if (s == LUIDEC_DONE && rows == PHOTO_LUI_HEIGHT) s = decode(&rows, 1);
  if (s != LUIDEC_DONE || rows != PHOTO_LUI_HEIGHT) {
    out('?');
    out('\n');
    return 1;
  }
  out('r');
  out('o');
  out('w');
  out('s');
  out(' ');
  out_hex(checksum);
  out('\n');
  return 0;
}
