// luidec: the streaming .lui reader. See luidec.h for the format and the API.
//
// One small state machine reads every file: a byte at a time, with nothing
// buffered but the row the caller owns. The header is checked as its bytes
// arrive (the first fault is remembered and reported once the 20th byte is
// in, since a shorter file is too short whatever its first bytes say), then
// each token is expanded straight into the row, a pixel at a time or a
// whole byte at a time where the row allows. A token is started without
// knowing whether the picture has room for it; a run that overflows is
// noticed when the picture is full. Faults are kept as distances from the
// end of the payload, so the state needs no file position.
//
// Unless LUIDEC_SMALL is defined, a fast path takes the common case first:
// runs and their tokens written as whole bytes of the native layouts, with
// everything else (literals, faults, rows that start inside a byte, other
// layouts, tokens cut by the end of the input) left to the state machine.
//
// The other layouts are written by the state machine: a whole byte of the
// file (four pixels) at a time where the row allows (the planes, the
// nibbles, a byte or two a pixel), otherwise a pixel at a time. Each is
// compiled only when LUIDEC_LAYOUTS keeps it, so a layout left out costs
// nothing.
#include "luidec.h"

// So that -DLUIDEC_PROGMEM (or -DLUIDEC_READ_BYTE(p)=pgm_read_byte(p)) is
// all an AVR build needs; the one table here stays in program memory too.
#if defined(__AVR__)
#include <avr/pgmspace.h>
#define TABLE_ATTR PROGMEM
#define TABLE_BYTE(p) pgm_read_byte(p)
#else
#define TABLE_ATTR
#define TABLE_BYTE(p) (*(p))
#endif

// -DLUIDEC_PROGMEM: the input is in AVR program memory, read in place (on
// other machines, where constants are plain memory, it changes nothing).
#if defined(LUIDEC_PROGMEM) && defined(__AVR__) && !defined(LUIDEC_READ_BYTE)
#define LUIDEC_READ_BYTE(p) pgm_read_byte(p)
#define AVR_PROGMEM 1
#endif

#ifndef LUIDEC_READ_BYTE
#define LUIDEC_READ_BYTE(p) (*(p))
#endif

#ifndef LUIDEC_TEXT_ATTR
#define LUIDEC_TEXT_ATTR
#endif

#if defined(__GNUC__)
#define NOINLINE __attribute__((noinline))
#else
#define NOINLINE
#endif

// The small reader is smaller with these steps inlined where they are
// called: fewer registers saved, no calls.
#if defined(LUIDEC_SMALL) && defined(__GNUC__)
#define SMALL_INLINE __attribute__((always_inline)) inline
#else
#define SMALL_INLINE NOINLINE
#endif

// The layouts by number: luidec.h names only those this build keeps.
#define L_PACKED 0
#define L_PACKED_INVERTED 1
#define L_PLANES 2
#define L_GRAY8 3
#define L_LEVEL8 4
#define L_PLANES_INVERTED 5
#define L_PLANE_HIGH 6
#define L_PLANE_LOW 7
#define L_PLANE_HIGH_INVERTED 8
#define L_PLANE_LOW_INVERTED 9
#define L_NIBBLE_HIGH_FIRST 10
#define L_NIBBLE_LOW_FIRST 11
#define L_WORD16_LE 12
#define L_WORD16_BE 13
#define L_RGB565_BE 14
#define L_RGB565_LE 15

#define HAS_LAYOUT(l) (((LUIDEC_LAYOUTS) >> (l)) & 1)
// Whether `layout` is l and this build keeps l: a constant 0 when it does
// not, so that the code for l goes.
#define IS(layout, l) (HAS_LAYOUT(l) && (layout) == (l))
#define READ(p) ((uint8_t)LUIDEC_READ_BYTE(p))
// Layouts written a whole byte at a time: the file's own packing.
#define NATIVE_LAYOUTS ((LUIDEC_LAYOUTS)&0x03)

// The families of layouts, each a mask of LUIDEC_LAYOUTS's bits (0 when
// the build keeps none of the family), and a test of `layout` for each.
#define PLANE_LAYOUTS ((LUIDEC_LAYOUTS)&0x03E4)   // 1 bit a pixel
#define BYTE_LAYOUTS ((LUIDEC_LAYOUTS)&0x0018)    // a byte a pixel
#define NIBBLE_LAYOUTS ((LUIDEC_LAYOUTS)&0x0C00)  // 4 bits a pixel
#define WORD16_LAYOUTS ((LUIDEC_LAYOUTS)&0x3000)  // 2 bits a pixel, in 16-bit words
#define RGB565_LAYOUTS ((LUIDEC_LAYOUTS)&0xC000)  // 2 bytes a pixel
#define OTHER_LAYOUTS ((LUIDEC_LAYOUTS)&0xFFE4)   // all but the native ones and a byte a pixel
#define IS_PLANE(l)                                                                            \
  (IS(l, L_PLANES) || IS(l, L_PLANES_INVERTED) || IS(l, L_PLANE_HIGH) || IS(l, L_PLANE_LOW) || \
   IS(l, L_PLANE_HIGH_INVERTED) || IS(l, L_PLANE_LOW_INVERTED))
// Of the plane layouts: those of 3 - level, those of both planes, and the
// single planes of the low bit.
#define IS_INVERTED_PLANE(l) \
  (IS(l, L_PLANES_INVERTED) || IS(l, L_PLANE_HIGH_INVERTED) || IS(l, L_PLANE_LOW_INVERTED))
#define IS_BOTH_PLANES(l) (IS(l, L_PLANES) || IS(l, L_PLANES_INVERTED))
#define IS_LOW_PLANE(l) (IS(l, L_PLANE_LOW) || IS(l, L_PLANE_LOW_INVERTED))
#define IS_BYTE_A_PIXEL(l) (IS(l, L_GRAY8) || IS(l, L_LEVEL8))
#define IS_NIBBLE(l) (IS(l, L_NIBBLE_HIGH_FIRST) || IS(l, L_NIBBLE_LOW_FIRST))
#define IS_WORD16(l) (IS(l, L_WORD16_LE) || IS(l, L_WORD16_BE))
#define IS_RGB565(l) (IS(l, L_RGB565_BE) || IS(l, L_RGB565_LE))
// Of a pair of layouts that `l` is known to be one of, whether it is the
// second: a constant where the build keeps only one of them.
#define IS_SECOND(l, first, second) (!HAS_LAYOUT(first) || IS(l, second))

enum { kHeaderSize = 20 };

// What the decoder is doing (`step`).
enum {
  STEP_HEADER = 0,   // `run` counts the header bytes read
  STEP_TOKEN = 1,    // between tokens
  STEP_VALUE = 2,    // a count read into `run`: the value byte comes next
  STEP_RUN = 3,      // `run` more copies of `value` to write
  STEP_LITERAL = 4,  // `run` more bytes to read and write once each; with
                     // method 0 the whole payload is read this way
  STEP_DONE = 5,
  STEP_FAILED = 6  // `value` holds the error
};

// `mode` is the method (bits 1..0) plus 4 times the pixels of `value` still
// to write (0..4), so "nothing in progress" is mode < 4.
enum { kPixel = 4, kByte = 16 };

// What the steps below return besides a luidec_status: carry on, or a
// fault (with the error in the low bits) whose offset is already set.
enum { GO = 5, FAULT = 0x80 };

void luidec_init(luidec *d) {
  uint8_t *p = (uint8_t *)d;
  uint8_t n = sizeof *d;
  do {
    *p++ = 0;
  } while (--n != 0);
}

static size_t row_bytes(uint8_t layout, uint16_t width) {
  const uint16_t eighths = (uint16_t)((width >> 3) + ((width & 7) != 0));
  if (IS_PLANE(layout)) return IS_BOTH_PLANES(layout) ? (size_t)eighths * 2 : eighths;
  if (IS_BYTE_A_PIXEL(layout)) return width;
  if (IS_NIBBLE(layout)) return (size_t)((width >> 1) + (width & 1));
  if (IS_WORD16(layout)) return (size_t)eighths * 2;
  if (IS_RGB565(layout)) {
#if SIZE_MAX < 0x1FFFE
    if (width > SIZE_MAX / 2) return SIZE_MAX;
#endif
    return (size_t)width * 2;
  }
  if (IS(layout, L_PACKED) || IS(layout, L_PACKED_INVERTED)) {
    return (size_t)((width >> 2) + ((width & 3) != 0));
  }
  return 0;
}

size_t luidec_row_bytes(uint8_t layout, uint16_t width) { return row_bytes(layout, width); }

// GO when a row buffer of `size` bytes holds a row in the layout, otherwise
// the fault.
NOINLINE static uint8_t row_check(uint8_t layout, uint16_t width, size_t size) {
  const size_t need = row_bytes(layout, width);
  if (need == 0) return FAULT | LUIDEC_BAD_LAYOUT;
  return size >= need ? GO : FAULT | LUIDEC_ROW_BUFFER;
}

// ---------------------------------------------------------------------------
// Header

// A fault in the header at offset `at`, kept as 20 + 0 - (20 - at).
static SMALL_INLINE uint8_t header_fault(luidec *d, uint8_t error, uint8_t at) {
  d->length = 0;
  d->left = (uint8_t)(kHeaderSize - at);
  return (uint8_t)(FAULT | error);
}

// "luim" at 0 and "lud1" at 8 (bytes 4..7 are not magic).
static const uint8_t kMagic[12] TABLE_ATTR = {'l', 'u', 'i', 'm', 0, 0, 0, 0, 'l', 'u', 'd', '1'};

// Takes header byte d->run. Its faults are found in the order of the bytes,
// which is the order they are reported in, so only the first is kept (in
// `tok`, its offset in `value`) until the header is complete.
static SMALL_INLINE uint8_t header(luidec *d, uint8_t b) {
  const uint8_t at = d->run++;
  uint8_t where = at;
  uint8_t e = LUIDEC_OK;
  if (at < 12 && (at & 4) == 0) {
    if (b != TABLE_BYTE(&kMagic[at])) {
      e = LUIDEC_BAD_MAGIC;
      where = at & 8;
    }
  } else if (at < 8 || at >= 18) {
    // Width (4, 5), height (6, 7), length (18, 19), high byte first.
    uint16_t *const f = at >= 18 ? &d->length : at < 6 ? &d->width : &d->rows;
    *f = (uint16_t)(*f << 8 | b);
  } else {
    // Bytes 12..17 must be 0, but for the method's two bits and B with
    // methods 2 and 3.
    if (at == 13) {
      d->mode = b & 3;
      b &= 0xFC;
    } else if (at == 14) {
      d->bg = b;
      if (d->mode >= 2) b = 0;
    }
    if (b != 0) {
      e = LUIDEC_BAD_RESERVED;
      if (at < 14) {
        e = LUIDEC_BAD_METHOD;
        where = 12;
      }
    }
  }
  if (d->tok == LUIDEC_OK) {
    d->tok = e;
    d->value = where;
  }
  if (at != kHeaderSize - 1) return GO;
  {
    const uint8_t method = d->mode;
    uint16_t units = d->length;
    uint16_t pixels_a_unit = 4;
    uint32_t most;
    e = d->tok;
    where = d->value;
    if (e != LUIDEC_OK) goto bad;
    e = LUIDEC_ZERO_SIZE;
    where = 4;
    if (d->width == 0) goto bad;
    where = 6;
    if (d->rows == 0) goto bad;
    // The pixel count modulo 4 is that of the product of the sides' low
    // bytes (unsigned: no overflow where int has 16 bits).
    e = LUIDEC_BAD_PIXEL_COUNT;
    where = 4;
    if (((unsigned)(uint8_t)d->width * (uint8_t)d->rows & 3u) != 0) goto bad;
    // The most pixels the payload can expand to: 4 a byte uncompressed, 126
    // bytes (504 pixels) for every 2 bytes of RLE, 127 bytes (508 pixels)
    // for every byte of a delta method. A picture it cannot fill is refused
    // before any row is shown.
    if (method == 1) {
      units >>= 1;
      pixels_a_unit = 504;
    } else if (method != 0) {
      pixels_a_unit = 508;
    }
    most = (uint32_t)units * pixels_a_unit;
    {
      const uint32_t pixels = (uint32_t)d->width * d->rows;
      if (pixels > most) return FAULT | LUIDEC_WRONG_EXPANSION;  // at the end: left 0
      e = LUIDEC_WRONG_EXPANSION;
      where = 18;
      if (pixels != most && method == 0) goto bad;
    }
    d->left = d->length;
    d->col = d->width;
    d->tok = 0;
    d->step = STEP_TOKEN;
    return LUIDEC_HEADER;
  bad:
    return header_fault(d, e, where);
  }
}

// ---------------------------------------------------------------------------
// Rows

// The gray of a level, 255 (white) to 0.
#define GRAY(level) ((uint8_t)(255 - 85 * (level)))

#if RGB565_LAYOUTS
// The grays 255, 170, 85 and 0 in RGB565, high byte first: red, green and
// blue each the gray cut to 5, 6 and 5 bits (170 = 10101010: 10101, 101010,
// 10101). A table is smaller than working them out, on AVR by half.
static const uint8_t kRgb565[8] TABLE_ATTR = {0xFF, 0xFF, 0xAD, 0x55, 0x52, 0xAA, 0x00, 0x00};
#endif

// Writes one pixel of `level` at x in the layout. The first pixel of a
// byte (of a word, in the 16-bit words) writes the whole of it: nothing
// stays of the row before.
static void put_level(uint8_t layout, uint8_t *row, uint16_t width, uint16_t x, uint8_t level) {
  // Only layouts the build keeps come here.
  if (((LUIDEC_LAYOUTS) >> 2) == 0 || layout < 2) {
    uint8_t *const o = row + (x >> 2);
    uint8_t bits = (uint8_t)(level << 6);
    uint8_t k = x & 3;
    if (IS(layout, L_PACKED_INVERTED)) bits ^= 0xC0;
    // The first pixel of a byte writes the whole byte: no stale bits.
    if (k != 0) {
      do {
        bits >>= 2;
      } while (--k != 0);
      bits |= *o;
    }
    *o = bits;
    return;
  }
  if (IS_BYTE_A_PIXEL(layout)) {
    row[x] = IS(layout, L_GRAY8) ? GRAY(level) : level;
    return;
  }
#if PLANE_LAYOUTS
  if (IS_PLANE(layout)) {
    uint8_t *const o = row + (x >> 3);
    const uint8_t bit = (uint8_t)(0x80 >> (x & 7));
    if (IS_INVERTED_PLANE(layout)) level ^= 3;
    if (IS_BOTH_PLANES(layout)) {
      uint8_t *const lo = o + (width >> 3) + ((width & 7) != 0);
      if ((x & 7) == 0) *lo = 0;
      if (level & 1) *lo |= bit;
    } else if (IS_LOW_PLANE(layout)) {
      level = (uint8_t)(level << 1);
    }
    if ((x & 7) == 0) *o = 0;
    if (level & 2) *o |= bit;
    return;
  }
#endif
#if NIBBLE_LAYOUTS
  if (IS_NIBBLE(layout)) {
    // The 4-bit gray is the high half of the 8-bit one.
    uint8_t *const o = row + (x >> 1);
    const uint8_t gray = GRAY(level);
    uint8_t g = (uint8_t)(gray >> 4);
    const uint8_t low_first = IS_SECOND(layout, L_NIBBLE_HIGH_FIRST, L_NIBBLE_LOW_FIRST);
    if (((x ^ low_first) & 1) == 0) g = (uint8_t)(gray & 0xF0);
    if (x & 1) g |= *o;
    *o = g;
    return;
  }
#endif
#if WORD16_LAYOUTS
  if (IS_WORD16(layout)) {
    const uint16_t at = x >> 2;
    uint8_t *const o = row + (at ^ (uint16_t)IS_SECOND(layout, L_WORD16_LE, L_WORD16_BE));
    if ((x & 7) == 0) row[at] = row[at + 1] = 0;
    *o = (uint8_t)(*o | (3 - level) << (2 * (x & 3)));
    return;
  }
#endif
#if RGB565_LAYOUTS
  {
    uint8_t *const o = row + 2 * (size_t)x;
    const uint8_t le = IS_SECOND(layout, L_RGB565_BE, L_RGB565_LE);
    o[le] = TABLE_BYTE(&kRgb565[2 * level]);
    o[le ^ 1] = TABLE_BYTE(&kRgb565[2 * level + 1]);
  }
#endif
  (void)width;
}

// Level 0 all along the row, as the layout writes it.
static void clear_row(uint8_t layout, uint8_t *row, uint16_t width) {
  if (LUIDEC_LAYOUTS == 1 << L_PACKED) {
    uint16_t n = (uint16_t)((width >> 2) + ((width & 3) != 0));
    do {
      *row++ = 0;
    } while (--n != 0);
  } else {
    uint16_t x = 0;
    do {
      put_level(layout, row, width, x, 0);
    } while (++x != width);
  }
}

#if OTHER_LAYOUTS
// Whether a run goes on into the next byte, as far as the row goes (`col`
// pixels left in it); if so, that byte is taken.
#define RUN_GOES_ON(d, col) \
  ((d)->step == STEP_RUN && (d)->run != 0 && (col) >= 4 && ((d)->run = (uint8_t)((d)->run - 1), 1))

// The four pixels of the byte in d->value at x, written whole, and the rest
// of a run as far as the row goes, in the layouts that are neither the
// file's own packing nor a byte a pixel: 0 where x is not on a quarter of
// a byte of the row (a half, for the nibbles), which leaves the pixels to
// put_level. Out of line, so that put() keeps no more registers for these
// than the others need.
NOINLINE static uint8_t put_byte(luidec *d, uint8_t layout, uint8_t *row, uint16_t x) {
  uint16_t col = d->col;
#if PLANE_LAYOUTS
  if (IS_PLANE(layout)) {
    // Half a byte of each plane: the four pixels' high bits and low bits.
    uint8_t v = d->value;
    uint8_t h = 0;
    uint8_t l = 0;
    uint8_t i = 4;
    uint8_t *o = row + (x >> 3);
    const uint16_t plane = (uint16_t)((d->width >> 3) + ((d->width & 7) != 0));
    if ((x & 3) != 0) return 0;
    if (IS_INVERTED_PLANE(layout)) v = (uint8_t)~v;
    do {
      h = (uint8_t)(h << 1 | v >> 7);
      l = (uint8_t)(l << 1 | (v >> 6 & 1));
      v = (uint8_t)(v << 2);
    } while (--i != 0);
    if (IS_LOW_PLANE(layout)) h = l;
    do {
      if ((x & 4) == 0) {
        *o = (uint8_t)(h << 4);
        if (IS_BOTH_PLANES(layout)) o[plane] = (uint8_t)(l << 4);
      } else {
        *o |= h;
        if (IS_BOTH_PLANES(layout)) o[plane] |= l;
        ++o;
      }
      x = (uint16_t)(x + 4);
      col = (uint16_t)(col - 4);
    } while (RUN_GOES_ON(d, col));
  }
#endif
#if NIBBLE_LAYOUTS
  if (IS_NIBBLE(layout)) {
    // Two pixels a byte, the grays 15 - 5 * level: 0xFF - 5 * (16 * high +
    // low), the high one the first pixel or the second.
    const uint8_t v = d->value;
    const uint8_t a = v >> 6;
    const uint8_t b = v >> 4 & 3;
    const uint8_t c = v >> 2 & 3;
    const uint8_t e = v & 3;
    const uint8_t low_first = IS_SECOND(layout, L_NIBBLE_HIGH_FIRST, L_NIBBLE_LOW_FIRST);
    const uint8_t u0 = (uint8_t) ~(5 * (low_first ? b << 4 | a : a << 4 | b));
    const uint8_t u1 = (uint8_t) ~(5 * (low_first ? e << 4 | c : c << 4 | e));
    uint8_t *o = row + (x >> 1);
    if ((x & 1) != 0) return 0;
    do {
      o[0] = u0;
      o[1] = u1;
      o += 2;
      col = (uint16_t)(col - 4);
    } while (RUN_GOES_ON(d, col));
  }
#endif
#if WORD16_LAYOUTS
  if (IS_WORD16(layout)) {
    // A byte of a word: 3 - level each, the first pixel lowest. The first
    // byte of a word clears the other, which the row may end before.
    const uint8_t be = IS_SECOND(layout, L_WORD16_LE, L_WORD16_BE);
    uint8_t v = (uint8_t)~d->value;
    uint8_t b = 0;
    uint8_t i = 4;
    if ((x & 3) != 0) return 0;
    do {
      b = (uint8_t)(b >> 2 | (v & 0xC0));
      v = (uint8_t)(v << 2);
    } while (--i != 0);
    do {
      uint8_t *const o = row + ((x >> 2) ^ be);
      *o = b;
      if ((x & 4) == 0) o[be ? -1 : 1] = 0;
      x = (uint16_t)(x + 4);
      col = (uint16_t)(col - 4);
    } while (RUN_GOES_ON(d, col));
  }
#endif
#if RGB565_LAYOUTS
  if (IS_RGB565(layout)) {
    // 2 bytes a pixel, from the table.
    const uint8_t le = IS_SECOND(layout, L_RGB565_BE, L_RGB565_LE);
    uint8_t *o = row + 2 * (size_t)x;
    do {
      uint8_t v = d->value;
      uint8_t i = 4;
      do {
        const uint8_t *const t = &kRgb565[2 * (v >> 6)];
        o[le] = TABLE_BYTE(t);
        o[le ^ 1] = TABLE_BYTE(t + 1);
        o += 2;
        v = (uint8_t)(v << 2);
      } while (--i != 0);
      col = (uint16_t)(col - 4);
    } while (RUN_GOES_ON(d, col));
  }
#endif
  d->col = col;
  d->mode = (uint8_t)(d->mode - kByte);
  return 1;
}
#endif

// Writes what is due before more input is needed: the rest of the byte in
// progress and the copies of a run, each row as it completes (LUIDEC_ROW).
// Then settles what the end of the payload means, if it has come; GO when
// the next byte is needed.
static SMALL_INLINE uint8_t put(luidec *d, uint8_t layout, uint8_t *row) {
  for (;;) {
    uint16_t x;
    if (d->mode < kPixel) {
      if (d->step != STEP_RUN || d->run == 0) break;
      if (d->rows == 0) {
        // The picture is full: the run overflows it, from its token.
        d->left = (uint16_t)(d->left + d->tok);
        return FAULT | LUIDEC_WRONG_EXPANSION;
      }
      --d->run;
      d->mode = (uint8_t)(d->mode + kByte);
    }
    x = (uint16_t)(d->width - d->col);
    if (NATIVE_LAYOUTS && layout < 2 && d->mode >= kByte && (x & 3) == 0 && d->col >= 4) {
      // Whole bytes: this one, and the rest of a run as far as the row goes.
      const uint8_t v = IS(layout, L_PACKED_INVERTED) ? (uint8_t)~d->value : d->value;
      uint8_t *o = row + (x >> 2);
      uint16_t col = d->col;
      for (;;) {
        *o++ = v;
        col = (uint16_t)(col - 4);
        if (d->step != STEP_RUN || d->run == 0 || col < 4) break;
        --d->run;
      }
      d->col = col;
      d->mode = (uint8_t)(d->mode - kByte);
#if BYTE_LAYOUTS
    } else if (IS_BYTE_A_PIXEL(layout) && d->mode >= kByte && d->col >= 4) {
      // A byte a pixel: the four of a byte at once, and the rest of a run as
      // far as the row goes.
      uint8_t px[4];
      uint8_t *o = row + x;
      uint16_t col = d->col;
      uint8_t i;
      for (i = 0; i < 4; ++i) {
        const uint8_t level = (uint8_t)(d->value >> (6 - 2 * i) & 3);
        px[i] = IS(layout, L_GRAY8) ? GRAY(level) : level;
      }
      for (;;) {
        o[0] = px[0];
        o[1] = px[1];
        o[2] = px[2];
        o[3] = px[3];
        o += 4;
        col = (uint16_t)(col - 4);
        if (d->step != STEP_RUN || d->run == 0 || col < 4) break;
        --d->run;
      }
      d->col = col;
      d->mode = (uint8_t)(d->mode - kByte);
#endif
#if OTHER_LAYOUTS
    } else if (layout >= 2 && !IS_BYTE_A_PIXEL(layout) && d->mode >= kByte && d->col >= 4 &&
               put_byte(d, layout, row, x)) {
#endif
    } else {
      const uint8_t v = d->value;
      put_level(layout, row, d->width, x, (uint8_t)(v >> 6));
      d->value = (uint8_t)(v << 2 | v >> 6);
      d->col = (uint16_t)(d->col - 1);
      d->mode = (uint8_t)(d->mode - kPixel);
    }
    if (d->col == 0 && --d->rows != 0) {
      d->col = d->width;
      return LUIDEC_ROW;
    }
  }
  {
    uint8_t step = d->step;
    if (step == STEP_HEADER) return GO;
    if (d->run == 0 && step >= STEP_RUN) step = STEP_TOKEN;
    if ((d->mode & 3) == 0) step = STEP_LITERAL;
    d->step = step;
  }
  if (d->left != 0) return GO;
  // The payload has ended, inside a token, short of the picture, or just
  // where the picture is full: then the last row goes out.
  if (d->step == STEP_VALUE) {
    d->left = 1;
    return FAULT | LUIDEC_TRUNCATED_TOKEN;
  }
  if (d->rows != 0) return FAULT | LUIDEC_WRONG_EXPANSION;
  d->step = STEP_DONE;
  return LUIDEC_ROW;
}

// Takes one byte of the file.
NOINLINE static uint8_t take(luidec *d, uint8_t b) {
  const uint8_t method = d->mode & 3;
  const uint8_t step = d->step;
  uint8_t e = LUIDEC_BACKGROUND_VALUE;
  if (step == STEP_HEADER) return header(d, b);
  d->left = (uint16_t)(d->left - 1);
  if (step == STEP_TOKEN) {
    // No token starts with 0x00 or 0x80; 0x7F is a count only in delta 1,
    // and RLE has no background runs.
    e = (uint8_t)(LUIDEC_BAD_TOKEN - (method == 1));  // BAD_COUNT in RLE
    if ((b & 0x7F) == 0 || (b == 0x7F && method != 2) || (b > 0x80 && method == 1)) goto bad;
    d->run = b;
    if (b > 0x80) {
      d->run = (uint8_t)-b;
      d->value = d->bg;
      d->tok = 1;
      d->step = STEP_RUN;
    } else if (method != 3) {
      d->tok = 2;
      d->step = STEP_VALUE;
    } else {
      e = LUIDEC_TRUNCATED_TOKEN;
      if (b > d->left) goto bad;
      d->tok = (uint8_t)(b + 1);
      d->step = STEP_LITERAL;
    }
    return GO;
  }
  if (step == STEP_VALUE) {
    d->value = b;
    d->step = STEP_RUN;
    if (method == 2 && b == d->bg) goto bad;
    return GO;
  }
  d->run = (uint8_t)(d->run - 1);
  if (method == 3 && b == d->bg) goto bad;
  if (d->rows == 0) {
    // The picture is full inside a literal: the rest of it is still looked
    // at for B before the literal is found too long.
    if (d->run != 0) return GO;
    d->left = (uint16_t)(d->left + d->tok);
    return FAULT | LUIDEC_WRONG_EXPANSION;
  }
  d->value = b;
  d->mode = (uint8_t)(d->mode + kByte);
  return GO;
bad:
  d->left = (uint16_t)(d->left + 1);
  return (uint8_t)(FAULT | e);
}

// Turns a fault into LUIDEC_ERROR: the row in progress (when `row` is given)
// is set to level 0 if the fault lies in the payload.
NOINLINE static luidec_status settle(luidec *d, uint8_t layout, uint8_t *row, uint8_t s) {
  if (s >= FAULT) {
    if (row != NULL && (uint8_t)(d->step - STEP_TOKEN) <= STEP_LITERAL - STEP_TOKEN) {
      clear_row(layout, row, d->width);
    }
    d->value = s & 0x0F;
    d->step = STEP_FAILED;
    s = LUIDEC_ERROR;
  }
  return (luidec_status)s;
}

#if defined(LUIDEC_SMALL)

luidec_status luidec_feed(luidec *d, const uint8_t *in, size_t len, size_t *used, uint8_t layout,
                          uint8_t *row, size_t row_size) {
  const uint8_t *p = in;
  uint8_t s = LUIDEC_ERROR;
  if (d->step == STEP_DONE) {
    s = LUIDEC_DONE;
    if (len != 0) s = header_fault(d, LUIDEC_LENGTH_MISMATCH, 18);
  } else if (d->step == STEP_FAILED) {
  } else if (d->step != STEP_HEADER && (s = row_check(layout, d->width, row_size)) != GO) {
    row = NULL;
  } else {
    while ((s = put(d, layout, row)) == GO) {
      if (p == in + len) {
        s = LUIDEC_MORE;
        break;
      }
      s = take(d, READ(p));
      ++p;
      if (s != GO) break;
    }
  }
  *used = (size_t)(p - in);
  return settle(d, layout, row, s);
}

#else  // !LUIDEC_SMALL

// ---------------------------------------------------------------------------
// The fast path

// NEXT(p, v): v = the byte at p, and p moves on. In AVR program memory,
// `lpm Zn, Z+` does both in 3 cycles.
#if defined(__GNUC__) && defined(AVR_PROGMEM)
#define NEXT(p, v) __asm__("lpm %0, Z+" : "=r"(v), "+z"(p))
#else
#define NEXT(p, v) ((v) = READ(p), ++(p))
#endif

#if defined(__GNUC__)
#define ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define ALWAYS_INLINE
#endif

// Writes n (1..255) copies of v from o on; returns where they end.
static ALWAYS_INLINE uint8_t *fill(uint8_t *o, uint8_t v, uint8_t n) {
#if defined(__AVR__) && defined(__GNUC__)
  // Four stores a turn with the count in a register: under 3 cycles a
  // byte, where the compiler's loop takes 6 to 8.
  __asm__ volatile(
      "lsr %1\n\t"
      "brcc 1f\n\t"
      "st %a0+, %2\n"
      "1:\n\t"
      "lsr %1\n\t"
      "brcc 2f\n\t"
      "st %a0+, %2\n\t"
      "st %a0+, %2\n"
      "2:\n\t"
      "breq 4f\n"
      "3:\n\t"
      "st %a0+, %2\n\t"
      "st %a0+, %2\n\t"
      "st %a0+, %2\n\t"
      "st %a0+, %2\n\t"
      "dec %1\n\t"
      "brne 3b\n"
      "4:\n"
      : "+x"(o), "+r"(n)
      : "r"(v)
      : "memory");
#else
  do {
    *o++ = v;
  } while (--n != 0);
#endif
  return o;
}

// Where rows go when the whole file is at hand: to a callback, without
// leaving the loops (a row costs a call, not a return and a new call).
typedef struct rows_out {
  luidec_row_fn on_row;
  void *ctx;
  uint16_t y;
} rows_out;

static void skip_row(void *ctx, uint16_t y, const uint8_t *row) {
  (void)ctx;
  (void)y;
  (void)row;
}

#if defined(__GNUC__) && defined(AVR_PROGMEM)
// The loops of the fast path by hand for the AVR, reading program memory.
// clang-format off

// Tokens one after another while both bytes of a token are at hand (Z
// before `before`), each run written as whole bytes of the row at X, `room`
// bytes long: 26 cycles for a 2-byte token and a 1-byte run, where the
// compiler's loop takes about 40. Background runs (0x81..0xFF) when
// `bg_runs` (the delta methods); value runs whose count passes
// `value_counts` (t in v: 1..0x7F in delta 1, 1..0x7E in RLE, none in delta
// 2) and whose value must not be B when `no_bg_values` (delta 1). Leaves in
// t the length of a run that reaches the end of the row (read, its value
// in v, not written), or 0 when it stopped before a token it leaves unread.
#define AVR_TOKENS(bg_runs, value_counts, no_bg_values) \
  "1:\n\t"                                              \
  "cp %A[p], %A[before]\n\t"                            \
  "cpc %B[p], %B[before]\n\t"                           \
  "brcc 7f\n\t"                                         \
  "lpm %[t], Z+\n\t"                                    \
  bg_runs                                               \
  "mov %[v], %[t]\n\t"                                  \
  value_counts                                          \
  "lpm %[v], Z+\n\t"                                    \
  no_bg_values                                          \
  "2:\n\t"                                              \
  "sub %A[room], %[t]\n\t"                              \
  "sbc %B[room], __zero_reg__\n\t"                      \
  "brcs 9f\n\t"                                         \
  "breq 9f\n\t"                                         \
  "eor %[v], %[flip]\n\t"                               \
  "st X+, %[v]\n\t"                                     \
  "dec %[t]\n\t"                                        \
  "breq 1b\n\t"                                         \
  "lsr %[t]\n\t"                                        \
  "brcc 3f\n\t"                                         \
  "st X+, %[v]\n"                                       \
  "3:\n\t"                                              \
  "lsr %[t]\n\t"                                        \
  "brcc 11f\n\t"                                        \
  "st X+, %[v]\n\t"                                     \
  "st X+, %[v]\n"                                       \
  "11:\n\t"                                             \
  "breq 1b\n"                                           \
  "4:\n\t"                                              \
  "st X+, %[v]\n\t"                                     \
  "st X+, %[v]\n\t"                                     \
  "st X+, %[v]\n\t"                                     \
  "st X+, %[v]\n\t"                                     \
  "dec %[t]\n\t"                                        \
  "brne 4b\n\t"                                         \
  "rjmp 1b\n"                                           \
  "5:\n\t"                                              \
  "neg %[t]\n\t"                                        \
  "mov %[v], %[bg]\n\t"                                 \
  "rjmp 2b\n"                                           \
  "8:\n\t"                                              \
  "sbiw %[p], 1\n"                                      \
  "6:\n\t"                                              \
  "sbiw %[p], 1\n"                                      \
  "7:\n\t"                                              \
  "clr %[t]\n\t"                                        \
  "rjmp 10f\n"                                          \
  "9:\n\t"                                              \
  "add %A[room], %[t]\n\t"                              \
  "adc %B[room], __zero_reg__\n"                        \
  "10:\n"
#define AVR_BG_RUNS "cpi %[t], 0x81\n\tbrcc 5f\n\t"
// 0x00 and 0x80 are no counts: twice them is 0.
#define AVR_DELTA1_COUNTS "lsl %[v]\n\tbreq 6f\n\t"
#define AVR_RLE_COUNTS "dec %[v]\n\tcpi %[v], 0x7E\n\tbrcc 6f\n\t"
#define AVR_NO_COUNTS "rjmp 6f\n\t"
#define AVR_NO_BG_VALUES "cp %[v], %[bg]\n\tbreq 8f\n\t"
#define AVR_TOKEN_OPERANDS                                                   \
  : [p] "+z"(p), [o] "+x"(o), [room] "+r"(room), [t] "=&d"(t), [v] "=&d"(v) \
  : [before] "r"(before), [bg] "r"(bg), [flip] "r"(flip)                    \
  : "memory"

// Bytes as they are, n (1..65535) of them, from Z to X: 10 cycles a byte.
// With `no_bg`, a byte equal to B stops the copy, left unread.
#define AVR_COPY(no_bg)        \
  "1:\n\t"                    \
  "lpm %[b], Z+\n\t"          \
  no_bg                       \
  "eor %[b], %[flip]\n\t"     \
  "st X+, %[b]\n\t"           \
  "sbiw %[n], 1\n\t"          \
  "brne 1b\n\t"               \
  "rjmp 3f\n"                 \
  "2:\n\t"                    \
  "sbiw %[p], 1\n"            \
  "3:\n"
#define AVR_COPY_NO_BG "cp %[b], %[bg]\n\tbreq 2f\n\t"
#define AVR_COPY_OPERANDS                                  \
  : [p] "+z"(p), [o] "+x"(o), [n] "+w"(n), [b] "=&r"(b) \
  : [bg] "r"(bg), [flip] "r"(flip)                      \
  : "memory"
// clang-format on
#endif

#if !defined(AVR_TOKENS)
// Where tokens() leaves the row, and the run that reaches its end.
typedef struct tokens_out {
  uint8_t *o;
  uint16_t room;
  uint8_t t;  // the length of a run that reaches the end of the row (read, not written), or 0
  uint8_t v;  // its value
} tokens_out;

// The token loop of rows_of() below in C, for `method` 1, 2 or 3 (a
// constant once inlined): tokens one after another while both bytes of a
// token are at hand (p before `before`), each run written as whole bytes of
// the row. Background runs (delta), value runs (RLE, delta 1); it stops
// before any other token, leaving it unread. Kept out of line: alone, its
// few values stay in registers.
static ALWAYS_INLINE const uint8_t *tokens_of(const uint8_t *p, const uint8_t *before, uint8_t bg,
                                              uint8_t flip, tokens_out *r, const uint8_t method) {
  uint8_t *o = r->o;
  uint16_t room = r->room;  // never 0 here
  uint8_t t = 0;
  uint8_t v = 0;
  while (p < before) {
    NEXT(p, t);
    if (method != 1 && t > 0x80) {
      v = bg;
      t = (uint8_t)-t;
    } else if (method == 2 ? (t & 0x7F) != 0 : method == 1 && (uint8_t)(t - 1) < 0x7E) {
      NEXT(p, v);
      if (method == 2 && v == bg) {  // a fault: take() says where
        p -= 2;
        t = 0;
        break;
      }
    } else {
      --p;
      t = 0;
      break;
    }
    if (t >= room) break;
    room = (uint16_t)(room - t);
    {
      const uint8_t b = (uint8_t)(v ^ flip);
      uint8_t *const e = o + t;
      do {
        *o++ = b;
      } while (o != e);
    }
    t = 0;
  }
  r->o = o;
  r->room = room;
  r->t = t;
  r->v = v;
  return p;
}

// One for each method, each a loop of its own.
NOINLINE static const uint8_t *tokens(const uint8_t *p, const uint8_t *before, uint8_t bg,
                                      uint8_t flip, uint8_t method, tokens_out *r) {
  return method == 2   ? tokens_of(p, before, bg, flip, r, 2)
         : method == 1 ? tokens_of(p, before, bg, flip, r, 1)
                       : tokens_of(p, before, bg, flip, r, 3);
}
#endif

// One call of luidec_feed, or luidec_decode's pass over the payload: kept
// in memory so that the calls below need not hold it in registers.
typedef struct call {
  const uint8_t *in;   // the input of the call
  const uint8_t *p;    // the next byte to read
  const uint8_t *end;  // the end of the input
  size_t *used;
  uint8_t *row;
  size_t row_size;
  rows_out *out;  // where complete rows go, if not NULL (never the last one)
  uint8_t layout;
  uint8_t flip;  // 0xFF for LUIDEC_PACKED_INVERTED, else 0
} call;

// Takes what it can of the payload in the common case, for `method` (a
// constant once inlined): a native layout, a row at a byte boundary (its
// whole bytes; the last one of a width that is not a multiple of 4 is left
// to put()), between tokens or inside a run or a literal, and the picture
// not full. Tokens follow one another while both bytes of one are at hand:
// background runs (delta), value runs (RLE, delta 1), delta 2 literals
// whole at hand, and uncompressed bytes. Anything else (a fault, a token
// cut by the end of the input) is left unread for take(), which says where
// the fault lies. Complete rows go to `out` (never the last one); without
// it, returns LUIDEC_ROW for a complete row, GO otherwise.
static ALWAYS_INLINE uint8_t rows_of(luidec *d, call *c, const uint8_t with_out) {
  const uint8_t method = d->mode;
  const uint8_t *p = c->p;
  const uint8_t *last;  // the end of the payload at hand
  const uint8_t bg = d->bg;
  const uint8_t flip = c->flip;
  uint16_t room = (uint16_t)(d->col >> 2);  // whole bytes left in the row
  uint8_t *o = c->row + ((d->width >> 2) - room);
  uint8_t run = d->run;
  uint8_t value = d->value;
  uint8_t step = d->step;
  uint8_t s = GO;
  {
    size_t n = (size_t)(c->end - p);
    if (n > d->left) n = d->left;
    last = p + n;
  }
  for (;;) {
    if (step == STEP_VALUE) {
      // The value of a token whose count came at the end of the last input.
      if (p == last) break;
      value = READ(p);
      if (method == 2 && value == bg) break;  // a fault: take() says where
      ++p;
      step = STEP_RUN;
    }
    if (method == 0 || (step == STEP_LITERAL && run != 0)) {
      // Bytes as they are, as many as the row, the input and a delta 2
      // literal allow; a literal byte equal to B is left to take().
      uint16_t n = room;
      if ((size_t)(last - p) < n) n = (uint16_t)(last - p);
      if (method != 0 && run < n) n = run;
      if (n != 0) {
        uint8_t *const start = o;
        if (method == 0) {
#if defined(AVR_COPY)
          uint8_t b;
          __asm__ volatile(AVR_COPY("") AVR_COPY_OPERANDS);
#else
          do {
            uint8_t b;
            NEXT(p, b);
            *o++ = (uint8_t)(b ^ flip);
          } while (--n != 0);
#endif
        } else {
#if defined(AVR_COPY)
          uint8_t b;
          __asm__ volatile(AVR_COPY(AVR_COPY_NO_BG) AVR_COPY_OPERANDS);
#else
          do {
            uint8_t b;
            NEXT(p, b);
            if (b == bg) {
              --p;
              break;
            }
            *o++ = (uint8_t)(b ^ flip);
          } while (--n != 0);
#endif
          run = (uint8_t)(run - (o - start));
        }
        room = (uint16_t)(room - (uint16_t)(o - start));
      }
      if (room != 0) break;  // the input ends, or B in a literal
    } else if (step == STEP_RUN && run != 0) {
      // A run carried over from the row before, or reaching this one's end.
      const uint8_t k = (uint8_t)(run < room ? run : room);
      o = fill(o, (uint8_t)(value ^ flip), k);
      run = (uint8_t)(run - k);
      room = (uint16_t)(room - k);
    }
    if (room != 0) {
      const uint8_t *const before = last - 1;  // the last byte a token may start at
      uint8_t t = 0;
      uint8_t v;
      step = STEP_TOKEN;
      if (p < before) {
#if defined(AVR_TOKENS)
        if (method == 2) {
          __asm__ volatile(AVR_TOKENS(AVR_BG_RUNS, AVR_DELTA1_COUNTS, AVR_NO_BG_VALUES)
                               AVR_TOKEN_OPERANDS);
        } else if (method == 1) {
          __asm__ volatile(AVR_TOKENS("", AVR_RLE_COUNTS, "") AVR_TOKEN_OPERANDS);
        } else {
          __asm__ volatile(AVR_TOKENS(AVR_BG_RUNS, AVR_NO_COUNTS, "") AVR_TOKEN_OPERANDS);
        }
#else
        tokens_out r;
        r.o = o;
        r.room = room;
        p = tokens(p, before, bg, flip, method, &r);
        o = r.o;
        room = r.room;
        t = r.t;
        v = r.v;
#endif
      }
      if (t != 0) {
        // The row ends in this run: what it cannot hold waits for the next.
        run = t;
        value = v;
        d->tok = method != 1 && v == bg ? 1 : 2;
        step = STEP_RUN;
        continue;
      }
      if (p < last) {
        t = READ(p);
        if (method == 3 && p < before && (uint8_t)(t - 1) < 0x7E && (size_t)(before - p) >= t) {
          // A delta 2 literal, taken when it is whole at hand.
          ++p;
          run = t;
          d->tok = (uint8_t)(t + 1);
          step = STEP_LITERAL;
          continue;
        }
        if (p == before) {
          // The last byte at hand: a background run, or the count of a
          // token whose value comes next time.
          if (method != 1 && t > 0x80) {
            ++p;
            run = (uint8_t)-t;
            value = bg;
            d->tok = 1;
            step = STEP_RUN;
            continue;
          }
          if (method == 2 ? (t & 0x7F) != 0 : method == 1 && (uint8_t)(t - 1) < 0x7E) {
            ++p;
            run = t;
            d->tok = 2;
            step = STEP_VALUE;
          }
        }
      }
      break;  // the input ends, or a token is left to take()
    }
    // The row's whole bytes are written.
    if ((d->width & 3) != 0 || --d->rows == 0) break;  // its last pixels, or the picture is full
    room = (uint16_t)(d->width >> 2);
    o = c->row;
    if (!with_out) {
      s = LUIDEC_ROW;
      break;
    }
    c->out->on_row(c->out->ctx, c->out->y++, c->row);
  }
  if (s == GO && p == c->end && room != 0 && (step != STEP_RUN || run == 0) &&
      d->left != (uint16_t)(p - c->p)) {
    s = LUIDEC_MORE;  // what put() and take() would say
  }
  d->col = (uint16_t)(room * 4u + (d->width & 3u));
  d->left = (uint16_t)(d->left - (uint16_t)(p - c->p));
  d->step = step;
  d->run = run;
  d->value = value;
  c->p = p;
  return s;
}

// The fast path out of line: complete rows go to c->out if there is one
// (luidec_decode), else the first one ends it.
NOINLINE static uint8_t fast_rows(luidec *d, call *c) { return rows_of(d, c, c->out != NULL); }

// Whether the fast path can take the next step: a native layout, a row
// buffer that holds the row, the payload between tokens or inside a run or
// literal, at a byte boundary of the row with a whole byte to write, and
// the picture not full.
static ALWAYS_INLINE int fast_case(const luidec *d, uint8_t layout, size_t row_size) {
  return (IS(layout, L_PACKED) || IS(layout, L_PACKED_INVERTED)) && d->mode < kPixel &&
         (uint8_t)(d->step - STEP_TOKEN) <= STEP_LITERAL - STEP_TOKEN && d->rows != 0 &&
         d->col >= 4 && ((d->width - d->col) & 3) == 0 &&
         row_size >= (size_t)((d->width >> 2) + ((d->width & 3) != 0));
}

// The rest of luidec_feed: everything but a row the fast path completes at
// once. Reading goes on from c->p.
NOINLINE static luidec_status slow(luidec *d, call *c) {
  uint8_t *row = c->row;
  uint8_t s = LUIDEC_ERROR;
  if (d->step == STEP_DONE) {
    s = LUIDEC_DONE;
    if (c->end != c->in) s = header_fault(d, LUIDEC_LENGTH_MISMATCH, 18);
  } else if (d->step == STEP_FAILED) {
  } else if (d->step != STEP_HEADER && (s = row_check(c->layout, d->width, c->row_size)) != GO) {
    row = NULL;
  } else {
    for (;;) {
      if (fast_case(d, c->layout, c->row_size)) {
        s = fast_rows(d, c);
        if (s != GO) break;
      }
      s = put(d, c->layout, row);
      if (s == GO) {
        if (c->p == c->end) {
          s = LUIDEC_MORE;
          break;
        }
        s = take(d, READ(c->p));
        ++c->p;
      }
      if (s == LUIDEC_ROW && c->out != NULL && d->step != STEP_DONE) {
        c->out->on_row(c->out->ctx, c->out->y++, row);
        continue;
      }
      if (s != GO) break;
    }
  }
  *c->used = (size_t)(c->p - c->in);
  return settle(d, c->layout, row, s);
}

// luidec_feed, with whole rows handed to `out` where it is not NULL (only
// the last is then returned as LUIDEC_ROW). A row the fast path completes
// at once returns straight away.
static ALWAYS_INLINE luidec_status feed(luidec *d, const uint8_t *in, size_t len, size_t *used,
                                        uint8_t layout, uint8_t *row, size_t row_size,
                                        rows_out *out) {
  call c;
  c.in = in;
  c.p = in;
  c.end = in + len;
  c.used = used;
  c.row = row;
  c.row_size = row_size;
  c.out = out;
  c.layout = layout;
  c.flip = IS(layout, L_PACKED_INVERTED) ? 0xFF : 0;
  if (fast_case(d, layout, row_size)) {
    // A row at a time: inlined here, where nothing calls out, so that
    // little needs keeping across calls.
    const uint8_t s = out == NULL ? rows_of(d, &c, 0) : fast_rows(d, &c);
    if (s != GO) {
      *c.used = (size_t)(c.p - in);
      return (luidec_status)s;
    }
  }
  return slow(d, &c);
}

luidec_status luidec_feed(luidec *d, const uint8_t *in, size_t len, size_t *used, uint8_t layout,
                          uint8_t *row, size_t row_size) {
  return feed(d, in, len, used, layout, row, row_size, NULL);
}

#endif  // LUIDEC_SMALL

luidec_status luidec_finish(luidec *d, uint8_t layout, uint8_t *row, size_t row_size) {
  uint8_t s = LUIDEC_DONE;
  if (d->step == STEP_FAILED) {
    s = LUIDEC_ERROR;
  } else if (d->step != STEP_DONE) {
    uint8_t e = LUIDEC_LENGTH_MISMATCH;
    uint8_t at = 18;
    if (d->step == STEP_HEADER) {
      e = LUIDEC_TOO_SHORT;
      at = d->run;
    } else if (row_check(layout, d->width, row_size) != GO) {
      row = NULL;
    }
    s = header_fault(d, e, at);
  }
  return settle(d, layout, row, s);
}

void luidec_get_info(const luidec *d, luidec_info *info) {
  info->width = d->width;
  info->height = d->rows;
  info->method = d->mode & 3;
  info->background = d->bg;
  info->length = d->length;
}

luidec_error luidec_error_code(const luidec *d) {
  return d->step == STEP_FAILED ? (luidec_error)d->value : LUIDEC_OK;
}

uint32_t luidec_error_offset(const luidec *d) {
  return d->step == STEP_FAILED ? kHeaderSize + (uint32_t)d->length - d->left : 0;
}

// ---------------------------------------------------------------------------
// Whole files

static uint16_t be16(const uint8_t *p) { return (uint16_t)(READ(p) << 8 | READ(p + 1)); }

// The header checks in their fixed order: the length field is compared with
// the file size right after the faults of bytes 0..17, before the rest.
static luidec_error start(luidec *d, const uint8_t *file, size_t size, uint32_t *offset) {
  size_t used;
  luidec_error error;
  uint32_t at;
  luidec_init(d);
  if (size < kHeaderSize) {
    error = LUIDEC_TOO_SHORT;
    at = (uint32_t)size;
  } else {
    luidec_feed(d, file, kHeaderSize, &used, L_PACKED, NULL, 0);
    error = luidec_error_code(d);
    at = luidec_error_offset(d);
    if (error != LUIDEC_BAD_MAGIC && error != LUIDEC_BAD_METHOD && error != LUIDEC_BAD_RESERVED &&
        (uint32_t)size - kHeaderSize != be16(file + 18)) {
      error = LUIDEC_LENGTH_MISMATCH;
      at = 18;
    }
  }
  if (offset != NULL) *offset = at;
  return error;
}

luidec_error luidec_read_header(const uint8_t *file, size_t size, luidec_info *info,
                                uint32_t *offset) {
  luidec d;
  const luidec_error error = start(&d, file, size, offset);
  if (error == LUIDEC_OK && info != NULL) luidec_get_info(&d, info);
  return error;
}

luidec_error luidec_decode(const uint8_t *file, size_t size, uint8_t layout, uint8_t *row,
                           size_t row_size, luidec_row_fn on_row, void *ctx, uint32_t *offset) {
  luidec d;
  const luidec_error error = start(&d, file, size, offset);
  const uint8_t *p = file + kHeaderSize;
  size_t n = size - kHeaderSize;
  luidec_status status;
#if defined(LUIDEC_SMALL)
  uint16_t y = 0;
#else
  rows_out out;
  out.on_row = on_row != NULL ? on_row : skip_row;
  out.ctx = ctx;
  out.y = 0;
#endif
  if (error != LUIDEC_OK) return error;
  for (;;) {
    size_t used;
#if defined(LUIDEC_SMALL)
    status = luidec_feed(&d, p, n, &used, layout, row, row_size);
    if (status == LUIDEC_ROW && on_row != NULL) on_row(ctx, y, row);
    ++y;
#else
    status = feed(&d, p, n, &used, layout, row, row_size, &out);
    if (status == LUIDEC_ROW) out.on_row(ctx, out.y++, row);
#endif
    p += used;
    n -= used;
    if (status != LUIDEC_ROW) break;
  }
  if (status == LUIDEC_MORE) status = luidec_finish(&d, layout, row, row_size);
  if (offset != NULL) *offset = luidec_error_offset(&d);
  return luidec_error_code(&d);
}

// ---------------------------------------------------------------------------
// Texts

static const char text_ok[] LUIDEC_TEXT_ATTR = "no error";
static const char text_too_short[] LUIDEC_TEXT_ATTR = "file shorter than the 20-byte header";
static const char text_bad_magic[] LUIDEC_TEXT_ATTR = "magic \"luim\"/\"lud1\" missing";
static const char text_bad_method[] LUIDEC_TEXT_ATTR = "method is not 0 to 3";
static const char text_bad_reserved[] LUIDEC_TEXT_ATTR = "reserved header byte is not 0";
static const char text_length_mismatch[] LUIDEC_TEXT_ATTR =
    "payload length does not match the file size";
static const char text_zero_size[] LUIDEC_TEXT_ATTR = "width or height is 0";
static const char text_bad_pixel_count[] LUIDEC_TEXT_ATTR = "pixel count is not a multiple of 4";
static const char text_bad_count[] LUIDEC_TEXT_ATTR = "RLE count is not 1 to 126";
static const char text_bad_token[] LUIDEC_TEXT_ATTR =
    "token starts with a byte no token may start with";
static const char text_background_value[] LUIDEC_TEXT_ATTR =
    "value byte equals the background value";
static const char text_truncated_token[] LUIDEC_TEXT_ATTR = "payload ends inside a token";
static const char text_wrong_expansion[] LUIDEC_TEXT_ATTR =
    "payload does not expand to width x height / 4 bytes";
static const char text_row_buffer[] LUIDEC_TEXT_ATTR =
    "row buffer too small for the width, or layout unknown";
static const char text_bad_layout[] LUIDEC_TEXT_ATTR = "layout unknown or left out of this build";
static const char text_unknown[] LUIDEC_TEXT_ATTR = "unknown error";

const char *luidec_error_text(luidec_error error) {
  switch (error) {
    case LUIDEC_OK:
      return text_ok;
    case LUIDEC_TOO_SHORT:
      return text_too_short;
    case LUIDEC_BAD_MAGIC:
      return text_bad_magic;
    case LUIDEC_BAD_METHOD:
      return text_bad_method;
    case LUIDEC_BAD_RESERVED:
      return text_bad_reserved;
    case LUIDEC_LENGTH_MISMATCH:
      return text_length_mismatch;
    case LUIDEC_ZERO_SIZE:
      return text_zero_size;
    case LUIDEC_BAD_PIXEL_COUNT:
      return text_bad_pixel_count;
    case LUIDEC_BAD_COUNT:
      return text_bad_count;
    case LUIDEC_BAD_TOKEN:
      return text_bad_token;
    case LUIDEC_BACKGROUND_VALUE:
      return text_background_value;
    case LUIDEC_TRUNCATED_TOKEN:
      return text_truncated_token;
    case LUIDEC_WRONG_EXPANSION:
      return text_wrong_expansion;
    case LUIDEC_ROW_BUFFER:
      return text_row_buffer;
    case LUIDEC_BAD_LAYOUT:
      return text_bad_layout;
  }
  return text_unknown;
}
