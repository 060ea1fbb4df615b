// luidec's tests, one program for every machine: the host, an atmega328p
// (2 KB of RAM, test data in program memory), Cortex-M boards and Linux on
// other byte orders. It prints "N passed, M failed" and exits non-zero when
// anything failed.
//
// What is checked:
// - round trips: every test picture with every method, in every layout the
//   build keeps, fed whole, in pieces of 1, 7 and 512 bytes, and as a whole
//   buffer; each row against a plain expansion of the picture; the layouts
//   it leaves out refused;
// - the error table: each bad file's error and offset, whole and streamed;
// - every cut and many one-byte changes of a valid file with each method:
//   the same verdict and rows whatever the pieces, and the whole-file verdict
//   whenever the length field matches the bytes given;
// - no read outside the input of the call, no write past the row buffer.
//
// Built with T_OWN_READER, the decoder reads its input with its own reader
// instead of the test's (on an atmega328p, -DLUIDEC_PROGMEM: the input read
// in place from program memory by the loops written by hand for it). Then
// what needs the test's reader is left out: the checks that no read strays
// outside the input, the one-byte changes, and the inputs built in RAM.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "images.h"
#include "luidec.h"
#include "port.h"
#include "read_hook.h"

#ifdef __AVR__
#include <avr/io.h>
#define T_STR(s) PSTR(s)
#define T_ROW_MAX 344
#else
#include <stdio.h>
#define T_STR(s) (s)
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

// Every layout by number. luidec.h names only those the build keeps, and
// the tests must name the others too, to see them refused.
enum {
  T_PACKED,
  T_PACKED_INVERTED,
  T_PLANES,
  T_GRAY8,
  T_LEVEL8,
  T_PLANES_INVERTED,
  T_PLANE_HIGH,
  T_PLANE_LOW,
  T_PLANE_HIGH_INVERTED,
  T_PLANE_LOW_INVERTED,
  T_NIBBLE_HIGH_FIRST,
  T_NIBBLE_LOW_FIRST,
  T_WORD16_LE,
  T_WORD16_BE,
  T_RGB565_BE,
  T_RGB565_LE,
  kLayouts
};

#define T_KEEPS(layout) ((LUIDEC_LAYOUTS >> (layout)) & 1)

// The layouts the round trips take (of those the build keeps), and those of
// them fed every way; the others are fed whole, in 7-byte pieces and as a
// whole buffer. All of them every way, but where the slowest simulator
// asks for fewer (targets/run).
#ifndef T_RT_LAYOUTS
#define T_RT_LAYOUTS 0xFFFF
#endif
#ifndef T_RT_EVERY_WAY
#define T_RT_EVERY_WAY 0xFFFF
#endif

// ---------------------------------------------------------------------------
// Output and counting

static void out_char(char c) {
#ifdef __AVR__
  GPIOR0 = (uint8_t)c;
#else
  putchar(c);
#endif
}

// A string in flash (T_STR) or, on other machines, anywhere.
static void out_str(const char *s) {
  char c;
  while ((c = (char)T_BYTE(s)) != 0) {
    out_char(c);
    ++s;
  }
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

// Counts a check; a failure prints what failed and the numbers that say where.
static void check(int ok, const char *what, uint32_t a, uint32_t b) {
  if (ok) {
    ++passed;
    return;
  }
  ++failed;
  if (failed > 40) return;
  out_str(T_STR("FAIL "));
  out_str(what);
  out_char(' ');
  out_num(a);
  out_char(' ');
  out_num(b);
  out_char('\n');
}

// ---------------------------------------------------------------------------
// The decoder's input, watched

static const uint8_t *window_lo;
static const uint8_t *window_hi;
static const uint8_t *flip_at;
static uint8_t flip_to;
static uint8_t from_ram;
static uint32_t stray_reads;

#if defined(T_OWN_READER)
#define CHECK_READS(what, a)
#else
#define CHECK_READS(what, a) check(stray_reads == 0, what, a, stray_reads)
#endif

uint8_t test_read_byte(const uint8_t *p) {
  if (p < window_lo || p >= window_hi) {
    ++stray_reads;
    return 0;
  }
  if (p == flip_at) return flip_to;
  return from_ram ? *p : T_BYTE(p);
}

#if T_PART == 0 || T_PART == 1
static uint8_t file_byte(const uint8_t *p) {
  if (p == flip_at) return flip_to;
  return from_ram ? *p : T_BYTE(p);
}
#endif

// ---------------------------------------------------------------------------
// Reading a file as a stream, with rows checked as they come

enum { kGuard = 4 };

static uint8_t row_buffer[T_ROW_MAX + kGuard];

// A check of each delivered row (NULL: none), given the row and its size.
typedef void (*row_check)(void *ctx, const uint8_t *row, size_t size);

typedef struct verdict {
  uint8_t error;
  uint32_t offset;
  uint16_t rows;
  uint32_t sum;  // of every delivered row
  luidec_info info;
} verdict;

static uint32_t sum_row(uint32_t sum, const uint8_t *row, size_t n) {
  size_t i;
  for (i = 0; i < n; ++i) sum = (sum ^ row[i]) * 16777619u;
  return sum;
}

static void guard_row(void) { memset(row_buffer, 0xE5, sizeof row_buffer); }

static int guard_intact(size_t size) {
  size_t i;
  for (i = size; i < size + kGuard; ++i) {
    if (row_buffer[i] != 0xE5) return 0;
  }
  return 1;
}

// Feeds `file` in pieces of `piece` bytes (0: whole) and says what came out.
static void stream(const uint8_t *file, uint16_t size, uint16_t piece, uint8_t layout, verdict *v,
                   row_check on_row, void *ctx) {
  luidec d;
  uint16_t at = 0;
  size_t row_size = 0;
  uint32_t calls = 0;
  luidec_status status = LUIDEC_MORE;
  memset(v, 0, sizeof *v);
  v->sum = 2166136261u;
  guard_row();
  luidec_init(&d);
  for (;;) {
    uint16_t n = (uint16_t)(size - at);
    size_t used = 0xFFFF;
    if (piece != 0 && n > piece) n = piece;
    window_lo = file + at;
    window_hi = file + at + n;
    status = luidec_feed(&d, file + at, n, &used, layout, row_size ? row_buffer : NULL, row_size);
    check(used <= n, T_STR("used within the input"), at, (uint32_t)used);
    if (used > n) break;
    at = (uint16_t)(at + used);
    if (++calls > 70000u + size) {
      check(0, T_STR("stream ends"), at, calls);
      break;
    }
    if (status == LUIDEC_HEADER) {
      luidec_get_info(&d, &v->info);
      row_size = luidec_row_bytes(layout, v->info.width);
      if (row_size > T_ROW_MAX) {
        check(0, T_STR("row fits the test's buffer"), v->info.width, layout);
        break;
      }
    } else if (status == LUIDEC_ROW) {
      check(guard_intact(row_size), T_STR("no write past the row"), v->rows, layout);
      v->sum = sum_row(v->sum, row_buffer, row_size);
      if (on_row != NULL) on_row(ctx, row_buffer, row_size);
      ++v->rows;
    } else if (status == LUIDEC_MORE) {
      check(used == n, T_STR("MORE uses every byte"), at, (uint32_t)used);
      if (at == size) {
        status = luidec_finish(&d, layout, row_size ? row_buffer : NULL, row_size);
        break;
      }
    } else {
      break;
    }
  }
  check(status == LUIDEC_DONE || status == LUIDEC_ERROR, T_STR("stream ends done or refused"),
        status, at);
  v->error = (uint8_t)luidec_error_code(&d);
  v->offset = luidec_error_offset(&d);
  check((status == LUIDEC_DONE) == (v->error == LUIDEC_OK), T_STR("DONE iff no error"), status,
        v->error);
  check(guard_intact(row_size), T_STR("no write past the row at the end"), v->rows, layout);
}

// The same through luidec_decode.
typedef struct whole_ctx {
  uint16_t rows;
  uint32_t sum;
  size_t size;
  row_check on_row;
  void *ctx;
  uint8_t order_ok;
} whole_ctx;

static void whole_row(void *ctx, uint16_t y, const uint8_t *row) {
  whole_ctx *w = (whole_ctx *)ctx;
  if (y != w->rows) w->order_ok = 0;
  w->sum = sum_row(w->sum, row, w->size);
  if (w->on_row != NULL) w->on_row(w->ctx, row, w->size);
  ++w->rows;
}

#if T_PART == 0 || T_PART == 1
// The row buffer for the width a file's header gives, as far as the test's
// buffer goes.
static size_t row_size_for(const uint8_t *file, uint16_t size, uint8_t layout) {
  size_t n;
  if (size < 20) return 0;
  n = luidec_row_bytes(layout, (uint16_t)(file_byte(file + 4) << 8 | file_byte(file + 5)));
  return n > T_ROW_MAX ? T_ROW_MAX : n;
}
#endif

static void whole(const uint8_t *file, uint16_t size, uint8_t layout, size_t row_size, verdict *v,
                  row_check on_row, void *ctx) {
  whole_ctx w;
  w.rows = 0;
  w.sum = 2166136261u;
  w.size = row_size;
  w.on_row = on_row;
  w.ctx = ctx;
  w.order_ok = 1;
  guard_row();
  window_lo = file;
  window_hi = file + size;
  v->error =
      (uint8_t)luidec_decode(file, size, layout, row_buffer, row_size, whole_row, &w, &v->offset);
  v->rows = w.rows;
  v->sum = w.sum;
  check(w.order_ok, T_STR("rows numbered in order"), w.rows, 0);
  check(guard_intact(row_size), T_STR("no write past the row (whole)"), w.rows, layout);
}

// ---------------------------------------------------------------------------
// Plain expansion of a test picture, row by row

static const uint8_t kGray[4] = {255, 170, 85, 0};

typedef struct expect_ctx {
  image_reader reader;
  uint8_t byte;    // current packed byte
  uint8_t pixels;  // its pixels not yet taken
  uint16_t width;
  uint8_t layout;
  uint16_t rows;
  uint16_t bad_rows;
} expect_ctx;

static uint8_t next_level(expect_ctx *e) {
  if (e->pixels == 0) {
    e->byte = image_next(&e->reader);
    e->pixels = 4;
  }
  --e->pixels;
  return (uint8_t)(e->byte >> (2 * e->pixels) & 3);
}

static uint8_t expected[T_ROW_MAX];

// Adds pixel x of `level` to `expected` (all 0 before the row's first
// pixel), as each controller's own description of its layout has it.
static void expect_pixel(uint8_t layout, uint16_t width, uint16_t x, uint8_t level) {
  const uint8_t inverse = (uint8_t)(3 - level);
  switch (layout) {
    case T_PACKED:
    case T_PACKED_INVERTED:
      expected[x / 4] =
          (uint8_t)(expected[x / 4] | (layout == T_PACKED ? level : inverse) << (6 - 2 * (x % 4)));
      break;
    case T_PLANES:
    case T_PLANES_INVERTED: {
      const uint16_t plane = (uint16_t)((width + 7u) / 8u);
      const uint8_t v = layout == T_PLANES ? level : inverse;
      expected[x / 8] = (uint8_t)(expected[x / 8] | (v >> 1) << (7 - x % 8));
      expected[plane + x / 8] = (uint8_t)(expected[plane + x / 8] | (v & 1) << (7 - x % 8));
      break;
    }
    case T_PLANE_HIGH:
    case T_PLANE_LOW:
    case T_PLANE_HIGH_INVERTED:
    case T_PLANE_LOW_INVERTED: {
      const uint8_t v = layout >= T_PLANE_HIGH_INVERTED ? inverse : level;
      const uint8_t bit =
          (layout == T_PLANE_HIGH || layout == T_PLANE_HIGH_INVERTED) ? v >> 1 : v & 1;
      expected[x / 8] = (uint8_t)(expected[x / 8] | bit << (7 - x % 8));
      break;
    }
    case T_NIBBLE_HIGH_FIRST:
    case T_NIBBLE_LOW_FIRST: {
      // 16 grays: 15 white, 0 black.
      const uint8_t high = (x % 2 == 0) == (layout == T_NIBBLE_HIGH_FIRST);
      const uint8_t g16 = (uint8_t)(15 - 5 * level);
      expected[x / 2] = (uint8_t)(expected[x / 2] | g16 << (high ? 4 : 0));
      break;
    }
    case T_WORD16_LE:
    case T_WORD16_BE: {
      // Pixel k of a word of 8 in its bits 2k + 1 .. 2k, gray 3 white.
      const uint16_t bits = (uint16_t)(inverse << (2 * (x % 8)));
      const uint16_t word = (uint16_t)(2 * (x / 8));
      const uint8_t low_at = layout == T_WORD16_BE;
      expected[word + low_at] = (uint8_t)(expected[word + low_at] | (bits & 0xFF));
      expected[word + 1 - low_at] = (uint8_t)(expected[word + 1 - low_at] | bits >> 8);
      break;
    }
    case T_GRAY8:
      expected[x] = kGray[level];
      break;
    case T_LEVEL8:
      expected[x] = level;
      break;
    default: {
      const uint8_t gray = kGray[level];
      const uint16_t red = gray >> 3;
      const uint16_t green = gray >> 2;
      const uint16_t blue = gray >> 3;
      const uint16_t rgb = (uint16_t)(red << 11 | green << 5 | blue);
      const uint8_t low_at = layout == T_RGB565_BE;
      expected[2 * x + low_at] = (uint8_t)(rgb & 0xFF);
      expected[2 * x + 1 - low_at] = (uint8_t)(rgb >> 8);
      break;
    }
  }
}

static void expect_row(void *ctx, const uint8_t *row, size_t size) {
  expect_ctx *e = (expect_ctx *)ctx;
  uint16_t x;
  memset(expected, 0, size);
  for (x = 0; x < e->width; ++x) expect_pixel(e->layout, e->width, x, next_level(e));
  if (memcmp(expected, row, size) != 0) ++e->bad_rows;
  ++e->rows;
}

static void expect_start(expect_ctx *e, uint8_t image, uint8_t layout) {
  image_start(&e->reader, image);
  e->pixels = 0;
  e->width = T_WORD(&kImages[image].width);
  e->layout = layout;
  e->rows = 0;
  e->bad_rows = 0;
}

// ---------------------------------------------------------------------------
// The tests

static const uint16_t kPieces[] = {0, 1, 7, 512};

static void test_round_trips(void) {
  uint8_t c;
  for (c = 0; c < sizeof kRtCases / sizeof kRtCases[0]; ++c) {
    const uint8_t *file = (const uint8_t *)T_PTR(&kRtCases[c].file);
    const uint16_t size = T_WORD(&kRtCases[c].size);
    const uint8_t image = T_BYTE(&kRtCases[c].image);
    const uint8_t method = T_BYTE(&kRtCases[c].method);
    const uint16_t width = T_WORD(&kImages[image].width);
    const uint16_t height = T_WORD(&kImages[image].height);
    const uint32_t tag = (uint32_t)image * 10 + method;
    uint8_t layout;
    for (layout = 0; layout < kLayouts; ++layout) {
      const size_t row_size = luidec_row_bytes(layout, width);
      expect_ctx e;
      verdict v;
      uint8_t k;
      // Left out (test_calls() sees it refused), not asked for, or a row
      // longer than this machine's test buffer (RGB565 on the smallest).
      if (!T_KEEPS(layout) || !((T_RT_LAYOUTS >> layout) & 1) || row_size > T_ROW_MAX) continue;
      for (k = 0; k < sizeof kPieces / sizeof kPieces[0]; ++k) {
        if (!((T_RT_EVERY_WAY >> layout) & 1) && kPieces[k] != 0 && kPieces[k] != 7) continue;
        expect_start(&e, image, layout);
        stream(file, size, kPieces[k], layout, &v, expect_row, &e);
        check(v.error == LUIDEC_OK, T_STR("round trip accepted"), tag, v.error);
        check(v.rows == height && e.rows == height, T_STR("round trip rows"), tag, v.rows);
        check(e.bad_rows == 0, T_STR("round trip rows as expanded"), tag * 100 + layout,
              kPieces[k]);
        check(v.info.width == width && v.info.height == height && v.info.method == method,
              T_STR("round trip header"), tag, v.info.width);
        CHECK_READS(T_STR("round trip reads inside the input"), tag);
      }
      expect_start(&e, image, layout);
      whole(file, size, layout, row_size, &v, expect_row, &e);
      check(v.error == LUIDEC_OK && v.rows == height, T_STR("whole round trip accepted"), tag,
            v.error);
      check(e.bad_rows == 0, T_STR("whole round trip rows as expanded"), tag, layout);
    }
  }
}

#if T_PART == 0 || T_PART == 1
// Level 0 all along a row, as each layout writes it.
static int row_is_level0(uint8_t layout, uint16_t width, size_t size) {
  uint16_t x;
  memset(expected, 0, size);
  for (x = 0; x < width; ++x) expect_pixel(layout, width, x, 0);
  return memcmp(expected, row_buffer, size) == 0;
}

static void test_bad_files(void) {
  uint8_t c;
  for (c = 0; c < sizeof kBadCases / sizeof kBadCases[0]; ++c) {
    const bad_case *b = &kBadCases[c];
    const uint8_t *file = (const uint8_t *)T_PTR(&b->file);
    const uint16_t size = T_WORD(&b->size);
    const uint8_t error = T_BYTE(&b->error);
    const uint16_t offset = T_WORD(&b->offset);
    const uint8_t stream_error = T_BYTE(&b->stream_error);
    const uint16_t stream_offset = T_WORD(&b->stream_offset);
    const char *name = (const char *)T_PTR(&b->name);
    luidec_info info;
    uint32_t at = 12345;
    luidec_error head;
    verdict v;
    uint8_t k;
    uint8_t layout;

    whole(file, size, LUIDEC_PACKED, row_size_for(file, size, LUIDEC_PACKED), &v, NULL, NULL);
    if (v.error != error || v.offset != offset) {
      out_str(name);
      out_char('\n');
    }
    check(v.error == error, T_STR("whole-file error"), c, v.error);
    check(v.offset == offset, T_STR("whole-file offset"), c, v.offset);

    // The header alone: the same fault if it lies there, else nothing.
    window_lo = file;
    window_hi = file + size;
    head = luidec_read_header(file, size, &info, &at);
    check(head == LUIDEC_OK ? at == 0 : head == error && at == offset,
          T_STR("header verdict part of the whole"), c, head);

    // Every layout the file whole, for the row it leaves at level 0; two
    // of them in every piece size too.
    for (layout = 0; layout < kLayouts; ++layout) {
      if (!T_KEEPS(layout)) continue;
      for (k = 0; k < sizeof kPieces / sizeof kPieces[0]; ++k) {
        if (k != 0 && layout != T_PACKED && layout != T_GRAY8) break;
        stream(file, size, kPieces[k], layout, &v, NULL, NULL);
        if (v.error != stream_error || v.offset != stream_offset) {
          out_str(name);
          out_char('\n');
        }
        check(v.error == stream_error, T_STR("stream error"), c, v.error);
        check(v.offset == stream_offset, T_STR("stream offset"), c, v.offset);
        CHECK_READS(T_STR("bad file read inside the input"), c);
        // A refused row in progress is left at level 0.
        if (v.error > LUIDEC_BAD_PIXEL_COUNT && v.info.width != 0) {
          check(row_is_level0(layout, v.info.width, luidec_row_bytes(layout, v.info.width)),
                T_STR("refused row at level 0"), c, layout);
        }
      }
    }
  }
}

// Cuts and one-byte changes of the fault picture's files.
static void compare_ways(const uint8_t *file, uint16_t size, uint16_t at, const char *what) {
  verdict w;
  verdict first;
  verdict v;
  uint8_t k;
  const uint16_t length = (uint16_t)(file_byte(file + 18) << 8 | file_byte(file + 19));
  whole(file, size, LUIDEC_PACKED, row_size_for(file, size, LUIDEC_PACKED), &w, NULL, NULL);
  stream(file, size, kPieces[0], LUIDEC_PACKED, &first, NULL, NULL);
  for (k = 1; k < sizeof kPieces / sizeof kPieces[0]; ++k) {
    stream(file, size, kPieces[k], LUIDEC_PACKED, &v, NULL, NULL);
    check(v.error == first.error && v.offset == first.offset && v.rows == first.rows &&
              v.sum == first.sum,
          what, at, kPieces[k]);
  }
  CHECK_READS(T_STR("changed file read inside the input"), at);
  if (size >= 20 && length == size - 20) {
    check(first.error == w.error && first.offset == w.offset, what, at, 1000u + first.error);
  } else {
    check(first.error != LUIDEC_OK && w.error != LUIDEC_OK, what, at, 2000u + first.error);
  }
  if (w.error == LUIDEC_OK) {
    check(first.rows == 4 && w.rows == 4 && first.sum == w.sum, what, at, 3000u + first.rows);
  }
}

static void test_cuts_and_changes(void) {
  uint8_t c;
  for (c = 0; c < sizeof kRtCases / sizeof kRtCases[0]; ++c) {
    const uint8_t *file = (const uint8_t *)T_PTR(&kRtCases[c].file);
    const uint16_t size = T_WORD(&kRtCases[c].size);
    uint16_t n;
    if (T_BYTE(&kRtCases[c].image) != kFaultImage) continue;
    for (n = 0; n < size; ++n) {
      verdict v;
      compare_ways(file, n, n, T_STR("cut file: same verdict every way"));
      stream(file, n, 0, LUIDEC_PACKED, &v, NULL, NULL);
      check(n < 20 ? v.error == LUIDEC_TOO_SHORT && v.offset == n
                   : v.error == LUIDEC_LENGTH_MISMATCH && v.offset == 18,
            T_STR("cut file refused for its size"), n, v.error);
    }
#if !defined(T_OWN_READER)
    for (n = 0; n < size; ++n) {
      static const uint8_t kValues[] = {0x00, 0x01, 0x7E, 0x7F, 0x80, 0x81, 0xFF, 0x55, 0xAA, 0x3C};
      uint8_t k;
      for (k = 0; k < sizeof kValues; ++k) {
        if (kValues[k] == T_BYTE(file + n)) continue;
        flip_at = file + n;
        flip_to = kValues[k];
        compare_ways(file, size, n, T_STR("changed file: same verdict every way"));
        flip_at = NULL;
      }
    }
#endif
  }
}

// The error texts, one after another, each ended by a NUL.
static const char kTexts[] T_FLASH =
    "no error\0"
    "file shorter than the 20-byte header\0"
    "magic \"luim\"/\"lud1\" missing\0"
    "method is not 0 to 3\0"
    "reserved header byte is not 0\0"
    "payload length does not match the file size\0"
    "width or height is 0\0"
    "pixel count is not a multiple of 4\0"
    "RLE count is not 1 to 126\0"
    "token starts with a byte no token may start with\0"
    "value byte equals the background value\0"
    "payload ends inside a token\0"
    "payload does not expand to width x height / 4 bytes\0"
    "row buffer too small for the width, or layout unknown\0"
    "layout unknown or left out of this build\0"
    "unknown error\0";

static void test_texts(void) {
  const char *want = kTexts;
  uint8_t e;
  for (e = 0; e <= LUIDEC_BAD_LAYOUT + 1; ++e) {
    const char *got = luidec_error_text((luidec_error)e);
    int same = 1;
    for (;; ++want, ++got) {
#if defined(__AVR__) && defined(T_TEXTS_IN_FLASH)
      const char g = (char)pgm_read_byte(got);
#else
      const char g = *got;
#endif
      const char w = (char)T_BYTE(want);
      if (g != w) same = 0;
      if (g == 0 || w == 0) break;
    }
    while (T_BYTE(want) != 0) ++want;
    ++want;
    check(same, T_STR("error text"), e, 0);
  }
}

static void test_row_bytes(void) {
  static const struct {
    uint8_t layout;
    uint16_t width;
    uint32_t bytes;
  } kCases[] = {
      {T_PACKED, 1, 1},
      {T_PACKED, 4, 1},
      {T_PACKED, 5, 2},
      {T_PACKED_INVERTED, 250, 63},
      {T_PLANES, 250, 64},
      {T_PLANES, 8, 2},
      {T_PLANES, 9, 4},
      {T_GRAY8, 3, 3},
      {T_LEVEL8, 65535, 65535},
      {T_PACKED, 65535, 16384},
      {T_PLANES, 65535, 16384},
      {T_PLANES_INVERTED, 9, 4},
      {T_PLANE_HIGH, 9, 2},
      {T_PLANE_LOW, 8, 1},
      {T_PLANE_HIGH_INVERTED, 250, 32},
      {T_PLANE_LOW_INVERTED, 65535, 8192},
      {T_NIBBLE_HIGH_FIRST, 3, 2},
      {T_NIBBLE_LOW_FIRST, 65535, 32768},
      {T_WORD16_LE, 9, 4},
      {T_WORD16_BE, 3, 2},
      {T_WORD16_LE, 65535, 16384},
      {T_RGB565_BE, 3, 6},
      {T_RGB565_LE, 250, 500},
      {T_RGB565_BE, 65535, 131070},
      {16, 100, 0},
      {255, 100, 0},
  };
  uint8_t c;
#if LUIDEC_LAYOUTS == 0xFFFF
  // The names firmware uses are the numbers the tests check by.
  static const uint8_t kNames[kLayouts] = {LUIDEC_PACKED,
                                           LUIDEC_PACKED_INVERTED,
                                           LUIDEC_PLANES,
                                           LUIDEC_GRAY8,
                                           LUIDEC_LEVEL8,
                                           LUIDEC_PLANES_INVERTED,
                                           LUIDEC_PLANE_HIGH,
                                           LUIDEC_PLANE_LOW,
                                           LUIDEC_PLANE_HIGH_INVERTED,
                                           LUIDEC_PLANE_LOW_INVERTED,
                                           LUIDEC_NIBBLE_HIGH_FIRST,
                                           LUIDEC_NIBBLE_LOW_FIRST,
                                           LUIDEC_WORD16_LE,
                                           LUIDEC_WORD16_BE,
                                           LUIDEC_RGB565_BE,
                                           LUIDEC_RGB565_LE};
  for (c = 0; c < kLayouts; ++c) check(kNames[c] == c, T_STR("layout's number"), c, kNames[c]);
#endif
  for (c = 0; c < sizeof kCases / sizeof kCases[0]; ++c) {
    const uint8_t layout = kCases[c].layout;
    const uint32_t bytes = kCases[c].bytes;
    // A layout left out has no row; a row longer than a size_t counts
    // (16 bits on AVR) is SIZE_MAX.
    size_t want = layout < kLayouts && !T_KEEPS(layout) ? 0 : (size_t)bytes;
    const size_t got = luidec_row_bytes(layout, kCases[c].width);
#if SIZE_MAX < 0xFFFFFFFF
    if (bytes > SIZE_MAX) want = SIZE_MAX;
#endif
    check(got == want, T_STR("row bytes"), c, (uint32_t)got);
    if (bytes != 0) {
      check(LUIDEC_ROW_BYTES(layout, kCases[c].width) == bytes, T_STR("row bytes macro"), c, 0);
    }
  }
}

#if !defined(T_OWN_READER)
// Calls out of the usual order, and sizes at the ends of their ranges,
// built in RAM.
static uint8_t ram_file[24];

static uint16_t ram_header(uint16_t w, uint16_t h, uint8_t method, uint8_t bg, uint16_t length) {
  static const uint8_t kStart[] = {'l', 'u', 'i', 'm', 0, 0, 0, 0, 'l', 'u', 'd', '1'};
  memcpy(ram_file, kStart, sizeof kStart);
  ram_file[4] = (uint8_t)(w >> 8);
  ram_file[5] = (uint8_t)w;
  ram_file[6] = (uint8_t)(h >> 8);
  ram_file[7] = (uint8_t)h;
  ram_file[12] = 0;
  ram_file[13] = method;
  ram_file[14] = bg;
  ram_file[15] = ram_file[16] = ram_file[17] = 0;
  ram_file[18] = (uint8_t)(length >> 8);
  ram_file[19] = (uint8_t)length;
  return (uint16_t)(20 + length);
}

// 4 x 65535 in delta 1, all background: 516 tokens of 127 copies and one of
// the rest, fed a few at a time; `short_by` copies fewer in the last token.
static void tall_picture(uint8_t short_by, luidec_error want, uint32_t want_offset,
                         uint16_t want_rows) {
  luidec d;
  uint8_t tokens[8];
  uint16_t sent = 0;
  uint16_t rows = 0;
  luidec_status s;
  size_t used;
  uint8_t row[1];
  const uint16_t size = ram_header(4, 65535, 2, 0x1B, 517);
  luidec_init(&d);
  window_lo = ram_file;
  window_hi = ram_file + 20;
  s = luidec_feed(&d, ram_file, 20, &used, LUIDEC_PACKED, NULL, 0);
  check(s == LUIDEC_HEADER, T_STR("tall picture header"), s, 0);
  while (sent < 517) {
    uint8_t n = 0;
    const uint8_t *p = tokens;
    while (n < sizeof tokens && sent + n < 517) {
      tokens[n] = sent + n == 516 ? (uint8_t)(256 - 65535 % 127 + short_by) : 0x81;
      ++n;
    }
    window_lo = tokens;
    window_hi = tokens + n;
    sent = (uint16_t)(sent + n);
    for (;;) {
      s = luidec_feed(&d, p, n, &used, LUIDEC_PACKED, row, 1);
      p += used;
      n = (uint8_t)(n - used);
      if (s != LUIDEC_ROW) break;
      check(row[0] == 0x1B, T_STR("tall picture row"), rows, row[0]);
      ++rows;
    }
    if (s != LUIDEC_MORE) break;
  }
  window_lo = window_hi = ram_file;
  s = luidec_feed(&d, ram_file, 0, &used, LUIDEC_PACKED, row, 1);
  check(luidec_error_code(&d) == want && rows == want_rows, T_STR("tall picture"), rows, s);
  check(luidec_error_offset(&d) == want_offset, T_STR("tall picture offset"), size,
        luidec_error_offset(&d));
}

static void test_calls(void) {
  static uint8_t big_row[16];
  luidec d;
  size_t used;
  luidec_status s;
  uint8_t row[2];
  uint16_t size;
  uint16_t i;
  from_ram = 1;

  tall_picture(0, LUIDEC_OK, 0, 65535u);
  // One copy short: the payload falls short, at the end of the file.
  tall_picture(1, LUIDEC_WRONG_EXPANSION, 20 + 517, 65534u);

  // A row buffer a byte too small in each layout the build keeps, and a
  // layout it leaves out or that does not exist: refused, buffer untouched,
  // whole or streamed.
  size = ram_header(8, 1, 1, 0, 2);
  ram_file[20] = 0x02;
  ram_file[21] = 0x55;
  for (i = 0; i < kLayouts + 2; ++i) {
    const uint8_t layout = (uint8_t)(i < kLayouts ? i : i == kLayouts ? kLayouts : 255);
    const uint8_t kept = layout < kLayouts && T_KEEPS(layout);
    const size_t row_size = kept ? luidec_row_bytes(layout, 8) - 1 : sizeof big_row;
    const luidec_error want = kept ? LUIDEC_ROW_BUFFER : LUIDEC_BAD_LAYOUT;
    uint32_t at = 0;
    window_lo = ram_file;
    window_hi = ram_file + size;
    memset(big_row, 0xE5, sizeof big_row);
    check(luidec_decode(ram_file, size, layout, big_row, row_size, NULL, NULL, &at) == want &&
              at == 20 && big_row[0] == 0xE5,
          T_STR("whole file: small row buffer or layout refused"), layout, at);
    luidec_init(&d);
    s = luidec_feed(&d, ram_file, size, &used, LUIDEC_PACKED, NULL, 0);
    check(s == LUIDEC_HEADER && used == 20, T_STR("header first"), s, (uint32_t)used);
    s = luidec_feed(&d, ram_file + 20, 2, &used, layout, big_row, row_size);
    check(s == LUIDEC_ERROR && used == 0 && luidec_error_code(&d) == want &&
              luidec_error_offset(&d) == 20 && big_row[0] == 0xE5 &&
              (row_size == 0 || big_row[row_size - 1] == 0xE5),
          T_STR("small row buffer or layout refused"), layout, s);
    s = luidec_feed(&d, ram_file + 20, 2, &used, LUIDEC_PACKED, row, 2);
    check(s == LUIDEC_ERROR && used == 0, T_STR("an error is final"), s, (uint32_t)used);
    s = luidec_finish(&d, LUIDEC_PACKED, row, 2);
    check(s == LUIDEC_ERROR && luidec_error_code(&d) == want, T_STR("finish after an error"), s, 0);
    // The input ends before the row: refused as short, the row left as it
    // was when it cannot be the layout's.
    luidec_init(&d);
    s = luidec_feed(&d, ram_file, size - 1, &used, layout, big_row, row_size);
    s = luidec_finish(&d, layout, big_row, row_size);
    check(
        s == LUIDEC_ERROR && luidec_error_code(&d) == LUIDEC_LENGTH_MISMATCH && big_row[0] == 0xE5,
        T_STR("finish with a small row buffer or layout"), layout, s);
  }

  // DONE repeats; a byte after it is a length mismatch.
  luidec_init(&d);
  s = luidec_feed(&d, ram_file, size, &used, LUIDEC_PACKED, NULL, 0);
  s = luidec_feed(&d, ram_file + 20, 2, &used, LUIDEC_PACKED, row, 2);
  check(s == LUIDEC_ROW && used == 2 && row[0] == 0x55 && row[1] == 0x55, T_STR("last row"), s,
        row[0]);
  s = luidec_feed(&d, ram_file + 22, 0, &used, LUIDEC_PACKED, row, 2);
  check(s == LUIDEC_DONE && used == 0, T_STR("done"), s, 0);
  check(luidec_finish(&d, LUIDEC_PACKED, row, 2) == LUIDEC_DONE, T_STR("finish when done"), 0, 0);
  window_hi = ram_file + 23;
  s = luidec_feed(&d, ram_file + 22, 1, &used, LUIDEC_PACKED, row, 2);
  check(s == LUIDEC_ERROR && luidec_error_code(&d) == LUIDEC_LENGTH_MISMATCH &&
            luidec_error_offset(&d) == 18,
        T_STR("a byte after the end"), s, luidec_error_offset(&d));

  // The header's fields as reported.
  size = ram_header(250, 122, 3, 0xAB, 0x1234);
  luidec_init(&d);
  window_lo = ram_file;
  window_hi = ram_file + 20;
  for (i = 0; i < 20; ++i) {
    s = luidec_feed(&d, ram_file + i, 1, &used, LUIDEC_PACKED, NULL, 0);
    if (i < 19) check(s == LUIDEC_MORE, T_STR("header byte by byte"), i, s);
  }
  {
    luidec_info info;
    luidec_get_info(&d, &info);
    check(s == LUIDEC_HEADER && info.width == 250 && info.height == 122 && info.method == 3 &&
              info.background == 0xAB && info.length == 0x1234,
          T_STR("header fields"), s, info.width);
  }
  check(sizeof(luidec) <= 16, T_STR("state size"), (uint32_t)sizeof(luidec), 0);
  from_ram = 0;
}

#if T_ROW_MAX >= 16384
// Files near 64 KB: offsets past 65535, the widest rows, the longest payload.
static uint8_t big_file[20 + 65535];

static void test_big(void) {
  uint32_t i;
  from_ram = 1;
  // 65535 x 4, delta 1, 65535 one-copy background tokens: the longest payload.
  memcpy(big_file, "luim\xFF\xFF\x00\x04lud1\x00\x02\x1B\x00\x00\x00\xFF\xFF", 20);
  for (i = 0; i < 65535; ++i) big_file[20 + i] = 0xFF;
  {
    luidec d;
    size_t used;
    size_t row_size = luidec_row_bytes(LUIDEC_PACKED, 65535);
    luidec_status s;
    uint32_t rows = 0;
    const uint8_t *p = big_file;
    size_t left = sizeof big_file;
    window_lo = big_file;
    window_hi = big_file + sizeof big_file;
    luidec_init(&d);
    for (;;) {
      s = luidec_feed(&d, p, left, &used, LUIDEC_PACKED, row_buffer, row_size);
      p += used;
      left -= used;
      if (s == LUIDEC_ROW) {
        // Row y starts at pixel 65535 * y of the run of 0x1B bytes.
        static const uint16_t kXs[] = {0, 1, 2, 3, 4, 65532, 65533, 65534};
        uint8_t k;
        for (k = 0; k < sizeof kXs / sizeof kXs[0]; ++k) {
          const uint16_t x = kXs[k];
          const uint8_t want = (uint8_t)(0x1B >> (6 - 2 * ((65535u * rows + x) % 4)) & 3);
          const uint8_t got = (uint8_t)(row_buffer[x / 4] >> (6 - 2 * (x % 4)) & 3);
          check(got == want, T_STR("widest row"), rows, x);
        }
        check((row_buffer[16383] & 3) == 0, T_STR("widest row ends in 0 bits"), rows, 0);
        ++rows;
      }
      if (s != LUIDEC_ROW && s != LUIDEC_HEADER) break;
    }
    check(s == LUIDEC_DONE && rows == 4, T_STR("longest payload"), s, rows);
  }
  {
    uint32_t at = 0;
    luidec_error e = luidec_decode(big_file, sizeof big_file, LUIDEC_PACKED, row_buffer,
                                   luidec_row_bytes(LUIDEC_PACKED, 65535), NULL, NULL, &at);
    check(e == LUIDEC_OK, T_STR("longest payload, whole"), e, at);
    // The last token one copy longer: an overflow at offset 65554.
    big_file[20 + 65534] = 0xFE;
    e = luidec_decode(big_file, sizeof big_file, LUIDEC_PACKED, row_buffer,
                      luidec_row_bytes(LUIDEC_PACKED, 65535), NULL, NULL, &at);
    check(e == LUIDEC_WRONG_EXPANSION && at == 65554u, T_STR("offset past 65535"), e, at);
    // RLE 01 55 pairs throughout: the payload falls short at the end, 65554.
    memcpy(big_file, "luim\xFF\xFC\x00\x04lud1\x00\x01\x00\x00\x00\x00\xFF\xFE", 20);
    for (i = 0; i < 65534; i += 2) {
      big_file[20 + i] = 0x01;
      big_file[21 + i] = 0x55;
    }
    e = luidec_decode(big_file, 20 + 65534, LUIDEC_PACKED, row_buffer,
                      luidec_row_bytes(LUIDEC_PACKED, 65532), NULL, NULL, &at);
    check(e == LUIDEC_WRONG_EXPANSION && at == 65554u, T_STR("end offset past 65535"), e, at);
  }
  from_ram = 0;
}
#endif

#endif  // !T_OWN_READER

#endif  // T_PART 1

int test_main(void);

int test_main(void) {
#if T_PART == 0 || T_PART == 1
  test_texts();
  test_row_bytes();
#if !defined(T_OWN_READER)
  test_calls();
#if T_ROW_MAX >= 16384
  test_big();
#endif
#endif
  test_bad_files();
  test_cuts_and_changes();
#endif
  test_round_trips();
  out_num(passed);
  out_str(T_STR(" passed, "));
  out_num(failed);
  out_str(T_STR(" failed\n"));
  return failed == 0 ? 0 : 1;
}

#ifndef T_NO_MAIN
int main(void) { return test_main(); }
#endif
