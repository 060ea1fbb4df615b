/* luidec: a strict, streaming reader of .lui pictures (four gray levels) for
 * small devices. C99, no heap, no stdio, no recursion, no global state; the
 * whole decoder state is a 16-byte struct the caller owns.
 *
 * ---------------------------------------------------------------------------
 * The file, in short (docs/FORMAT.md in the project's sources describes it in
 * full): a 20-byte header, "luim", width, height, "lud1", method (0
 * uncompressed, 1 RLE, 2 delta 1, 3 delta 2), the background value B of the
 * delta methods and the payload length, numbers big-endian; then exactly
 * `length` payload bytes. The payload expands to the packed image of
 * width * height / 4 bytes: four pixels a byte, the first in bits 7..6,
 * levels 0 (lightest) to 3 (darkest), rows top first, each straight after the
 * one before (with a width that is not a multiple of 4, a row starts inside a
 * byte).
 * ---------------------------------------------------------------------------
 *
 * Two ways in:
 *
 * - Streaming (luidec_feed): bytes in pieces of any size, one row of pixels
 *   out at a time, in the layout the display wants. A file is checked as it
 *   arrives; its header is the first thing reported (LUIDEC_HEADER).
 * - Whole file in memory (luidec_read_header, luidec_decode): every check,
 *   in a fixed order, so that each input has one verdict (error and byte
 *   offset): the first fault in that order, or none. The header comes
 *   first (bytes 0..17, then the length against the file size, then the
 *   size and what the payload can expand to), then the payload token by
 *   token.
 *
 * The two verdicts agree whenever the header's length field matches the
 * bytes supplied: the same error at the same offset, or none. When it does
 * not, both refuse the file, but the stream may name a different fault: it
 * learns the file's size only when a byte past the payload arrives or when
 * luidec_finish says the input has ended, and reports length_mismatch (at 18)
 * then, unless it has found another fault in the bytes before. Whole-file
 * reading checks the length right after bytes 12..17.
 *
 * Input bytes are read only through LUIDEC_READ_BYTE(p), `*(p)` unless
 * defined otherwise when luidec.c is compiled. A file in AVR program memory
 * is read in place with
 *     -DLUIDEC_PROGMEM
 * (luidec.c then includes <avr/pgmspace.h> itself and reads with `lpm`; on
 * other machines the option changes nothing), after which every input
 * pointer given to luidec is a program-memory address. Any other reader
 * goes in LUIDEC_READ_BYTE, -DLUIDEC_READ_BYTE(p)=pgm_read_byte(p) included,
 * at some cost in speed: the fast path's loops written by hand for the AVR
 * are used only with LUIDEC_PROGMEM.
 *
 * The error texts are plain strings. Compiled with
 *     -DLUIDEC_TEXT_ATTR=__attribute__((__progmem__))
 * they stay in AVR program memory and luidec_error_text returns a
 * program-memory address (print it with printf_P's %S or strcpy_P).
 *
 * Layouts can be left out of the build: -DLUIDEC_LAYOUTS=0x01 keeps only
 * LUIDEC_PACKED (bit n keeps layout n; all sixteen, 0xFFFF, by default). A
 * layout left out is refused like an unknown one, with LUIDEC_BAD_LAYOUT.
 * Code compiled with the same LUIDEC_LAYOUTS (a CMake build configured with
 * -DLUIDEC_LAYOUTS=... passes it to every target that links luidec;
 * PlatformIO's build_flags reach every file) does not see the constants of
 * the layouts left out, so naming one is a compile-time error.
 *
 * -DLUIDEC_SMALL builds the smallest reader: the state machine that takes
 * a byte at a time, without the fast path for runs in the native layouts.
 * The same verdicts and rows, several times slower.
 */
#ifndef LUIDEC_H
#define LUIDEC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every way a file can be malformed (those of the header in the order they
 * are checked), then the caller's own mistake. */
typedef enum luidec_error {
  LUIDEC_OK = 0,                /* no error */
  LUIDEC_TOO_SHORT = 1,         /* fewer than 20 bytes; offset: the file size */
  LUIDEC_BAD_MAGIC = 2,         /* "luim" (offset 0) or "lud1" (offset 8) missing */
  LUIDEC_BAD_METHOD = 3,        /* byte 12 not 0 or byte 13 above 3; offset 12 */
  LUIDEC_BAD_RESERVED = 4,      /* byte 15, 16 or 17 not 0, or B (14) with method 0 or 1 */
  LUIDEC_LENGTH_MISMATCH = 5,   /* the length field (18) differs from the bytes after the header */
  LUIDEC_ZERO_SIZE = 6,         /* width (4) or height (6) is 0 */
  LUIDEC_BAD_PIXEL_COUNT = 7,   /* width * height not a multiple of 4; offset 4 */
  LUIDEC_BAD_COUNT = 8,         /* RLE count 0 or above 0x7E; offset: the count */
  LUIDEC_BAD_TOKEN = 9,         /* delta token 0x00, 0x80, or 0x7F in delta 2; offset: the token */
  LUIDEC_BACKGROUND_VALUE = 10, /* a value or literal byte equal to B; offset: that byte */
  LUIDEC_TRUNCATED_TOKEN = 11,  /* the payload ends inside a token; offset: the token */
  LUIDEC_WRONG_EXPANSION = 12,  /* the payload does not expand to width*height/4 bytes:
                                   offset: the token that overflows, or the end of the file
                                   when the payload falls short or cannot possibly fill the
                                   picture, or 18 when an uncompressed payload is too long */
  LUIDEC_ROW_BUFFER = 13,       /* not the file's fault: row buffer too small for the
                                   picture's width in that layout (its text, from when it
                                   also meant an unknown layout, still says so) */
  LUIDEC_BAD_LAYOUT = 14        /* not the file's fault: a layout unknown, or left out of this
                                   build by LUIDEC_LAYOUTS */
} luidec_error;

/* What luidec_feed and luidec_finish report. */
typedef enum luidec_status {
  LUIDEC_MORE = 0,   /* every input byte was used; call again with more */
  LUIDEC_HEADER = 1, /* the header is read and valid: see luidec_get_info */
  LUIDEC_ROW = 2,    /* a row is complete in the row buffer */
  LUIDEC_DONE = 3,   /* the picture is complete and the payload ended where it should */
  LUIDEC_ERROR = 4   /* refused: see luidec_error_code and luidec_error_offset */
} luidec_status;

/* Output layouts of a row, each named after what it fits: a row goes to the
 * display's controller as it comes. Every row starts at row[0]; bits a
 * layout leaves unused at the end of a row are 0. Levels run from 0
 * (lightest) to 3 (darkest); a layout of grays writes white as its largest
 * value. P is ceil(width / 8).
 *
 * The file's own packing, 2 bits a pixel, the first in bits 7..6;
 * ceil(width / 4) bytes:
 * LUIDEC_PACKED: the level.
 *       row[0] = p0 p0 p1 p1 p2 p2 p3 p3    row[1] = p4 p4 p5 p5 ...
 * LUIDEC_PACKED_INVERTED: 3 - level (0 darkest).
 *
 * Bit planes for e-paper controllers with two 1-bit RAMs, whose pair of
 * bits picks a pixel's waveform: 1 bit a pixel, MSB the leftmost pixel,
 * each level's high bit h or low bit l (level = 2 * h + l: 00 lightest);
 * _INVERTED the bits of 3 - level (11 white). Which RAM takes which plane,
 * and the polarity, is the controller's LUT's choice:
 * LUIDEC_PLANES, LUIDEC_PLANES_INVERTED: both planes, h in row[0 .. P-1],
 *   l in row[P .. 2P-1]; 2 * P bytes.
 *       row[0] = h0 h1 h2 h3 h4 h5 h6 h7     row[P] = l0 l1 l2 l3 l4 l5 l6 l7
 * LUIDEC_PLANE_HIGH, LUIDEC_PLANE_LOW, LUIDEC_PLANE_HIGH_INVERTED,
 * LUIDEC_PLANE_LOW_INVERTED: one plane, P bytes, for a controller whose two
 *   RAMs are written one after the other: the file is decoded twice, once
 *   for each RAM, with no frame buffer. The SSD1680 family's usual 4-gray
 *   LUT takes LUIDEC_PLANE_LOW_INVERTED in RAM 0x24 and
 *   LUIDEC_PLANE_HIGH_INVERTED in RAM 0x26.
 *       row[0] = h0 h1 h2 h3 h4 h5 h6 h7    (or l0 .. l7)
 *
 * 4 bits a pixel, the gray 0..15 (levels 0..3 -> 15, 10, 5, 0), for 16-gray
 * OLEDs and 4-bit e-paper frame buffers; ceil(width / 2) bytes:
 * LUIDEC_NIBBLE_HIGH_FIRST: the first pixel of a byte in bits 7..4.
 *       row[0] = g0 g0 g0 g0 g1 g1 g1 g1
 * LUIDEC_NIBBLE_LOW_FIRST: the first pixel of a byte in bits 3..0, as epdiy
 *   keeps its frame buffer.
 *       row[0] = g1 g1 g1 g1 g0 g0 g0 g0
 *   On the SSD1322 and SSD1327 a bit of the remap command 0xA0 swaps the
 *   two, so the driver's setup decides: the SSD1322 with 0x14 (nibble remap
 *   on) and the SSD1327 with 0x51 take the first pixel high; the SSD1327
 *   with 0x53 takes it low.
 *
 * 2 bits a pixel, the gray 0..3 (levels 0..3 -> 3, 2, 1, 0), in 16-bit
 * words of 8 pixels, the first pixel in bits 1..0 of its word and the
 * eighth in bits 15..14: the IT8951's 2-bit load with the load command's
 * little-endian argument (0), which reads each word high byte first. Its
 * vendor's code packs a 2-bit frame buffer that way (the first pixel in
 * each byte's low bits) and sends it a uint16_t at a time, high byte
 * first; a Linux driver does the same with 4-bit pixels. 2 * P bytes:
 * LUIDEC_WORD16_LE: each word low byte first, as a little-endian CPU holds
 *   a uint16_t: for a host that sends 16-bit words.
 *       row[0] = g3 g3 g2 g2 g1 g1 g0 g0    row[1] = g7 g7 g6 g6 g5 g5 g4 g4
 * LUIDEC_WORD16_BE: each word high byte first: for a host that sends the
 *   row a byte at a time.
 *       row[0] = g7 g7 g6 g6 g5 g5 g4 g4    row[1] = g3 g3 g2 g2 g1 g1 g0 g0
 *   (With the big-endian argument (1), drivers send the pixels in order
 *   from each byte's high bits: LUIDEC_PACKED_INVERTED.)
 *
 * One byte a pixel; width bytes:
 * LUIDEC_GRAY8: the gray: levels 0..3 -> 255, 170, 85, 0.
 * LUIDEC_LEVEL8: the level, 0..3.
 *
 * RGB565 for TFT LCDs, 2 bytes a pixel: the gray 255, 170, 85, 0 cut to 5, 6
 * and 5 bits (0xFFFF, 0xAD55, 0x52AA, 0x0000); 2 * width bytes:
 * LUIDEC_RGB565_BE: high byte first, as ST7789 and ILI9341 take it on the
 *   wire.
 * LUIDEC_RGB565_LE: low byte first, a little-endian CPU's uint16_t (for a
 *   DMA of 16-bit words from a uint16_t buffer).
 *
 * The numbers are fixed; only the layouts this build keeps are named. */
#ifndef LUIDEC_LAYOUTS
#define LUIDEC_LAYOUTS 0xFFFF
#endif
#if ((LUIDEC_LAYOUTS) & ~0xFFFF) != 0
#error "LUIDEC_LAYOUTS has a bit for a layout that does not exist (bits 0..15 are layouts 0..15)"
#endif
#if (LUIDEC_LAYOUTS) & (1 << 0)
#define LUIDEC_PACKED 0
#endif
#if (LUIDEC_LAYOUTS) & (1 << 1)
#define LUIDEC_PACKED_INVERTED 1
#endif
#if (LUIDEC_LAYOUTS) & (1 << 2)
#define LUIDEC_PLANES 2
#endif
#if (LUIDEC_LAYOUTS) & (1 << 3)
#define LUIDEC_GRAY8 3
#endif
#if (LUIDEC_LAYOUTS) & (1 << 4)
#define LUIDEC_LEVEL8 4
#endif
#if (LUIDEC_LAYOUTS) & (1 << 5)
#define LUIDEC_PLANES_INVERTED 5
#endif
#if (LUIDEC_LAYOUTS) & (1 << 6)
#define LUIDEC_PLANE_HIGH 6
#endif
#if (LUIDEC_LAYOUTS) & (1 << 7)
#define LUIDEC_PLANE_LOW 7
#endif
#if (LUIDEC_LAYOUTS) & (1 << 8)
#define LUIDEC_PLANE_HIGH_INVERTED 8
#endif
#if (LUIDEC_LAYOUTS) & (1 << 9)
#define LUIDEC_PLANE_LOW_INVERTED 9
#endif
#if (LUIDEC_LAYOUTS) & (1 << 10)
#define LUIDEC_NIBBLE_HIGH_FIRST 10
#endif
#if (LUIDEC_LAYOUTS) & (1 << 11)
#define LUIDEC_NIBBLE_LOW_FIRST 11
#endif
#if (LUIDEC_LAYOUTS) & (1 << 12)
#define LUIDEC_WORD16_LE 12
#endif
#if (LUIDEC_LAYOUTS) & (1 << 13)
#define LUIDEC_WORD16_BE 13
#endif
#if (LUIDEC_LAYOUTS) & (1 << 14)
#define LUIDEC_RGB565_BE 14
#endif
#if (LUIDEC_LAYOUTS) & (1 << 15)
#define LUIDEC_RGB565_LE 15
#endif

/* Bytes of a row buffer for `layout` (a number, so that it names no
 * constant this build may leave out) and `width` (1..65535), as an unsigned
 * long; width bytes for a number that is no layout. luidec_row_bytes is the
 * same as a function, 0 for an unknown or omitted layout. */
#define LUIDEC_ROW_BYTES(layout, width)                                      \
  ((layout) <= 1 ? ((unsigned long)(width) + 3ul) / 4ul                      \
   : (layout) == 2 || (layout) == 5 || (layout) == 12 || (layout) == 13      \
       ? ((unsigned long)(width) + 7ul) / 8ul * 2ul                          \
   : (layout) >= 6 && (layout) <= 9   ? ((unsigned long)(width) + 7ul) / 8ul \
   : (layout) == 10 || (layout) == 11 ? ((unsigned long)(width) + 1ul) / 2ul \
   : (layout) == 14 || (layout) == 15 ? (unsigned long)(width)*2ul           \
                                      : (unsigned long)(width))

/* The header fields. */
typedef struct luidec_info {
  uint16_t width;     /* pixels, 1..65535 */
  uint16_t height;    /* pixels, 1..65535 */
  uint8_t method;     /* 0 uncompressed, 1 RLE, 2 delta 1, 3 delta 2 */
  uint8_t background; /* B, 0 for methods 0 and 1 */
  uint16_t length;    /* payload bytes */
} luidec_info;

/* The decoder's state, owned by the caller (any storage, no alignment
 * needs beyond uint16_t's). Its fields are private to luidec.c. */
typedef struct luidec {
  uint16_t left;   /* payload bytes still to come (or, failed, the fault's distance from the end) */
  uint16_t length; /* payload length */
  uint16_t width;
  uint16_t rows; /* rows not yet complete; 0 once the picture is full */
  uint16_t col;  /* pixels still to write in the row in progress */
  uint8_t value; /* byte being expanded, next pixel first; the error once failed */
  uint8_t run;   /* copies of value, or literal bytes, still to come; header bytes read */
  uint8_t bg;    /* B */
  uint8_t step;  /* what the decoder is doing */
  uint8_t mode;  /* method, plus 4 x pixels of value still to write */
  uint8_t tok;   /* bytes of the token being expanded; a fault found in the header */
} luidec;

/* Called with each row by luidec_decode; y counts from 0 at the top. */
typedef void (*luidec_row_fn)(void *ctx, uint16_t y, const uint8_t *row);

/* Makes `d` ready for a new file. */
void luidec_init(luidec *d);

/* Reads bytes from `in` (len of them, any number, 0 included) until a row is
 * complete, the input is used up, or the file is refused, and sets *used to
 * the bytes it read; the caller passes the rest (in + *used) to the next call.
 *
 * `row` (row_size bytes, luidec_row_bytes(layout, width) at least) receives
 * the row in progress. Give the same layout and row buffer to every call of a
 * row, and keep the buffer as it is between them; a new row may go to another
 * buffer (the next line of a frame buffer, say). Until the header has been
 * reported, row may be NULL and row_size 0.
 *
 * Returns LUIDEC_HEADER once after the 20th byte, then LUIDEC_ROW for each
 * row top to bottom: the last row only once the payload has been read to its
 * end without fault. Then LUIDEC_DONE (with *used 0), or LUIDEC_ERROR with
 * length_mismatch at 18 if any byte follows. LUIDEC_ERROR is final: every
 * later call returns it again and reads nothing.
 *
 * On LUIDEC_ERROR, rows already delivered stay as delivered; a row in
 * progress, whose bytes are in the row buffer given to this call, is set to
 * level 0 all along (as the layout writes level 0), except for errors found
 * in the header, LUIDEC_ROW_BUFFER or LUIDEC_BAD_LAYOUT, where the buffer is
 * not touched. */
luidec_status luidec_feed(luidec *d, const uint8_t *in, size_t len, size_t *used, uint8_t layout,
                          uint8_t *row, size_t row_size);

/* Says the input has ended. Returns LUIDEC_DONE after a complete file,
 * LUIDEC_ERROR otherwise: too_short at the bytes read if the header is
 * incomplete, length_mismatch at 18 if the payload is (the row in progress is
 * set to level 0 as by luidec_feed), or the error already found. */
luidec_status luidec_finish(luidec *d, uint8_t layout, uint8_t *row, size_t row_size);

/* The header fields, valid from LUIDEC_HEADER until the first LUIDEC_ROW
 * (the height is counted down as rows go out). */
void luidec_get_info(const luidec *d, luidec_info *info);

/* After LUIDEC_ERROR: the error, and the byte offset in the file where the
 * fault lies (up to 20 + 65535). LUIDEC_OK and 0 otherwise. */
luidec_error luidec_error_code(const luidec *d);
uint32_t luidec_error_offset(const luidec *d);

/* A short English text for an error, e.g. "RLE count is not 1 to 126"
 * ("unknown error" for a value outside the enum). */
const char *luidec_error_text(luidec_error error);

/* Row buffer bytes for a layout and width; 0 for an unknown or omitted
 * layout (SIZE_MAX for a row longer than a size_t counts: an RGB565 row of
 * more than 32767 pixels where size_t has 16 bits). */
size_t luidec_row_bytes(uint8_t layout, uint16_t width);

/* Checks the header of a whole file of `size` bytes, length included, and
 * fills *info (when not NULL) if it is good. The same verdict as
 * luidec_decode's for every file whose header it refuses; LUIDEC_OK means
 * only the payload is left to check. *offset (when not NULL) gets the fault's offset,
 * 0 when there is none. */
luidec_error luidec_read_header(const uint8_t *file, size_t size, luidec_info *info,
                                uint32_t *offset);

/* Checks and expands a whole file of `size` bytes, calling on_row (when not
 * NULL) with each row in `layout` as it completes. Returns the file's
 * verdict, with *offset (when not NULL) the fault's offset, given a row
 * buffer big enough for the picture's width (a good header with too small
 * a buffer gives LUIDEC_ROW_BUFFER, with an unknown or omitted layout
 * LUIDEC_BAD_LAYOUT). Rows may have been delivered before a payload fault is
 * found; the row buffer is then left as luidec_feed leaves it. */
luidec_error luidec_decode(const uint8_t *file, size_t size, uint8_t layout, uint8_t *row,
                           size_t row_size, luidec_row_fn on_row, void *ctx, uint32_t *offset);

#ifdef __cplusplus
}
#endif

/* ---------------------------------------------------------------------------
 * Pictures compiled into the firmware (luidec_image.c)
 *
 * luimake --c, luimake --frames and luiview --c write a .lui file as a header
 * that places it itself, the bytes and a descriptor, where constants belong:
 * program memory on an AVR, where constant data would otherwise be copied
 * into RAM at start, and ordinary constant data elsewhere. The descriptor is
 * what the firmware passes around:
 *
 *     #include "photo.h"  (luimake --c --name photo photo.jpg)
 *     luidec_image_decode(&photo, LUIDEC_PACKED, row, sizeof row, on_row, ctx, &offset);
 *
 * These calls know where a picture is: on an AVR they read the descriptor
 * and the bytes in program memory, whatever luidec was built with (through
 * a copy of the decoder that reads program memory, compiled in
 * luidec_image.c, unless luidec itself was built with -DLUIDEC_PROGMEM).
 * A descriptor is a struct, not bytes, so handing it to luidec_decode or
 * luidec_feed is a compile-time error, not a wrong picture at run time. The
 * descriptors must lie in the first 64 KB of program memory, where PROGMEM
 * puts them.
 * ------------------------------------------------------------------------- */
#if defined(__AVR__)
#include <avr/pgmspace.h>
#define LUIDEC_FLASH PROGMEM
#else
#define LUIDEC_FLASH
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A .lui file compiled into the firmware, placed with LUIDEC_FLASH (the
 * descriptor and the bytes both). Read only through the luidec_image_*
 * calls, which know where it is. */
typedef struct luidec_image {
  const uint8_t *data; /* the whole file, header first */
  uint32_t size;       /* its bytes */
} luidec_image;

/* A row of a frames table: the frame and how long it shows, in ms (0 for a
 * still). Read the delay with luidec_frame_delay. */
typedef struct luidec_frame {
  luidec_image image;
  uint16_t delay_ms;
} luidec_frame;

/* A band of a picture too big for one file, a row of a band table: y is the
 * band's first row in the whole picture. Read it with luidec_band_y. */
typedef struct luidec_band {
  luidec_image image;
  uint16_t y;
} luidec_band;

/* luidec_read_header and luidec_decode for a picture compiled in: the same
 * checks in the same order (the header, then the length against the size,
 * ...), the same verdicts, the same rows. */
luidec_error luidec_image_header(const luidec_image *image, luidec_info *info, uint32_t *offset);
luidec_error luidec_image_decode(const luidec_image *image, uint8_t layout, uint8_t *row,
                                 size_t row_size, luidec_row_fn on_row, void *ctx,
                                 uint32_t *offset);

/* The fields of a table row, read where the table lies. */
uint16_t luidec_frame_delay(const luidec_frame *frame);
uint16_t luidec_band_y(const luidec_band *band);

#ifdef __cplusplus
}
#endif

#endif /* LUIDEC_H */
