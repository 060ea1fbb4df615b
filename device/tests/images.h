// The test pictures, shared by the vector generator (which encodes them on
// the host) and the test program (which expands them again to check every
// decoded row). A picture is a list of segments of its packed bytes.
#ifndef LUIDEC_TEST_IMAGES_H
#define LUIDEC_TEST_IMAGES_H

#include <stdint.h>

#include "port.h"

enum {
  SEG_RUN,     // `length` copies of `value`
  SEG_ALT,     // value, value ^ 0xFF, value, ... : a string with no two bytes alike in a row
  SEG_SEQ,     // byte i is value + 7 * i: 256 different bytes in a row
  SEG_NOISE,   // random bytes (the generator seeded with `value`)
  SEG_BLOCKS,  // random runs of 1 to 32 bytes of 0x00, 0x55, 0xAA or 0xFF
  SEG_END      // closes a picture; its own `length` is unused
};

// A segment of length 0 (other than SEG_END) runs to the end of the picture.
typedef struct seg {
  uint8_t kind;
  uint8_t value;
  uint16_t length;
} seg;

typedef struct image {
  uint16_t width;
  uint16_t height;
  uint8_t first;  // index of its first segment in kSegs
} image;

static const seg kSegs[] T_FLASH = {
    // 0: one byte
    {SEG_RUN, 0x1B, 0},
    {SEG_END, 0, 0},
    // 2: 3 x 4, three bytes, rows start inside bytes
    {SEG_NOISE, 7, 0},
    {SEG_END, 0, 0},
    // 4: 5 x 4, two bytes tied for the most frequent
    {SEG_RUN, 0xFF, 1},
    {SEG_RUN, 0x00, 1},
    {SEG_RUN, 0xFF, 1},
    {SEG_RUN, 0x00, 1},
    {SEG_RUN, 0x11, 1},
    {SEG_END, 0, 0},
    // 10: runs at every limit, each followed by a background run one longer
    {SEG_RUN, 0x3C, 1},
    {SEG_RUN, 0x00, 2},
    {SEG_RUN, 0xC3, 125},
    {SEG_RUN, 0x00, 126},
    {SEG_RUN, 0x3C, 126},
    {SEG_RUN, 0x00, 127},
    {SEG_RUN, 0xC3, 127},
    {SEG_RUN, 0x00, 128},
    {SEG_RUN, 0x3C, 128},
    {SEG_RUN, 0x00, 129},
    {SEG_RUN, 0xC3, 252},
    {SEG_RUN, 0x00, 253},
    {SEG_RUN, 0x3C, 253},
    {SEG_RUN, 0x00, 254},
    {SEG_RUN, 0xC3, 254},
    {SEG_RUN, 0x00, 255},
    {SEG_RUN, 0x3C, 255},
    {SEG_RUN, 0x00, 0},
    {SEG_END, 0, 0},
    // 29: literal strings at every limit between background runs
    {SEG_RUN, 0x00, 3},
    {SEG_ALT, 0xAA, 1},
    {SEG_RUN, 0x00, 2},
    {SEG_ALT, 0x55, 125},
    {SEG_RUN, 0x00, 2},
    {SEG_ALT, 0xAA, 126},
    {SEG_RUN, 0x00, 2},
    {SEG_ALT, 0x55, 127},
    {SEG_RUN, 0x00, 2},
    {SEG_ALT, 0xAA, 128},
    {SEG_RUN, 0x00, 2},
    {SEG_ALT, 0x55, 252},
    {SEG_RUN, 0x00, 2},
    {SEG_ALT, 0xAA, 253},
    {SEG_RUN, 0x00, 2},
    {SEG_ALT, 0x55, 254},
    {SEG_RUN, 0x00, 2},
    {SEG_ALT, 0xAA, 255},
    {SEG_RUN, 0x00, 0},
    {SEG_END, 0, 0},
    // 49: all different
    {SEG_SEQ, 0, 0},
    {SEG_END, 0, 0},
    // 51: noise
    {SEG_NOISE, 42, 0},
    {SEG_END, 0, 0},
    // 53: blocks of four values
    {SEG_BLOCKS, 9, 0},
    {SEG_END, 0, 0},
    // 55: a 250 x 122 panel: white, then drawing, then white
    {SEG_RUN, 0x00, 1500},
    {SEG_BLOCKS, 3, 1200},
    {SEG_ALT, 0x1B, 131},
    {SEG_NOISE, 5, 200},
    {SEG_RUN, 0xFF, 400},
    {SEG_RUN, 0x00, 0},
    {SEG_END, 0, 0},
    // 62: rows of 1 pixel
    {SEG_ALT, 0x6C, 0},
    {SEG_END, 0, 0},
    // 64: the picture the tests cut short and change byte by byte
    {SEG_RUN, 0x00, 130},
    {SEG_ALT, 0xAA, 20},
    {SEG_RUN, 0x3C, 5},
    {SEG_RUN, 0x00, 1},
    {SEG_RUN, 0xAA, 0},
    {SEG_END, 0, 0},
};

static const image kImages[] T_FLASH = {
    {4, 1, 0},    {3, 4, 2},    {5, 4, 4},    {339, 36, 10},  {129, 48, 29},
    {32, 32, 49}, {40, 30, 51}, {64, 40, 53}, {250, 122, 55}, {1, 12, 62},
    {2, 2, 51},   {7, 12, 53},  {157, 4, 64},
};

// The picture the tests cut short and change byte by byte.
enum { kFaultImage = 12 };

enum { kImageCount = sizeof kImages / sizeof kImages[0] };

// Reads a picture's packed bytes in order.
typedef struct image_reader {
  uint8_t seg;         // current segment
  uint16_t done;       // bytes of it already read
  uint16_t rest;       // bytes of the picture still to read
  uint16_t random;     // generator state
  uint8_t last;        // last byte of a block run
  uint8_t block_left;  // bytes left in a block run
} image_reader;

static uint16_t image_bytes(uint8_t which) {
  return (uint16_t)((uint32_t)T_WORD(&kImages[which].width) * T_WORD(&kImages[which].height) / 4);
}

static void image_start(image_reader *r, uint8_t which) {
  r->seg = T_BYTE(&kImages[which].first);
  r->done = 0;
  r->rest = image_bytes(which);
  r->random = T_BYTE(&kSegs[r->seg].value);
  r->block_left = 0;
  r->last = 0;
}

static uint8_t image_random(image_reader *r) {
  r->random = (uint16_t)(r->random * 25173u + 13849u);
  return (uint8_t)(r->random >> 8);
}

// The next byte; past the end, or past a picture's segments, 0.
static uint8_t image_next(image_reader *r) {
  uint8_t kind = T_BYTE(&kSegs[r->seg].kind);
  uint16_t length = T_WORD(&kSegs[r->seg].length);
  uint8_t value;
  uint8_t b = 0;
  if (r->rest == 0) return 0;
  if (kind != SEG_END && length != 0 && r->done == length) {
    ++r->seg;
    r->done = 0;
    kind = T_BYTE(&kSegs[r->seg].kind);
    r->random = T_BYTE(&kSegs[r->seg].value);
    r->block_left = 0;
  }
  value = T_BYTE(&kSegs[r->seg].value);
  switch (kind) {
    case SEG_RUN:
      b = value;
      break;
    case SEG_ALT:
      b = (uint8_t)((r->done & 1) ? value ^ 0xFF : value);
      break;
    case SEG_SEQ:
      b = (uint8_t)(value + 7 * r->done);
      break;
    case SEG_NOISE:
      b = image_random(r);
      break;
    case SEG_BLOCKS:
      if (r->block_left == 0) {
        r->block_left = (uint8_t)(1 + (image_random(r) & 31));
        r->last = (uint8_t)(0x55 * (image_random(r) & 3));
      }
      --r->block_left;
      b = r->last;
      break;
    default:
      break;
  }
  ++r->done;
  --r->rest;
  return b;
}

#endif
