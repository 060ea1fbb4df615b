// Figures for luidec on a device: the time to decode three 320 x 240
// pictures from flash into one row buffer (the sample photo as graypak
// stores it by default, the same photo with -diffuse, which is stored
// uncompressed, and a white picture), each beside a plain copy of the same
// 19 200 bytes from flash into the same row buffer, row by row, timed in the
// same run; the stack the decoder takes; and a check that every picture came
// out as the host says it should.
//
// On AVR the times are exact cycle counts: each mark writes GPIOR2 and
// targets/avr/simrun prints the cycle count. On the Cortex-M boards qemu
// counts retired instructions (-icount), read from SysTick, so the figures
// there are instructions, not cycles. bench/run turns the marks into the
// table.
#include <stdint.h>
#include <string.h>

#include "luidec.h"

#ifdef __AVR__
#include <avr/io.h>
#include <avr/pgmspace.h>
#define PICTURE_FLASH PROGMEM
#define copy_from_flash memcpy_P
#else
#include <stdio.h>
#define PICTURE_FLASH
#define copy_from_flash memcpy
uint32_t instruction_count(void);
void instruction_count_start(void);
uint32_t calibrate_ticks(uint32_t loops);
#endif

#include "photo_lui.h"
#include "flat_lui.h"
#include "photo_diffuse_lui.h"

enum { kWidth = 320, kHeight = 240, kRowBytes = kWidth / 4 };

static uint8_t row[kRowBytes];

static void out(char c) {
#ifdef __AVR__
  GPIOR0 = (uint8_t)c;
#else
  putchar(c);
#endif
}

static void out_str(const char *s) {
  while (*s != 0) out(*s++);
}

static void out_dec(uint32_t v) {
  if (v >= 10) out_dec(v / 10);
  out((char)('0' + v % 10));
}

#ifdef __AVR__
// The runner prints the exact cycle count at each mark.
static void mark(uint8_t id) { GPIOR2 = id; }
#else
static uint32_t marks[20];
static void mark(uint8_t id) { marks[id] = instruction_count(); }
#endif

// Keeps the compiler from moving work across a mark.
#define BARRIER() __asm volatile("" ::: "memory")

// What a firmware reading a card does: the file in 512-byte sectors, each
// fed to luidec_feed until it is used up, each row taken as it comes. The
// sectors are read in place (from flash here), so that the figure is the
// decoder's alone, not the card's.
enum { kSector = 512 };

static luidec_status decode(const uint8_t *file, uint16_t size, uint16_t *rows) {
  luidec d;
  uint16_t at = 0;
  luidec_status s = LUIDEC_MORE;
  *rows = 0;
  luidec_init(&d);
  while (s == LUIDEC_MORE && at < size) {
    const uint8_t *p = file + at;
    size_t n = size - at < kSector ? size - at : kSector;
    at = (uint16_t)(at + n);
    for (;;) {
      size_t used;
      s = luidec_feed(&d, p, n, &used, LUIDEC_PACKED, row, sizeof row);
      p += used;
      n -= used;
      if (s == LUIDEC_ROW) {
        ++*rows;
      } else if (s != LUIDEC_HEADER) {
        break;
      }
    }
  }
  if (s == LUIDEC_MORE) s = luidec_finish(&d, LUIDEC_PACKED, row, sizeof row);
  return s;
}

// The whole file at hand: each row is handed to a callback, as a display
// driver's "send this line" would be.
static void take_row(void *ctx, uint16_t y, const uint8_t *r) {
  (void)y;
  (void)r;
  ++*(uint16_t *)ctx;
}

static luidec_error decode_whole(const uint8_t *file, uint16_t size, uint16_t *rows) {
  uint32_t offset;
  *rows = 0;
  return luidec_decode(file, size, LUIDEC_PACKED, row, sizeof row, take_row, rows, &offset);
}

// The same number of bytes, copied a row at a time into the same buffer.
static void copy(const uint8_t *from) {
  uint16_t y;
  for (y = 0; y < kHeight; ++y) {
    copy_from_flash(row, from + (uint32_t)y * kRowBytes, kRowBytes);
    BARRIER();
  }
}

static uint32_t checksum(const uint8_t *file, uint16_t size) {
  luidec d;
  const uint8_t *p = file;
  size_t n = size;
  uint32_t fnv = 2166136261ul;
  luidec_init(&d);
  for (;;) {
    size_t used;
    uint8_t i;
    const luidec_status s = luidec_feed(&d, p, n, &used, LUIDEC_PACKED, row, sizeof row);
    p += used;
    n -= used;
    if (s == LUIDEC_HEADER) continue;
    if (s != LUIDEC_ROW) break;
    for (i = 0; i < sizeof row; ++i) fnv = (fnv ^ row[i]) * 16777619ul;
  }
  return fnv;
}

#ifdef __AVR__
// Stack taken by one decode: free RAM below the stack pointer is painted,
// and after the decode the deepest byte changed is found.
enum { kPaint = 0xA5, kReach = 320 };

static uint16_t decode_stack(const uint8_t *file, uint16_t size) {
  uint8_t *const sp = (uint8_t *)SP;
  uint8_t *p;
  uint16_t rows;
  for (p = sp - kReach; p < sp; ++p) *p = kPaint;
  decode(file, size, &rows);
  for (p = sp - kReach; p < sp && *p == kPaint; ++p) {
  }
  return (uint16_t)(sp - p);
}
#endif

int main(void) {
  static const struct {
    const char *name;
    const uint8_t *file;
    uint16_t size;
    uint32_t fnv;
  } kPictures[] = {
      {"photo", photo_lui, PHOTO_LUI_SIZE, PHOTO_LUI_ROWS_FNV1A},
      {"photo-diffuse", photo_diffuse_lui, PHOTO_DIFFUSE_LUI_SIZE, PHOTO_DIFFUSE_LUI_ROWS_FNV1A},
      {"flat", flat_lui, FLAT_LUI_SIZE, FLAT_LUI_ROWS_FNV1A},
  };
  uint8_t i;
  int ok = 1;
#ifndef __AVR__
  instruction_count_start();
#endif
  // Marks 6i+1..6i+6 around: the stream, the whole file, the copy.
  for (i = 0; i < 3; ++i) {
    uint16_t rows = 0;
    uint16_t whole_rows = 0;
    luidec_status s;
    luidec_error e;
    BARRIER();
    mark((uint8_t)(6 * i + 1));
    BARRIER();
    s = decode(kPictures[i].file, kPictures[i].size, &rows);
    BARRIER();
    mark((uint8_t)(6 * i + 2));
    BARRIER();
    mark((uint8_t)(6 * i + 3));
    BARRIER();
    e = decode_whole(kPictures[i].file, kPictures[i].size, &whole_rows);
    BARRIER();
    mark((uint8_t)(6 * i + 4));
    BARRIER();
    mark((uint8_t)(6 * i + 5));
    BARRIER();
    copy(photo_diffuse_lui + 20);
    BARRIER();
    mark((uint8_t)(6 * i + 6));
    if (s != LUIDEC_DONE || rows != kHeight || e != LUIDEC_OK || whole_rows != kHeight) ok = 0;
  }
  for (i = 0; i < 3; ++i) {
    const uint32_t fnv = checksum(kPictures[i].file, kPictures[i].size);
    out_str("picture ");
    out_str(kPictures[i].name);
    out_str(fnv == kPictures[i].fnv ? ": rows as the host has them\n" : ": rows DIFFER\n");
    if (fnv != kPictures[i].fnv) ok = 0;
  }
  out_str("state ");
  out_dec(sizeof(luidec));
  out_str(" bytes\n");
#ifdef __AVR__
  out_str("stack ");
  out_dec(decode_stack(photo_lui, PHOTO_LUI_SIZE));
  out_str(" bytes\n");
#else
  // Ticks for 2 000 000 instructions, to turn the marks into instructions.
  out_str("calibrate ");
  out_dec(calibrate_ticks(1000000));
  out('\n');
  for (i = 1; i <= 18; ++i) {
    out_str("mark ");
    out_dec(i);
    out(' ');
    out_dec(marks[i]);
    out('\n');
  }
#endif
  out_str(ok ? "bench ok\n" : "bench FAILED\n");
  return ok ? 0 : 1;
}
