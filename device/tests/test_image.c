// The calls for pictures compiled into the firmware (luidec_image_*,
// luidec_frame_delay, luidec_band_y), on every machine. The pictures and
// their descriptors lie where a header of luimake's puts them (LUIDEC_FLASH:
// program memory on an AVR), and the program is built as a firmware in the
// Arduino IDE's way would be, with no flags, so that on an AVR the calls
// must find the bytes in program memory by themselves. Each picture's
// verdict and rows, in every layout, are held against luidec's plain
// reader fed the same bytes copied into RAM a piece at a time, and each bad
// file's against the error table. Prints "N passed, M failed".
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "luidec.h"
#include "port.h"

#ifdef __AVR__
#include <avr/io.h>
#define T_ROW_MAX 344
#else
#include <stdio.h>
#ifndef T_ROW_MAX
#define T_ROW_MAX 16384
#endif
#endif

typedef struct rt_case {
  const uint8_t *file;
  uint16_t size;
  uint8_t image;
  uint8_t method;
} rt_case;

typedef struct bad_case {
  const char *name;
  const uint8_t *file;
  uint16_t size;
  uint8_t error;
  uint16_t offset;
  uint8_t stream_error;
  uint16_t stream_offset;
} bad_case;

#include "vectors.h"

static void out_char(char c) {
#ifdef __AVR__
  GPIOR0 = (uint8_t)c;
#else
  putchar(c);
#endif
}

static void out_str(const char *s) {
  while (*s != 0) out_char(*s++);
}

static void out_num(uint32_t n) {
  char digits[10];
  uint8_t k = 0;
  do {
    digits[k++] = (char)('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (k != 0) out_char(digits[--k]);
}

static uint32_t passed;
static uint32_t failed;

static void check(int ok, const char *what, uint32_t a, uint32_t b) {
  if (ok) {
    ++passed;
    return;
  }
  ++failed;
  if (failed > 40) return;
  out_str("FAIL ");
  out_str(what);
  out_char(' ');
  out_num(a);
  out_char(' ');
  out_num(b);
  out_char('\n');
}

static uint8_t row[T_ROW_MAX];

// What a decode gave: its verdict, and its rows counted and summed (FNV-1a).
typedef struct verdict {
  luidec_error error;
  uint32_t offset;
  uint16_t rows;
  uint32_t sum;
  uint8_t in_order;
} verdict;

typedef struct rows_seen {
  verdict *v;
  size_t size;
} rows_seen;

static uint32_t sum_row(uint32_t sum, const uint8_t *r, size_t n) {
  size_t i;
  for (i = 0; i < n; ++i) sum = (sum ^ r[i]) * 16777619u;
  return sum;
}

static void take_row(void *ctx, uint16_t y, const uint8_t *r) {
  rows_seen *s = (rows_seen *)ctx;
  if (y != s->v->rows) s->v->in_order = 0;
  s->v->sum = sum_row(s->v->sum, r, s->size);
  ++s->v->rows;
}

static void start(verdict *v) {
  v->error = LUIDEC_OK;
  v->offset = 0;
  v->rows = 0;
  v->sum = 2166136261u;
  v->in_order = 1;
}

// The picture through luidec_image_decode.
static void from_image(const luidec_image *image, uint8_t layout, size_t row_size, verdict *v) {
  rows_seen s;
  start(v);
  s.v = v;
  s.size = row_size;
  v->error = luidec_image_decode(image, layout, row, row_size, take_row, &s, &v->offset);
}

// The same bytes (`size` of them at `file`, where the tables lie) copied
// into RAM a piece at a time and fed to the plain reader, as a firmware
// reading a card would: whenever the length field matches the size, the
// whole-file verdict.
static void from_ram(const uint8_t *file, uint16_t size, uint8_t layout, size_t row_size,
                     verdict *v) {
  uint8_t piece[37];
  luidec d;
  uint16_t at = 0;
  luidec_status s = LUIDEC_MORE;
  start(v);
  luidec_init(&d);
  while (s == LUIDEC_MORE && at < size) {
    uint16_t n = (uint16_t)(size - at);
    const uint8_t *p = piece;
    uint16_t i;
    if (n > sizeof piece) n = sizeof piece;
    for (i = 0; i < n; ++i) piece[i] = T_BYTE(file + at + i);
    at = (uint16_t)(at + n);
    for (;;) {
      size_t used;
      s = luidec_feed(&d, p, n, &used, layout, row, row_size);
      p += used;
      n = (uint16_t)(n - used);
      if (s == LUIDEC_ROW) {
        v->sum = sum_row(v->sum, row, row_size);
        ++v->rows;
      } else if (s != LUIDEC_HEADER) {
        break;
      }
    }
  }
  if (s == LUIDEC_MORE) luidec_finish(&d, layout, row, row_size);
  v->error = luidec_error_code(&d);
  v->offset = luidec_error_offset(&d);
}

static uint16_t be16(const uint8_t *p) { return (uint16_t)(T_BYTE(p) << 8 | T_BYTE(p + 1)); }

// Every good file in every layout the build has: the same verdict (none),
// the same rows in order, as the plain reader's.
static void good_files(void) {
  uint16_t c;
  for (c = 0; c < sizeof kRtImages / sizeof kRtImages[0]; ++c) {
    const uint8_t *file = (const uint8_t *)T_PTR(&kRtCases[c].file);
    const uint16_t size = T_WORD(&kRtCases[c].size);
    const uint16_t width = be16(file + 4);
    luidec_info info;
    uint32_t offset = 1;
    uint8_t layout;
    check(luidec_image_header(&kRtImages[c], &info, &offset) == LUIDEC_OK && offset == 0,
          "header of a good file", c, offset);
    check(info.width == width && info.height == be16(file + 6) &&
              info.method == T_BYTE(&kRtCases[c].method),
          "header fields", c, info.width);
    for (layout = 0; layout < 16; ++layout) {
      const size_t row_size = luidec_row_bytes(layout, width);
      verdict a;
      verdict b;
      if (row_size == 0 || row_size > T_ROW_MAX) continue;
      from_image(&kRtImages[c], layout, row_size, &a);
      from_ram(file, size, layout, row_size, &b);
      check(a.error == LUIDEC_OK && b.error == LUIDEC_OK, "good file decoded", c, a.error);
      check(a.rows == be16(file + 6) && a.rows == b.rows && a.in_order, "every row, in order", c,
            a.rows);
      check(a.sum == b.sum, "rows as the plain reader's", c, layout);
    }
  }
}

#if T_PART == 0 || T_PART == 1
// Every bad file: the error and offset of the table (the whole-file order),
// and the header's verdict where the header is at fault.
static void bad_files(void) {
  uint16_t c;
  for (c = 0; c < sizeof kBadImages / sizeof kBadImages[0]; ++c) {
    const uint8_t error = T_BYTE(&kBadCases[c].error);
    const uint16_t at = T_WORD(&kBadCases[c].offset);
    luidec_info info;
    uint32_t offset = 0;
    verdict v;
    luidec_error e;
    from_image(&kBadImages[c], LUIDEC_PACKED, T_ROW_MAX, &v);
    check(v.error == error && v.offset == at, "bad file's verdict", c, v.error);
    e = luidec_image_header(&kBadImages[c], &info, &offset);
    check(e == LUIDEC_OK ? error == LUIDEC_OK || error >= LUIDEC_BAD_COUNT
                         : e == error && offset == at,
          "bad file's header verdict", c, e);
  }
  {
    // A good header, a row buffer too small: the caller's mistake, named.
    verdict v;
    from_image(&kRtImages[0], LUIDEC_PACKED, 0, &v);
    check(v.error == LUIDEC_ROW_BUFFER && v.rows == 0, "row buffer too small", v.error, v.rows);
  }
}

// A frames table and a band table as luimake writes them: each row's
// number read where the table lies, and its picture decoded through the row.
static const luidec_frame kFrames[] LUIDEC_FLASH = {
    {{rt_0_raw, sizeof rt_0_raw}, 40},
    {{rt_1_rle, sizeof rt_1_rle}, 65535},
    {{rt_2_d2, sizeof rt_2_d2}, 0},
};
static const luidec_band kBands[] LUIDEC_FLASH = {
    {{rt_1_d1, sizeof rt_1_d1}, 0},
    {{rt_2_raw, sizeof rt_2_raw}, 300},
    {{rt_0_d2, sizeof rt_0_d2}, 65535},
};

static void tables(void) {
  static const uint16_t kDelays[] = {40, 65535, 0};
  static const uint16_t kYs[] = {0, 300, 65535};
  // The rows of kRtImages that hold the same files: image * 4 + method.
  static const uint8_t kFrameFiles[] = {0, 5, 11};
  static const uint8_t kBandFiles[] = {6, 8, 3};
  uint8_t i;
  for (i = 0; i < 3; ++i) {
    verdict a;
    verdict b;
    const size_t n = T_ROW_MAX;
    check(luidec_frame_delay(&kFrames[i]) == kDelays[i], "frame delay", i,
          luidec_frame_delay(&kFrames[i]));
    check(luidec_band_y(&kBands[i]) == kYs[i], "band y", i, luidec_band_y(&kBands[i]));
    from_image(&kFrames[i].image, LUIDEC_LEVEL8, n, &a);
    from_image(&kRtImages[kFrameFiles[i]], LUIDEC_LEVEL8, n, &b);
    check(a.error == LUIDEC_OK && a.rows == b.rows && a.sum == b.sum, "frame's picture", i,
          a.error);
    from_image(&kBands[i].image, LUIDEC_LEVEL8, n, &a);
    from_image(&kRtImages[kBandFiles[i]], LUIDEC_LEVEL8, n, &b);
    check(a.error == LUIDEC_OK && a.rows == b.rows && a.sum == b.sum, "band's picture", i, a.error);
  }
}
#endif

int main(void) {
  good_files();
#if T_PART == 0 || T_PART == 1
  bad_files();
  tables();
#endif
  out_num(passed);
  out_str(" passed, ");
  out_num(failed);
  out_str(" failed\n");
  return failed == 0 ? 0 : 1;
}
