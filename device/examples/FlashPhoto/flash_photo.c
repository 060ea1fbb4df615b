// The photo stays in flash: photo.h, the header luimake writes
// (luimake --size 296x128 --c --name photo -o photo.lui picture.jpg), puts
// it there itself, and luidec_image_decode reads it where it lies, with no
// build flag. Only one row of pixels is ever in RAM (a quarter of a byte a
// pixel); each row goes to the display as soon as it is complete.
#include "flash_photo.h"

#include "photo.h"

static uint8_t row[LUIDEC_ROW_BYTES(LUIDEC_PACKED, PHOTO_WIDTH)];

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
  r->width = PHOTO_WIDTH;
  r->height = PHOTO_HEIGHT;
  r->rows = 0;
  r->checksum = 2166136261ul;
  r->error = luidec_image_decode(&photo, LUIDEC_PACKED, row, sizeof row, draw_row, r, &r->offset);
  return r->error == LUIDEC_OK && r->rows == PHOTO_HEIGHT;
}
