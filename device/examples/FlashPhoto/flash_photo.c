// The photo stays in flash: on AVR it is read there in place, with luidec
// built with -DLUIDEC_PROGMEM. Only one row of pixels is ever in RAM (80
// bytes for 320 pixels); each row goes to the display as soon as it is
// complete.
#include "flash_photo.h"

#ifdef __AVR__
#include <avr/pgmspace.h>
#define PICTURE_FLASH PROGMEM
#else
#define PICTURE_FLASH
#endif

#include "photo_lui.h"

static uint8_t row[LUIDEC_ROW_BYTES(LUIDEC_PACKED, PHOTO_LUI_WIDTH)];

// What a display driver would do with row y: send it to line y. Here the
// "display" keeps a checksum of what it was sent.
static void draw_row(void *ctx, uint16_t y, const uint8_t *pixels) {
  flash_photo_result *r = (flash_photo_result *)ctx;
  uint16_t i;
  (void)y;
  for (i = 0; i < sizeof row; ++i) r->checksum = (r->checksum ^ pixels[i]) * 16777619ul;
  ++r->rows;
}

int flash_photo_show(flash_photo_result *r) {
  r->rows = 0;
  r->checksum = 2166136261ul;
  r->expected = PHOTO_LUI_ROWS_FNV1A;
  r->error = luidec_decode(photo_lui, sizeof photo_lui, LUIDEC_PACKED, row, sizeof row, draw_row, r,
                           &r->offset);
  return r->error == LUIDEC_OK && r->rows == PHOTO_LUI_HEIGHT && r->checksum == r->expected;
}
