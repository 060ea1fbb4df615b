// Writes the test vectors as a C header: every test picture encoded with
// each method by the plain encoders below, and the bad files of the error
// table with the verdict each way of reading must give.
//
//   gen_vectors OUT.h [BUDGET]
//
// Each round-trip file is given a part, so that a machine with little flash
// (an atmega328p has 32 KB) can run the tests as several programs: a part's
// files add up to at most BUDGET bytes (default 18000). Part 1 also holds the
// error table and the files that are cut and changed byte by byte.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "images.h"

enum { kMaxFile = 20 + 65535 };

typedef struct bytes {
  uint8_t data[kMaxFile];
  size_t size;
} bytes;

static void put(bytes *b, uint8_t v) {
  if (b->size == kMaxFile) {
    fprintf(stderr, "gen_vectors: file too long\n");
    exit(1);
  }
  b->data[b->size++] = v;
}

// The most frequent byte, the lowest on a tie.
static uint8_t popular(const uint8_t *p, size_t n) {
  size_t count[256] = {0};
  size_t i;
  unsigned best = 0;
  for (i = 0; i < n; ++i) ++count[p[i]];
  for (i = 1; i < 256; ++i) {
    if (count[i] > count[best]) best = (unsigned)i;
  }
  return (uint8_t)best;
}

static size_t run_length(const uint8_t *p, size_t n, size_t at) {
  size_t k = 1;
  while (at + k < n && p[at + k] == p[at]) ++k;
  return k;
}

static void encode_rle(const uint8_t *p, size_t n, bytes *out) {
  size_t at = 0;
  while (at < n) {
    size_t k = run_length(p, n, at);
    at += k;
    while (k > 0) {
      const size_t piece = k > 126 ? 126 : k;
      put(out, (uint8_t)piece);
      put(out, p[at - k]);
      k -= piece;
    }
  }
}

static void encode_delta1(const uint8_t *p, size_t n, uint8_t bg, bytes *out) {
  size_t at = 0;
  while (at < n) {
    size_t k = run_length(p, n, at);
    const uint8_t v = p[at];
    at += k;
    while (k > 0) {
      const size_t piece = k > 127 ? 127 : k;
      if (v == bg) {
        put(out, (uint8_t)(256 - piece));
      } else {
        put(out, (uint8_t)piece);
        put(out, v);
      }
      k -= piece;
    }
  }
}

static void encode_delta2(const uint8_t *p, size_t n, uint8_t bg, bytes *out) {
  size_t at = 0;
  while (at < n) {
    const int is_bg = p[at] == bg;
    size_t k = 1;
    while (at + k < n && (p[at + k] == bg) == is_bg) ++k;
    while (k > 0) {
      const size_t piece = k > (is_bg ? 127u : 126u) ? (is_bg ? 127u : 126u) : k;
      if (is_bg) {
        put(out, (uint8_t)(256 - piece));
      } else {
        size_t i;
        put(out, (uint8_t)piece);
        for (i = 0; i < piece; ++i) put(out, p[at + i]);
      }
      at += piece;
      k -= piece;
    }
  }
}

static void header(bytes *f, unsigned w, unsigned h, unsigned method, unsigned bg, size_t length) {
  const char *m = "luim";
  const char *m2 = "lud1";
  int i;
  f->size = 0;
  for (i = 0; i < 4; ++i) put(f, (uint8_t)m[i]);
  put(f, (uint8_t)(w >> 8));
  put(f, (uint8_t)w);
  put(f, (uint8_t)(h >> 8));
  put(f, (uint8_t)h);
  for (i = 0; i < 4; ++i) put(f, (uint8_t)m2[i]);
  put(f, 0);
  put(f, (uint8_t)method);
  put(f, (uint8_t)bg);
  put(f, 0);
  put(f, 0);
  put(f, 0);
  put(f, (uint8_t)(length >> 8));
  put(f, (uint8_t)length);
}

static bytes payload;

// A whole file holding `packed` with `method`.
static void lui_file(bytes *f, unsigned w, unsigned h, unsigned method, const uint8_t *packed,
                     size_t n) {
  const uint8_t bg = method >= 2 ? popular(packed, n) : 0;
  size_t i;
  payload.size = 0;
  switch (method) {
    case 0:
      for (i = 0; i < n; ++i) put(&payload, packed[i]);
      break;
    case 1:
      encode_rle(packed, n, &payload);
      break;
    case 2:
      encode_delta1(packed, n, bg, &payload);
      break;
    default:
      encode_delta2(packed, n, bg, &payload);
      break;
  }
  header(f, w, h, method, bg, payload.size);
  for (i = 0; i < payload.size; ++i) put(f, payload.data[i]);
}

// A file made by hand: this header and payload.
static void handmade(bytes *f, unsigned w, unsigned h, unsigned method, unsigned bg,
                     const uint8_t *p, size_t n) {
  size_t i;
  header(f, w, h, method, bg, n);
  for (i = 0; i < n; ++i) put(f, p[i]);
}

static FILE *out;

static void emit_array(const char *name, const bytes *f) {
  size_t i;
  fprintf(out, "static const uint8_t %s[%lu] T_FLASH = {", name,
          (unsigned long)(f->size ? f->size : 1));
  for (i = 0; i < f->size; ++i) fprintf(out, "%s0x%02X,", i % 16 == 0 ? "\n    " : " ", f->data[i]);
  if (f->size == 0) fprintf(out, "0");
  fprintf(out, "};\n");
}

// The bad files: a fault of every kind, then faults found after the
// picture is full or inside a literal that overflows it. `stream` is what a
// stream gives when the length field disagrees with the bytes supplied.
typedef struct bad {
  const char *name;
  unsigned w, h, method, bg;
  uint8_t payload[8];
  size_t n;
  int edit_at;  // >= 0: the good RLE file with this byte changed
  int edit_to;  // -3: no bytes at all, -2: cut to 19 bytes, -1: a byte 0 added
  const char *error;
  unsigned offset;
  const char *stream_error;  // NULL: the same as error
  unsigned stream_offset;
  int edit2_at;  // > 0: a second byte of the good file changed
  int edit2_to;
} bad;

static const bad kBad[] = {
    {"empty", 0, 0, 0, 0, {0}, 0, 0, -3, "TOO_SHORT", 0, NULL, 0},
    {"19_bytes", 0, 0, 0, 0, {0}, 0, 0, -2, "TOO_SHORT", 19, NULL, 0},
    {"magic1", 0, 0, 0, 0, {0}, 0, 2, 'x', "BAD_MAGIC", 0, NULL, 0},
    {"magic2", 0, 0, 0, 0, {0}, 0, 11, '2', "BAD_MAGIC", 8, NULL, 0},
    {"method_4", 0, 0, 0, 0, {0}, 0, 13, 4, "BAD_METHOD", 12, NULL, 0},
    {"byte_12", 0, 0, 0, 0, {0}, 0, 12, 1, "BAD_METHOD", 12, NULL, 0},
    {"reserved_15", 0, 0, 0, 0, {0}, 0, 15, 1, "BAD_RESERVED", 15, NULL, 0},
    {"reserved_16", 0, 0, 0, 0, {0}, 0, 16, 1, "BAD_RESERVED", 16, NULL, 0},
    {"reserved_17", 0, 0, 0, 0, {0}, 0, 17, 1, "BAD_RESERVED", 17, NULL, 0},
    {"background_with_rle", 0, 0, 0, 0, {0}, 0, 14, 1, "BAD_RESERVED", 14, NULL, 0},
    // A stream takes the length field at its word: 1 byte cannot fill 8 x 1.
    {"length_short", 0, 0, 0, 0, {0}, 0, 19, 1, "LENGTH_MISMATCH", 18, "WRONG_EXPANSION", 21},
    {"length_long", 0, 0, 0, 0, {0}, 0, 19, 3, "LENGTH_MISMATCH", 18, NULL, 0},
    {"trailing_byte", 0, 0, 0, 0, {0}, 0, 0, -1, "LENGTH_MISMATCH", 18, NULL, 0},
    {"width_0", 0, 1, 1, 0, {0x02, 0x55}, 2, -1, 0, "ZERO_SIZE", 4, NULL, 0},
    {"height_0", 8, 0, 1, 0, {0x02, 0x55}, 2, -1, 0, "ZERO_SIZE", 6, NULL, 0},
    {"pixels_3x1", 3, 1, 0, 0, {0x55}, 1, -1, 0, "BAD_PIXEL_COUNT", 4, NULL, 0},
    {"rle_count_0", 8, 1, 1, 0, {0x00, 0x55}, 2, -1, 0, "BAD_COUNT", 20, NULL, 0},
    {"rle_count_7f", 8, 1, 1, 0, {0x01, 0x55, 0x7F, 0x55}, 4, -1, 0, "BAD_COUNT", 22, NULL, 0},
    {"rle_odd", 8, 1, 1, 0, {0x01, 0x55, 0x01}, 3, -1, 0, "TRUNCATED_TOKEN", 22, NULL, 0},
    {"rle_too_long", 8, 1, 1, 0, {0x03, 0x55}, 2, -1, 0, "WRONG_EXPANSION", 20, NULL, 0},
    {"rle_too_short", 8, 1, 1, 0, {0x01, 0x55}, 2, -1, 0, "WRONG_EXPANSION", 22, NULL, 0},
    {"d1_token_00", 8, 1, 2, 7, {0xFF, 0x00}, 2, -1, 0, "BAD_TOKEN", 21, NULL, 0},
    {"d1_token_80", 8, 1, 2, 7, {0x80}, 1, -1, 0, "BAD_TOKEN", 20, NULL, 0},
    {"d1_value_is_bg", 8, 1, 2, 7, {0xFF, 0x01, 0x07}, 3, -1, 0, "BACKGROUND_VALUE", 22, NULL, 0},
    {"d1_ends_in_token", 8, 1, 2, 7, {0xFF, 0x01}, 2, -1, 0, "TRUNCATED_TOKEN", 21, NULL, 0},
    {"d1_too_long", 8, 1, 2, 7, {0xFD}, 1, -1, 0, "WRONG_EXPANSION", 20, NULL, 0},
    {"d2_token_00", 8, 1, 3, 7, {0x00}, 1, -1, 0, "BAD_TOKEN", 20, NULL, 0},
    {"d2_token_7f", 8, 1, 3, 7, {0xFF, 0x7F, 1}, 3, -1, 0, "BAD_TOKEN", 21, NULL, 0},
    {"d2_token_80", 8, 1, 3, 7, {0x80}, 1, -1, 0, "BAD_TOKEN", 20, NULL, 0},
    {"d2_literal_has_bg",
     8,
     1,
     3,
     7,
     {0x02, 0x01, 0x07},
     3,
     -1,
     0,
     "BACKGROUND_VALUE",
     22,
     NULL,
     0},
    {"d2_literal_cut",
     12,
     1,
     3,
     7,
     {0xFF, 0x03, 0x01, 0x02},
     4,
     -1,
     0,
     "TRUNCATED_TOKEN",
     21,
     NULL,
     0},
    {"d2_too_short", 12, 1, 3, 7, {0xFF, 0x01, 0x01}, 3, -1, 0, "WRONG_EXPANSION", 23, NULL, 0},
    {"huge", 65535, 65532, 3, 7, {0x81, 0x81}, 2, -1, 0, "WRONG_EXPANSION", 22, NULL, 0},
    {"uncompressed_short", 16, 1, 0, 0, {1, 2, 3}, 3, -1, 0, "WRONG_EXPANSION", 23, NULL, 0},
    {"uncompressed_long", 4, 1, 0, 0, {1, 2}, 2, -1, 0, "WRONG_EXPANSION", 18, NULL, 0},
    // What follows a full picture, and literals that overflow it (B is
    // looked for in the whole literal before it is found too long).
    {"rle_after_full",
     8,
     1,
     1,
     0,
     {0x02, 0x55, 0x01, 0x55},
     4,
     -1,
     0,
     "WRONG_EXPANSION",
     22,
     NULL,
     0},
    {"rle_bad_after_full", 8, 1, 1, 0, {0x02, 0x55, 0x00}, 3, -1, 0, "BAD_COUNT", 22, NULL, 0},
    {"rle_cut_after_full",
     8,
     1,
     1,
     0,
     {0x02, 0x55, 0x01},
     3,
     -1,
     0,
     "TRUNCATED_TOKEN",
     22,
     NULL,
     0},
    {"d1_bg_after_full", 8, 1, 2, 7, {0xFE, 0xFF}, 2, -1, 0, "WRONG_EXPANSION", 21, NULL, 0},
    {"d1_value_after_full",
     8,
     1,
     2,
     7,
     {0xFE, 0x01, 0x05},
     3,
     -1,
     0,
     "WRONG_EXPANSION",
     21,
     NULL,
     0},
    {"d1_bg_value_after_full",
     8,
     1,
     2,
     7,
     {0xFE, 0x01, 0x07},
     3,
     -1,
     0,
     "BACKGROUND_VALUE",
     22,
     NULL,
     0},
    {"d1_run_overflows", 8, 1, 2, 7, {0xFF, 0x02, 0x05}, 3, -1, 0, "WRONG_EXPANSION", 21, NULL, 0},
    {"d2_literal_overflows",
     8,
     1,
     3,
     7,
     {0x03, 0x01, 0x02, 0x03},
     4,
     -1,
     0,
     "WRONG_EXPANSION",
     20,
     NULL,
     0},
    {"d2_overflow_then_bg",
     8,
     1,
     3,
     7,
     {0x03, 0x01, 0x02, 0x07},
     4,
     -1,
     0,
     "BACKGROUND_VALUE",
     23,
     NULL,
     0},
    {"d2_literal_after_full",
     8,
     1,
     3,
     7,
     {0xFE, 0x01, 0x05},
     3,
     -1,
     0,
     "WRONG_EXPANSION",
     21,
     NULL,
     0},
    {"d2_cut_after_full", 8, 1, 3, 7, {0xFE, 0x02, 0x05}, 3, -1, 0, "TRUNCATED_TOKEN", 21, NULL, 0},
    {"d2_bg_after_full", 8, 1, 3, 7, {0xFE, 0xFF}, 2, -1, 0, "WRONG_EXPANSION", 21, NULL, 0},
    {"odd_width_short", 5, 4, 1, 0, {0x04, 0x55}, 2, -1, 0, "WRONG_EXPANSION", 22, NULL, 0},
    {"odd_width_over", 5, 4, 2, 0, {0x06, 0x55}, 2, -1, 0, "WRONG_EXPANSION", 20, NULL, 0},
    {"raw_4x1", 4, 1, 0, 0, {0xAD}, 1, -1, 0, "OK", 0, NULL, 0},
    // Two faults in the header: the first in the order of the checks is named.
    {"magic_and_reserved", 0, 0, 0, 0, {0}, 0, 15, 1, "BAD_MAGIC", 0, NULL, 0, 2, 'x'},
    {"magic2_and_method", 0, 0, 0, 0, {0}, 0, 13, 9, "BAD_MAGIC", 8, NULL, 0, 9, 'x'},
    {"method_and_background", 0, 0, 0, 0, {0}, 0, 14, 1, "BAD_METHOD", 12, NULL, 0, 12, 1},
    {"reserved_17_and_15", 0, 0, 0, 0, {0}, 0, 17, 1, "BAD_RESERVED", 15, NULL, 0, 15, 1},
    {"reserved_and_length", 0, 0, 0, 0, {0}, 0, 16, 1, "BAD_RESERVED", 16, NULL, 0, 19, 9},
    {"length_and_width", 0, 0, 0, 0, {0}, 0, 5, 0, "LENGTH_MISMATCH", 18, "ZERO_SIZE", 4, 19, 1},
};

// The file the table edits: 8 x 1, RLE 02 55.
static void good_rle(bytes *f) {
  static const uint8_t p[] = {0x02, 0x55};
  handmade(f, 8, 1, 1, 0, p, 2);
}

static bytes file;
static uint8_t packed[65535];

int main(int argc, char **argv) {
  const unsigned long budget = argc > 2 ? strtoul(argv[2], NULL, 10) : 18000;
  unsigned long used = 0;
  unsigned part = 1;
  unsigned cases = 0;
  unsigned i;
  char name[64];
  static const char *const kMethodNames[] = {"raw", "rle", "d1", "d2"};
  if (argc < 2) {
    fprintf(stderr, "usage: gen_vectors OUT.h [BUDGET]\n");
    return 2;
  }
  out = fopen(argv[1], "w");
  if (out == NULL) {
    perror(argv[1]);
    return 1;
  }
  fprintf(out, "// Made by gen_vectors.c from images.h; not edited by hand.\n");
  fprintf(out, "#ifndef T_PART\n#define T_PART 0\n#endif\n\n");

  // Round trips: each picture with each method. Small pictures go to part
  // 1 with the error table; the others fill parts 2, 3, ... up to the budget.
  {
    unsigned parts[kImageCount];
    unsigned w;
    for (w = 0; w < kImageCount; ++w) {
      image_reader r;
      const size_t n = image_bytes((uint8_t)w);
      unsigned long total = 0;
      size_t k;
      unsigned m;
      image_start(&r, (uint8_t)w);
      for (k = 0; k < n; ++k) packed[k] = image_next(&r);
      for (m = 0; m < 4; ++m) {
        lui_file(&file, kImages[w].width, kImages[w].height, m, packed, n);
        total += file.size;
      }
      if (total <= 1000) {
        parts[w] = 1;
        continue;
      }
      if (part == 1 || used + total > budget) {
        ++part;
        used = 0;
      }
      used += total;
      parts[w] = part;
    }
    for (w = 0; w < kImageCount; ++w) {
      image_reader r;
      const size_t n = image_bytes((uint8_t)w);
      size_t k;
      unsigned m;
      image_start(&r, (uint8_t)w);
      for (k = 0; k < n; ++k) packed[k] = image_next(&r);
      fprintf(out, "#if T_PART == 0 || T_PART == %u\n", parts[w]);
      for (m = 0; m < 4; ++m) {
        lui_file(&file, kImages[w].width, kImages[w].height, m, packed, n);
        sprintf(name, "rt_%u_%s", w, kMethodNames[m]);
        emit_array(name, &file);
      }
      fprintf(out, "#endif\n");
    }
    fprintf(out, "\nstatic const rt_case kRtCases[] T_FLASH = {\n");
    for (w = 0; w < kImageCount; ++w) {
      unsigned m;
      fprintf(out, "#if T_PART == 0 || T_PART == %u\n", parts[w]);
      for (m = 0; m < 4; ++m) {
        fprintf(out, "    {rt_%u_%s, sizeof rt_%u_%s, %u, %u},\n", w, kMethodNames[m], w,
                kMethodNames[m], w, m);
      }
      fprintf(out, "#endif\n");
    }
    fprintf(out, "};\n\n#define RT_PARTS %u\n", part);
    // The same files as pictures compiled in, for the luidec_image_* calls.
    fprintf(out, "\nstatic const luidec_image kRtImages[] LUIDEC_FLASH = {\n");
    for (w = 0; w < kImageCount; ++w) {
      unsigned m;
      fprintf(out, "#if T_PART == 0 || T_PART == %u\n", parts[w]);
      for (m = 0; m < 4; ++m) {
        fprintf(out, "    {rt_%u_%s, sizeof rt_%u_%s},\n", w, kMethodNames[m], w, kMethodNames[m]);
      }
      fprintf(out, "#endif\n");
    }
    fprintf(out, "};\n");
  }

  fprintf(out, "\n#if T_PART == 0 || T_PART == 1\n");
  for (i = 0; i < sizeof kBad / sizeof kBad[0]; ++i) {
    const bad *b = &kBad[i];
    if (b->edit_to == -3) {
      file.size = 0;
    } else if (b->edit_at >= 0 || b->edit_to == -1 || b->edit_to == -2) {
      good_rle(&file);
      if (b->edit_to == -1)
        put(&file, 0);
      else if (b->edit_to == -2)
        file.size = 19;
      else
        file.data[b->edit_at] = (uint8_t)b->edit_to;
      if (b->edit2_at > 0) file.data[b->edit2_at] = (uint8_t)b->edit2_to;
    } else {
      handmade(&file, b->w, b->h, b->method, b->bg, b->payload, b->n);
    }
    sprintf(name, "bad_%u", i);
    emit_array(name, &file);
    fprintf(out, "static const char bad_%u_name[] T_FLASH = \"%s\";\n", i, b->name);
    ++cases;
  }
  fprintf(out, "\nstatic const bad_case kBadCases[] T_FLASH = {\n");
  for (i = 0; i < sizeof kBad / sizeof kBad[0]; ++i) {
    const bad *b = &kBad[i];
    fprintf(out, "    {bad_%u_name, bad_%u, sizeof bad_%u - %d, LUIDEC_%s, %uu, LUIDEC_%s, %uu},\n",
            i, i, i, b->edit_to == -3 ? 1 : 0, b->error, b->offset,
            b->stream_error ? b->stream_error : b->error,
            b->stream_error ? b->stream_offset : b->offset);
  }
  fprintf(out, "};\n\nstatic const luidec_image kBadImages[] LUIDEC_FLASH = {\n");
  for (i = 0; i < sizeof kBad / sizeof kBad[0]; ++i) {
    fprintf(out, "    {bad_%u, sizeof bad_%u - %d},\n", i, i, kBad[i].edit_to == -3 ? 1 : 0);
  }
  fprintf(out, "};\n#endif\n");
  fclose(out);
  fprintf(stderr, "gen_vectors: %u round-trip parts, %u bad files\n", part, cases);
  return 0;
}
