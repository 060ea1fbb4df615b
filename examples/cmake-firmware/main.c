/* A firmware whose two pictures luimake makes into headers at build time
 * (CMakeLists.txt): each is decoded with luidec, a row at a time as a
 * display would be sent it, and its rows checked against what the picture
 * holds (make_pictures.py draws them). Prints a line per picture, and exits
 * 0 when both are right: on the build machine, or on a Cortex-M3 in qemu,
 * where printf and exit reach the host by semihosting. */
#include <stdio.h>

#include "gradient.h"
#include "logo.h"
#include "luidec.h"

/* What the rows showed: counted and checked as they come. */
typedef struct {
  uint16_t width, height;
  uint16_t rows;   /* rows seen, each in its place */
  uint32_t wrong;  /* logo: pixels not at their bar's level */
  uint32_t sum[4]; /* gradient: the levels of each quarter of the width, added up */
} seen;

/* The logo is 32x16 pixels made larger by whole pixels: four bars, level 0
 * (white) to 3 (black), with two transparent rows (white) above and below. */
static void logo_row(void *ctx, uint16_t y, const uint8_t *levels) {
  seen *s = (seen *)ctx;
  const unsigned py = (unsigned)y * 16u / s->height;
  unsigned x;
  if (y != s->rows++) s->wrong += s->width;
  for (x = 0; x < s->width; ++x) {
    const unsigned bar = x * 32u / s->width / 8u;
    if (levels[x] != (py < 2 || py >= 14 ? 0u : bar)) ++s->wrong;
  }
}

/* The gradient goes from white at the left to black at the right: whatever
 * the quantizer, each quarter of the width is darker than the one before. */
static void gradient_row(void *ctx, uint16_t y, const uint8_t *levels) {
  seen *s = (seen *)ctx;
  unsigned x;
  if (y != s->rows++) s->wrong += s->width;
  for (x = 0; x < s->width; ++x) s->sum[x * 4u / s->width] += levels[x];
}

/* One byte a pixel, its level 0..3: the widest picture's row. */
#define WIDEST (LOGO_LUI_WIDTH > GRADIENT_LUI_WIDTH ? LOGO_LUI_WIDTH : GRADIENT_LUI_WIDTH)
static uint8_t row[LUIDEC_ROW_BYTES(LUIDEC_LEVEL8, WIDEST)];

static int decoded(const char *name, const luidec_image *picture, luidec_row_fn on_row, seen *s) {
  uint32_t offset = 0;
  const luidec_error e =
      luidec_image_decode(picture, LUIDEC_LEVEL8, row, sizeof row, on_row, s, &offset);
  if (e != LUIDEC_OK) {
    printf("%s: %s at byte %lu", name, luidec_error_text(e), (unsigned long)offset);
    return 0;
  }
  printf("%s: %ux%u, %u rows", name, s->width, s->height, s->rows);
  return s->rows == s->height;
}

int main(void) {
  seen logo = {LOGO_LUI_WIDTH, LOGO_LUI_HEIGHT, 0, 0, {0, 0, 0, 0}};
  seen gradient = {GRADIENT_LUI_WIDTH, GRADIENT_LUI_HEIGHT, 0, 0, {0, 0, 0, 0}};
  int logo_ok = decoded("logo", &logo_lui, logo_row, &logo);
  int gradient_ok;
  unsigned q;
  logo_ok = logo_ok && logo.wrong == 0;
  printf(", %lu pixels off their bar's gray: %s\n", (unsigned long)logo.wrong,
         logo_ok ? "ok" : "FAILED");

  gradient_ok = decoded("gradient", &gradient_lui, gradient_row, &gradient) &&
                gradient.wrong == 0;
  printf(", mean level of each quarter left to right:");
  for (q = 0; q < 4; ++q) {
    /* In hundredths of a level: the quarter's sum over its pixels. */
    const unsigned long pixels = (unsigned long)gradient.width / 4u * gradient.height;
    const unsigned long mean = gradient.sum[q] * 100ul / pixels;
    printf(" %lu.%02lu", mean / 100u, mean % 100u);
    if (q > 0 && gradient.sum[q] <= gradient.sum[q - 1]) gradient_ok = 0;
  }
  printf(": %s\n", gradient_ok ? "ok" : "FAILED");
  return logo_ok && gradient_ok ? 0 : 1;
}
