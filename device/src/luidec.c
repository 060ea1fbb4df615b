// luidec: the streaming .lui reader. See luidec.h for the format and the API.
//
// One pass, byte by byte, with nothing buffered but the row the caller owns:
// the header is checked as its bytes arrive (its faults are remembered and
// reported in the checker's order once the 20th byte is in), then each token
// is expanded straight into the row. Expansion is lazy: a token is started
// without knowing whether the picture has room for it, and a run that
// overflows is only noticed when the picture is full, which costs nothing per
// token. The offsets that faults are reported at are kept as distances from
// the end of the payload, so the state needs no file position.
#include "luidec.h"

// So that -DLUIDEC_READ_BYTE(p)=pgm_read_byte(p) is all an AVR build needs.
#if defined(__AVR__) && defined(LUIDEC_READ_BYTE)
#include <avr/pgmspace.h>
#endif

#ifndef LUIDEC_READ_BYTE
#define LUIDEC_READ_BYTE(p) (*(p))
#endif

#ifndef LUIDEC_TEXT_ATTR
#define LUIDEC_TEXT_ATTR
#endif

#ifndef LUIDEC_LAYOUTS
#define LUIDEC_LAYOUTS 0x1F
#endif

#define HAS_LAYOUT(l) (((LUIDEC_LAYOUTS) >> (l)) & 1)
#define READ(p) ((uint8_t)LUIDEC_READ_BYTE(p))

enum { kHeaderSize = 20 };

// What the decoder is doing, the high nibble of `mode`.
enum {
  STEP_HEADER = 0,   // reading the header; `run` counts its bytes
  STEP_TOKEN = 1,    // between tokens
  STEP_VALUE = 2,    // an RLE or delta 1 count read; `run` copies of the next byte
  STEP_RUN1 = 3,     // `run` more copies of `value`, from a 1-byte background token
  STEP_RUN2 = 4,     // `run` more copies of `value`, from a 2-byte token
  STEP_LITERAL = 5,  // `run` more delta 2 literal bytes, none of which may be B
  STEP_RAW = 6,      // `run` more uncompressed bytes
  STEP_DOOMED = 7,   // the picture is full inside a literal: its rest is only checked
  STEP_DONE = 8,
  STEP_FAILED = 9  // `value` holds the error
};

static uint8_t step_of(const luidec *d) { return (uint8_t)(d->mode >> 4); }

static void set_step(luidec *d, uint8_t step) {
  d->mode = (uint8_t)((d->mode & 0x0F) | (step << 4));
}

// A fault in the payload, `back` bytes before the end of the file.
static luidec_status fail(luidec *d, uint8_t error, uint16_t back) {
  d->value = error;
  d->left = back;
  set_step(d, STEP_FAILED);
  return LUIDEC_ERROR;
}

// A fault at offset `at` (below 20): the offset is kept as 20 + 0 - (20 - at).
static luidec_status fail_at(luidec *d, uint8_t error, uint8_t at) {
  d->length = 0;
  return fail(d, error, (uint16_t)(kHeaderSize - at));
}

void luidec_init(luidec *d) {
  d->left = 0;
  d->length = 0;
  d->width = 0;
  d->rows = 0;
  d->col = 0;
  d->value = 0;
  d->run = 0;
  d->bg = 0;
  d->mode = 0;
  d->tok = 0;
}

size_t luidec_row_bytes(uint8_t layout, uint16_t width) {
  const size_t quads = (size_t)(width >> 2) + ((width & 3) != 0);
  const size_t octets = (size_t)(width >> 3) + ((width & 7) != 0);
  switch (layout) {
#if HAS_LAYOUT(LUIDEC_PACKED)
    case LUIDEC_PACKED:
#endif
#if HAS_LAYOUT(LUIDEC_PACKED_INVERTED)
    case LUIDEC_PACKED_INVERTED:
#endif
#if HAS_LAYOUT(LUIDEC_PACKED) || HAS_LAYOUT(LUIDEC_PACKED_INVERTED)
      return quads;
#endif
#if HAS_LAYOUT(LUIDEC_PLANES)
    case LUIDEC_PLANES:
      return 2 * octets;
#endif
#if HAS_LAYOUT(LUIDEC_GRAY8)
    case LUIDEC_GRAY8:
#endif
#if HAS_LAYOUT(LUIDEC_LEVEL8)
    case LUIDEC_LEVEL8:
#endif
#if HAS_LAYOUT(LUIDEC_GRAY8) || HAS_LAYOUT(LUIDEC_LEVEL8)
      return width;
#endif
    default:
      (void)quads;
      (void)octets;
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Header

// Takes header byte `at`. Faults in bytes 0..17 are found in the order the
// checker looks for them, so the first one found is the one to report: it
// waits in `tok` (its offset in `value`) until the header is complete, since
// a file that ends before byte 20 is too short whatever its first bytes say.
static void header_byte(luidec *d, uint8_t at, uint8_t b) {
  uint8_t fault = LUIDEC_OK;
  uint8_t where = at;
  if (at < 12 && (at & 4) == 0) {
    // "luim" at 0, "lud1" at 8: they differ only in their last two bytes.
    const uint8_t k = at & 3;
    const uint8_t want = k == 0   ? 'l'
                         : k == 1 ? 'u'
                         : k == 2 ? (at & 8 ? 'd' : 'i')
                                  : (at & 8 ? '1' : 'm');
    if (b != want) {
      fault = LUIDEC_BAD_MAGIC;
      where = at & 8;
    }
  } else if (at < 8 || at >= 18) {
    // Width (4, 5), height (6, 7), length (18, 19), high byte first.
    uint16_t *const field = at < 6 ? &d->width : at < 8 ? &d->rows : &d->length;
    *field = (uint16_t)(*field << 8 | b);
  } else if (at == 13) {
    if (b > 3) {
      fault = LUIDEC_BAD_METHOD;
      where = 12;
    } else {
      d->mode = b;
    }
  } else if (at == 14) {
    d->bg = b;
    if (b != 0 && d->mode < 2) fault = LUIDEC_BAD_RESERVED;
  } else if (b != 0) {
    fault = at == 12 ? LUIDEC_BAD_METHOD : LUIDEC_BAD_RESERVED;  // 12, 15, 16, 17
  }
  if (fault != LUIDEC_OK && d->tok == LUIDEC_OK) {
    d->tok = fault;
    d->value = where;
  }
}

// The checks that need the whole header, after the length check.
static luidec_status end_header(luidec *d) {
  const uint16_t length = d->length;
  const uint8_t method = d->mode & 3;
  uint32_t most;
  uint32_t want;
  if (d->tok != LUIDEC_OK) return fail_at(d, d->tok, d->value);
  if (d->width == 0) return fail_at(d, LUIDEC_ZERO_SIZE, 4);
  if (d->rows == 0) return fail_at(d, LUIDEC_ZERO_SIZE, 6);
  if (((unsigned)(d->width & 3) * (unsigned)(d->rows & 3) & 3) != 0) {
    return fail_at(d, LUIDEC_BAD_PIXEL_COUNT, 4);
  }
  want = (uint32_t)d->width * d->rows / 4;
  // The most the payload could expand to, so that a picture it cannot fill
  // is refused before any row is shown.
  if (method == 0) {
    most = length;
  } else if (method == 1) {
    most = (uint32_t)(length / 2) * 126;
  } else {
    most = (uint32_t)length * 127;
  }
  if (want > most) return fail(d, LUIDEC_WRONG_EXPANSION, 0);
  if (method == 0 && want != length) return fail_at(d, LUIDEC_WRONG_EXPANSION, 18);
  d->left = length;
  d->col = d->width;
  d->run = 0;
  d->tok = 0;
  set_step(d, STEP_TOKEN);
  return LUIDEC_HEADER;
}

// ---------------------------------------------------------------------------
// Rows

// Writes pixels of byte v, from its pixel `from` on, at pixel x of the row,
// until the byte or the row (col pixels left) ends; returns how many.
static uint8_t put_pixels(uint8_t layout, uint8_t *row, uint16_t width, uint16_t x, uint16_t col,
                          uint8_t v, uint8_t from) {
  uint8_t n = (uint8_t)(4 - from);
  uint8_t i;
  if (col < n) n = (uint8_t)col;
  v = (uint8_t)(v << (2 * from));
  for (i = 0; i < n; ++i, ++x, v = (uint8_t)(v << 2)) {
    uint8_t level = (uint8_t)(v >> 6);
    switch (layout) {
#if HAS_LAYOUT(LUIDEC_PACKED) || HAS_LAYOUT(LUIDEC_PACKED_INVERTED)
      case LUIDEC_PACKED:
      case LUIDEC_PACKED_INVERTED: {
        if (layout == LUIDEC_PACKED_INVERTED) level ^= 3;
        uint8_t *o = row + (x >> 2);
        const uint8_t bits = (uint8_t)(level << (6 - 2 * (x & 3)));
        // The first pixel of a byte writes the whole byte: no stale bits.
        *o = (x & 3) == 0 ? bits : (uint8_t)(*o | bits);
        break;
      }
#endif
#if HAS_LAYOUT(LUIDEC_PLANES)
      case LUIDEC_PLANES: {
        const uint16_t plane = (uint16_t)((width >> 3) + ((width & 7) != 0));
        uint8_t *hi = row + (x >> 3);
        uint8_t *lo = hi + plane;
        const uint8_t bit = (uint8_t)(0x80 >> (x & 7));
        if ((x & 7) == 0) *hi = *lo = 0;
        if (level & 2) *hi |= bit;
        if (level & 1) *lo |= bit;
        break;
      }
#endif
#if HAS_LAYOUT(LUIDEC_GRAY8)
      case LUIDEC_GRAY8:
        row[x] = (uint8_t)(255 - 85 * level);
        break;
#endif
#if HAS_LAYOUT(LUIDEC_LEVEL8)
      case LUIDEC_LEVEL8:
        row[x] = level;
        break;
#endif
      default:
        break;
    }
  }
  (void)width;
  return n;
}

// Level 0 all along the row, as the layout writes it.
static void clear_row(uint8_t layout, uint8_t *row, uint16_t width) {
  uint16_t x = 0;
  while (x < width)
    x = (uint16_t)(x + put_pixels(layout, row, width, x, (uint16_t)(width - x), 0, 0));
}

// Whether whole bytes of the native layouts can be written at once.
static int native(uint8_t layout) {
  return (HAS_LAYOUT(LUIDEC_PACKED) && layout == LUIDEC_PACKED) ||
         (HAS_LAYOUT(LUIDEC_PACKED_INVERTED) && layout == LUIDEC_PACKED_INVERTED);
}

// ---------------------------------------------------------------------------
// Streaming

// The status of a step that leaves the rest to the next one.
#define CONTINUE ((luidec_status)5)

// One step of the payload, for whatever the fast loop in luidec_feed leaves:
// a token that is not a plain run, a fault, a row that does not end at a
// byte boundary, a layout other than the native ones, the end of the input.
// Reads its state from d and puts it back; moves *pp past what it reads.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
static luidec_status
step(luidec *d, const uint8_t **pp, const uint8_t *end, uint8_t layout, uint8_t *row) {
  const uint8_t *p = *pp;
  luidec_status status = CONTINUE;
  uint8_t step = step_of(d);
  {
    const uint16_t width = d->width;
    const uint8_t method = d->mode & 3;
    const uint8_t bg = d->bg;
    const uint8_t flip = layout == LUIDEC_PACKED_INVERTED ? 0xFF : 0;
    const int whole = native(layout);
    uint16_t left = d->left;
    uint16_t col = d->col;
    uint8_t run = d->run;
    uint8_t value = d->value;
    uint8_t phase = (uint8_t)(d->mode >> 2 & 3);
    uint8_t error = LUIDEC_OK;
    uint16_t back = 0;

    if (col == 0 && d->rows != 0) goto row_end;
    for (;;) {
      const uint16_t x = (uint16_t)(width - col);
      if (step == STEP_TOKEN) {
        uint8_t t;
        if (left == 0) {
          // Only reached with rows still to fill: the payload fell short.
          error = LUIDEC_WRONG_EXPANSION;
          back = 0;
          break;
        }
        if (method == 0) {
          run = (uint8_t)(left > 255 ? 255 : left);
          step = STEP_RAW;
          goto next;
        }
        if (p == end) {
          status = LUIDEC_MORE;
          break;
        }
        t = READ(p);
        ++p;
        --left;
        if (method == 1) {
          if (t == 0 || t > 0x7E) {
            error = LUIDEC_BAD_COUNT;
            back = (uint16_t)(left + 1);
            break;
          }
          run = t;
          step = STEP_VALUE;
          goto next;
        }
        if (t == 0 || t == 0x80 || (t == 0x7F && method == 3)) {
          error = LUIDEC_BAD_TOKEN;
          back = (uint16_t)(left + 1);
          break;
        }
        if (t > 0x80) {
          if (d->rows == 0) {
            error = LUIDEC_WRONG_EXPANSION;
            back = (uint16_t)(left + 1);
            break;
          }
          run = (uint8_t)(256 - t);
          value = bg;
          step = STEP_RUN1;
          goto next;
        }
        run = t;
        if (method == 2) {
          step = STEP_VALUE;
          goto next;
        }
        if (t > left) {
          error = LUIDEC_TRUNCATED_TOKEN;
          back = (uint16_t)(left + 1);
          break;
        }
        d->tok = t;
        step = d->rows == 0 ? STEP_DOOMED : STEP_LITERAL;
        goto next;
      }

      if (step == STEP_VALUE) {
        if (left == 0) {
          error = LUIDEC_TRUNCATED_TOKEN;
          back = 1;
          break;
        }
        if (p == end) {
          status = LUIDEC_MORE;
          break;
        }
        value = READ(p);
        ++p;
        --left;
        if (method == 2 && value == bg) {
          error = LUIDEC_BACKGROUND_VALUE;
          back = (uint16_t)(left + 1);
          break;
        }
        if (d->rows == 0) {
          error = LUIDEC_WRONG_EXPANSION;
          back = (uint16_t)(left + 2);
          break;
        }
        step = STEP_RUN2;
        goto next;
      }

      if (step == STEP_DOOMED) {
        // The picture is full; the checker still looks for B in the rest of
        // the literal before it calls the literal too long.
        while (run != 0 && p != end) {
          const uint8_t b = READ(p);
          ++p;
          --left;
          --run;
          if (b == bg) {
            error = LUIDEC_BACKGROUND_VALUE;
            back = (uint16_t)(left + 1);
            break;
          }
        }
        if (error != LUIDEC_OK) break;
        if (run != 0) {
          status = LUIDEC_MORE;
          break;
        }
        error = LUIDEC_WRONG_EXPANSION;
        back = (uint16_t)(left + d->tok + 1);
        break;
      }

      // Runs, literals and uncompressed bytes: pixels into the row.
      if (step <= STEP_RUN2) {
        if (whole && (x & 3) == 0 && run != 0 && col >= 4) {
          // Every output byte of a run is the same: the run's byte turned so
          // that pixel `phase` comes first (a row may start inside a byte).
          const uint8_t fill =
              (uint8_t)((phase == 0 ? value
                                    : (uint8_t)(value << (2 * phase) | value >> (8 - 2 * phase))) ^
                        flip);
          uint8_t *o = row + (x >> 2);
          uint8_t k = (uint8_t)((col >> 2) < run ? (col >> 2) : run);
          run = (uint8_t)(run - k);
          col = (uint16_t)(col - 4u * k);
          do {
            *o++ = fill;
          } while (--k != 0);
        } else {
          if (phase == 0) {
            if (run == 0) {
              step = STEP_TOKEN;
              goto next;
            }
            --run;
          }
          {
            const uint8_t n = put_pixels(layout, row, width, x, col, value, phase);
            col = (uint16_t)(col - n);
            phase = (uint8_t)((phase + n) & 3);
          }
        }
      } else if (phase != 0) {
        const uint8_t n = put_pixels(layout, row, width, x, col, value, phase);
        col = (uint16_t)(col - n);
        phase = (uint8_t)((phase + n) & 3);
      } else if (run == 0) {
        step = STEP_TOKEN;
        goto next;
      } else if (p == end) {
        status = LUIDEC_MORE;
        break;
      } else if (whole && (x & 3) == 0 && col >= 4) {
        // Whole bytes straight from the input.
        const uint8_t *const from = p;
        uint8_t *o = row + (x >> 2);
        uint8_t k = (uint8_t)((col >> 2) < run ? (col >> 2) : run);
        uint8_t got;
        if ((size_t)(end - p) < k) k = (uint8_t)(end - p);
        if (step == STEP_LITERAL) {
          do {
            const uint8_t b = READ(p);
            if (b == bg) break;
            *o++ = (uint8_t)(b ^ flip);
            ++p;
          } while (--k != 0);
        } else {
          do {
            *o++ = (uint8_t)(READ(p) ^ flip);
            ++p;
          } while (--k != 0);
        }
        got = (uint8_t)(p - from);
        left = (uint16_t)(left - got);
        run = (uint8_t)(run - got);
        col = (uint16_t)(col - 4u * got);
        if (k != 0) {
          // Stopped at a byte equal to B, the next one to read.
          error = LUIDEC_BACKGROUND_VALUE;
          back = left;
          break;
        }
      } else {
        value = READ(p);
        ++p;
        --left;
        --run;
        if (step == STEP_LITERAL && value == bg) {
          error = LUIDEC_BACKGROUND_VALUE;
          back = (uint16_t)(left + 1);
          break;
        }
        {
          const uint8_t n = put_pixels(layout, row, width, x, col, value, 0);
          col = (uint16_t)(col - n);
          phase = (uint8_t)(n & 3);
        }
      }

      if (col != 0) goto next;
    row_end:
      // A row is complete.
      if (d->rows > 1) {
        --d->rows;
        col = width;
        status = LUIDEC_ROW;
        break;
      }
      // The last row: the picture ends at a byte boundary, so phase is 0.
      if (run != 0) {
        if (step == STEP_LITERAL) {
          d->rows = 0;
          step = STEP_DOOMED;
          goto next;
        }
        error = LUIDEC_WRONG_EXPANSION;
        back = (uint16_t)(left + (step == STEP_RUN1 ? 1 : 2));
        break;
      }
      if (left == 0) {
        d->rows = 0;
        step = STEP_DONE;
        status = LUIDEC_ROW;
        break;
      }
      // More payload after a full picture can only be a fault: the next
      // token tells which.
      d->rows = 0;
      step = STEP_TOKEN;
    next:
      break;
    }

    *pp = p;
    d->col = col;
    d->run = run;
    d->mode = (uint8_t)(step << 4 | phase << 2 | method);
    if (error != LUIDEC_OK) {
      clear_row(layout, row, width);
      return fail(d, error, back);
    }
    d->left = left;
    d->value = value;
    return status;
  }
}

// Reads the header, a byte at a time as it comes.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
static luidec_status
feed_header(luidec *d, const uint8_t *in, size_t len, size_t *used) {
  const uint8_t *p = in;
  const uint8_t *const end = in + len;
  luidec_status status = LUIDEC_MORE;
  while (d->run < kHeaderSize && p != end) {
    header_byte(d, d->run, READ(p));
    ++p;
    ++d->run;
  }
  if (d->run == kHeaderSize) status = end_header(d);
  *used = (size_t)(p - in);
  return status;
}

// What tokens() leaves: where the row stands, and a run the row could not
// hold, for the next row.
typedef struct hot {
  uint8_t *o;
  uint8_t run;
  uint8_t value;
  uint8_t step;
} hot;

// The tight loop of the common case: tokens one after another while both
// bytes of a token are at hand (p before `before`), each run written as
// whole bytes of the row up to `stop`, never reached in the loop. Takes
// background runs above `bg_from` (none in RLE), and value runs of 1 to
// `counts` (none in delta 2, whose literals are left to step()); a value
// equal to B is left to step() too: a fault in delta 1, a run of 0 in RLE
// (whose B is 0). So in here a run's byte is B only for a background token.
// Returns where it stopped reading. Kept out of line: alone, its few
// values all stay in registers.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
static const uint8_t *
tokens(const uint8_t *p, const uint8_t *before, uint8_t *stop, uint8_t bg, uint8_t bg_from,
       uint8_t counts, uint8_t flip, hot *h) {
  uint8_t *o = h->o;
  uint16_t room = (uint16_t)(stop - o);  // never 0 in the loop
  while (p < before) {
    uint8_t t = READ(p);
    uint8_t v;
    if (t > bg_from) {
      v = bg;
      t = (uint8_t)-t;
      ++p;
    } else if ((uint8_t)(t - 1) < counts) {
      v = READ(p + 1);
      if (v == bg) break;
      p += 2;
    } else {
      break;
    }
    if (t >= room) {
      // The row ends in this run: the rest waits for the next row.
      uint8_t k = (uint8_t)room;  // at most t, so at most 127
      h->value = v;
      h->step = v == bg ? STEP_RUN1 : STEP_RUN2;
      h->run = (uint8_t)(t - k);
      v ^= flip;
      do {
        *o++ = v;
      } while (--k != 0);
      break;
    }
    room = (uint16_t)(room - t);
    v ^= flip;
    {
      uint8_t *const e = o + t;
      do {
        *o++ = v;
      } while (o != e);
    }
  }
  h->o = o;
  return p;
}

// Where rows go when the whole file is at hand: to a callback, without
// leaving the loop (a row costs a call, not a return and a new call).
typedef struct rows_out {
  luidec_row_fn on_row;
  void *ctx;
  uint16_t y;
} rows_out;

// luidec_feed, with complete rows handed to `out` when it is not NULL
// (only the last one is then returned as LUIDEC_ROW).
static luidec_status feed(luidec *d, const uint8_t *in, size_t len, size_t *used, uint8_t layout,
                          uint8_t *row, size_t row_size, rows_out *out) {
  const uint8_t *p = in;
  const uint8_t *const end = in + len;
  const uint8_t at = step_of(d);
  const int whole = native(layout);
  luidec_status status;
  size_t need;

  if (at == STEP_HEADER) return feed_header(d, in, len, used);
  *used = 0;
  if (at == STEP_FAILED) return LUIDEC_ERROR;
  if (at == STEP_DONE) return len == 0 ? LUIDEC_DONE : fail_at(d, LUIDEC_LENGTH_MISMATCH, 18);
  need =
      whole ? (size_t)(d->width >> 2) + ((d->width & 3) != 0) : luidec_row_bytes(layout, d->width);
  if (need == 0 || row_size < need) return fail(d, LUIDEC_ROW_BUFFER, d->left);

  for (;;) {
    const uint8_t mode = d->mode;
    const uint16_t width = d->width;
    // The common case, kept tight: runs and the tokens that make them,
    // whole bytes of the row at a time, the row started at a byte boundary.
    if (whole && (mode & 0x0C) == 0 &&
        (uint8_t)((mode >> 4) - STEP_TOKEN) <= STEP_RUN2 - STEP_TOKEN &&
        mode != (STEP_VALUE << 4 | (mode & 3)) && ((width - d->col) & 3) == 0 && d->rows != 0) {
      const uint8_t method = mode & 3;
      const uint8_t bg = d->bg;
      const uint8_t flip = layout == LUIDEC_PACKED_INVERTED ? 0xFF : 0;
      // Tokens the loop takes: background runs above `bg_from` (none in
      // RLE), and value runs of 1 to `counts` (none in delta 2, whose
      // literals are left to step()). A value equal to B is left to step()
      // too: a fault in delta 1, a run of 0 in RLE (whose B is 0).
      const uint8_t bg_from = method == 1 ? 0xFF : 0x80;
      const uint8_t counts = method == 1 ? 0x7E : method == 2 ? 0x7F : 0;
      const uint8_t *const from = p;
      const size_t at_hand = (size_t)(end - p) < d->left ? (size_t)(end - p) : d->left;
      const uint8_t *const last = p + at_hand;  // the payload at hand ends here
      uint8_t *o = row + ((width - d->col) >> 2);
      uint8_t *const stop = row + (width >> 2);
      uint8_t run = d->run;
      uint8_t step = (uint8_t)(mode >> 4);
      uint8_t value = d->value;
      for (;;) {
        if (run != 0 && o != stop) {
          // A run carried over from the row before.
          const uint16_t room = (uint16_t)(stop - o);
          uint8_t k = (uint8_t)(run < room ? run : room);
          const uint8_t v = (uint8_t)(value ^ flip);
          run = (uint8_t)(run - k);
          do {
            *o++ = v;
          } while (--k != 0);
        }
        if (run == 0 && method != 0) step = STEP_TOKEN;
        if (run == 0 && method != 0 && last - p >= 2 && o != stop) {
          hot h;
          h.o = o;
          h.run = 0;
          p = tokens(p, last - 1, stop, bg, bg_from, counts, flip, &h);
          o = h.o;
          if (h.run != 0) {
            run = h.run;
            value = h.value;
            step = h.step;
          }
        }
        if (method == 0 && o != stop) {
          // Uncompressed: straight copies, as much of the row as is at hand.
          const size_t room = (size_t)(stop - o);
          const size_t n = (size_t)(last - p) < room ? (size_t)(last - p) : room;
          const uint8_t *const e = p + n;
          while (p != e) *o++ = (uint8_t)(READ(p++) ^ flip);
        }
        // With a callback, a complete row (not the last) goes to it here
        // and the next one starts straight away.
        if (o != stop || (width & 3) != 0 || out == NULL || d->rows <= 1) break;
        --d->rows;
        out->on_row(out->ctx, out->y++, row);
        o = row;
      }
      d->left = (uint16_t)(d->left - (uint16_t)(p - from));
      d->run = run;
      d->value = value;
      d->mode = (uint8_t)(step << 4 | method);
      d->col = (uint16_t)((uint16_t)(stop - o) * 4u + (width & 3u));
      if (d->col == 0 && d->rows > 1) {
        --d->rows;
        d->col = width;
        if (out == NULL) {
          status = LUIDEC_ROW;
          break;
        }
        out->on_row(out->ctx, out->y++, row);
        continue;
      }
    }
    status = step(d, &p, end, layout, row);
    if (status == LUIDEC_ROW && out != NULL && step_of(d) != STEP_DONE) {
      out->on_row(out->ctx, out->y++, row);
      continue;
    }
    if (status != CONTINUE) break;
  }
  *used = (size_t)(p - in);
  return status;
}

luidec_status luidec_feed(luidec *d, const uint8_t *in, size_t len, size_t *used, uint8_t layout,
                          uint8_t *row, size_t row_size) {
  return feed(d, in, len, used, layout, row, row_size, NULL);
}

luidec_status luidec_finish(luidec *d, uint8_t layout, uint8_t *row, size_t row_size) {
  switch (step_of(d)) {
    case STEP_HEADER:
      return fail_at(d, LUIDEC_TOO_SHORT, d->run);
    case STEP_DONE:
      return LUIDEC_DONE;
    case STEP_FAILED:
      return LUIDEC_ERROR;
    default:
      if (row != NULL && luidec_row_bytes(layout, d->width) != 0 &&
          row_size >= luidec_row_bytes(layout, d->width)) {
        clear_row(layout, row, d->width);
      }
      return fail_at(d, LUIDEC_LENGTH_MISMATCH, 18);
  }
}

void luidec_get_info(const luidec *d, luidec_info *info) {
  info->width = d->width;
  info->height = d->rows;
  info->method = d->mode & 3;
  info->background = d->bg;
  info->length = d->length;
}

luidec_error luidec_error_code(const luidec *d) {
  return step_of(d) == STEP_FAILED ? (luidec_error)d->value : LUIDEC_OK;
}

uint32_t luidec_error_offset(const luidec *d) {
  return step_of(d) == STEP_FAILED ? kHeaderSize + (uint32_t)d->length - d->left : 0;
}

// ---------------------------------------------------------------------------
// Whole files

static uint16_t be16(const uint8_t *p) { return (uint16_t)(READ(p) << 8 | READ(p + 1)); }

// The header checks in the checker's order: the length field is compared
// with the file size right after the faults of bytes 0..17, before the rest.
static luidec_error start(luidec *d, const uint8_t *file, size_t size, uint32_t *offset) {
  size_t used;
  luidec_error error;
  uint32_t at;
  luidec_init(d);
  if (size < kHeaderSize) {
    error = LUIDEC_TOO_SHORT;
    at = (uint32_t)size;
  } else {
    luidec_feed(d, file, kHeaderSize, &used, LUIDEC_PACKED, NULL, 0);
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

static void skip_row(void *ctx, uint16_t y, const uint8_t *row) {
  (void)ctx;
  (void)y;
  (void)row;
}

luidec_error luidec_decode(const uint8_t *file, size_t size, uint8_t layout, uint8_t *row,
                           size_t row_size, luidec_row_fn on_row, void *ctx, uint32_t *offset) {
  luidec d;
  luidec_error error = start(&d, file, size, offset);
  const uint8_t *p = file + kHeaderSize;
  size_t n = size - kHeaderSize;
  rows_out out;
  luidec_status status;
  if (error != LUIDEC_OK) return error;
  out.on_row = on_row != NULL ? on_row : skip_row;
  out.ctx = ctx;
  out.y = 0;
  for (;;) {
    size_t used;
    status = feed(&d, p, n, &used, layout, row, row_size, &out);
    p += used;
    n -= used;
    if (status != LUIDEC_ROW) break;
    out.on_row(ctx, out.y++, row);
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
  }
  return text_unknown;
}
