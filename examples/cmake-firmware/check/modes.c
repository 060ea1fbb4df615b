/* The headers of check/CMakeLists.txt's other forms, decoded with luidec:
 * anim.h (FRAMES: the logo and the gradient as frames, 32x16) and splash.h
 * (NAME, in OUTPUT_DIR art, the logo with --invert). Exits 0 when every
 * frame and picture holds what it should; prints what it found. */
#include <stdio.h>

#include "anim.h"
#include "luidec.h"
#include "splash.h"
#ifdef PANEL_CASE_WIDTH
#include "panel.h"
#endif

typedef struct {
  unsigned width, height, rows, invert;
  unsigned long wrong;  /* logo: pixels off their bar's level */
  unsigned long sum[4]; /* gradient: each quarter's levels */
} seen;

/* The logo at its own size, 32x16: bars of levels 0 to 3 between two white
 * rows above and two below (see ../make_pictures.py). */
static void logo_row(void *ctx, uint16_t y, const uint8_t *levels) {
  seen *s = (seen *)ctx;
  unsigned x;
  if (y != s->rows++) s->wrong += s->width;
  for (x = 0; x < s->width; ++x) {
    const unsigned level = y < 2 || y >= 14 ? 0u : x / 8u;
    if (levels[x] != (s->invert ? 3u - level : level)) ++s->wrong;
  }
}

static void gradient_row(void *ctx, uint16_t y, const uint8_t *levels) {
  seen *s = (seen *)ctx;
  unsigned x;
  if (y != s->rows++) s->wrong += s->width;
  for (x = 0; x < s->width; ++x) s->sum[x * 4u / s->width] += levels[x];
}

static uint8_t row[32];

static int check(const char *what, const luidec_image *picture, luidec_row_fn on_row,
                 unsigned invert) {
  seen s = {0, 0, 0, 0, 0, {0, 0, 0, 0}};
  luidec_info info = {0, 0, 0, 0, 0};
  uint32_t offset = 0;
  luidec_error e = luidec_image_header(picture, &info, &offset);
  const unsigned width = info.width;
  const unsigned height = info.height;
  int ok;
  s.width = width;
  s.height = height;
  s.invert = invert;
  if (e == LUIDEC_OK) {
    e = luidec_image_decode(picture, LUIDEC_LEVEL8, row, sizeof row, on_row, &s, &offset);
  }
  ok = e == LUIDEC_OK && width == 32 && height == 16 && s.rows == height && s.wrong == 0;
  if (on_row == gradient_row) {
    ok = ok && s.sum[0] < s.sum[1] && s.sum[1] < s.sum[2] && s.sum[2] < s.sum[3];
  }
  printf("%s: %s, %ux%u, %u rows, %lu pixels wrong: %s\n", what, luidec_error_text(e), width,
         height, s.rows, s.wrong, ok ? "ok" : "FAILED");
  return ok;
}

int main(void) {
  int ok = ANIM_COUNT == 2 && ANIM_WIDTH == 32 && ANIM_HEIGHT == 16;
  printf("anim: %d frames of %dx%d\n", ANIM_COUNT, ANIM_WIDTH, ANIM_HEIGHT);
  ok &= check("anim[0], the logo", &anim[0].image, logo_row, 0);
  ok &= check("anim[1], the gradient", &anim[1].image, gradient_row, 0);
  ok &= SPLASH_WIDTH == 32 && SPLASH_HEIGHT == 16;
  ok &= check("splash, the logo inverted", &splash, logo_row, 1);
#ifdef PANEL_CASE_WIDTH
  {
    /* The logo laid on a panel of luimake's table, named by PANEL: the file
     * is the panel's size. */
    luidec_info info = {0, 0, 0, 0, 0};
    const luidec_error e = luidec_image_header(&panel, &info, NULL);
    const int right =
        e == LUIDEC_OK && info.width == PANEL_CASE_WIDTH && info.height == PANEL_CASE_HEIGHT;
    printf("panel: %s, %ux%u: %s\n", luidec_error_text(e), info.width, info.height,
           right ? "ok" : "FAILED");
    ok &= right;
  }
#endif
  return ok ? 0 : 1;
}
