// An 800x480 panel holds more pixels than one .lui file, so photo.h, the
// header luimake writes for it
// (luimake --size 800x480 --c --name photo -o photo.lui picture.jpg), holds
// the picture as bands: strips of the full width, each a .lui file of its
// own, and a table of them with each band's first row, all in flash, placed
// there by the header itself. Each band is decoded where it lies, through
// one row of RAM for the whole picture. luidec numbers a band's rows from
// the band's own top, so row y of a band goes to the panel's line y + the
// band's first row.
#include "flash_bands.h"

#include "photo.h"

static uint8_t row[LUIDEC_ROW_BYTES(LUIDEC_PACKED, PHOTO_WIDTH)];

// The band being drawn: where its rows go.
typedef struct drawing {
  flash_bands_result *result;
  uint16_t top;  // the band's first row in the picture, the panel's line for its row 0
} drawing;

// What a display driver would do with a line: send it to the panel's line
// `line`. Here the "panel" keeps a checksum of its lines, and takes only the
// next line down, so that a line out of its place is never counted.
static void draw_line(flash_bands_result *r, uint16_t line, const uint8_t *pixels) {
  uint16_t i;
  if (line != r->lines) return;
  for (i = 0; i < sizeof row; ++i) r->checksum = (r->checksum ^ pixels[i]) * 16777619ul;
  ++r->lines;
}

static void draw_row(void *ctx, uint16_t y, const uint8_t *pixels) {
  const drawing *d = (const drawing *)ctx;
  draw_line(d->result, (uint16_t)(d->top + y), pixels);
}

int flash_bands_show(flash_bands_result *r) {
  drawing d;
  r->error = LUIDEC_OK;
  r->offset = 0;
  r->width = PHOTO_WIDTH;
  r->height = PHOTO_HEIGHT;
  r->lines = 0;
  r->checksum = 2166136261ul;
  d.result = r;
  for (r->bands = 0; r->bands < PHOTO_BANDS; ++r->bands) {
    d.top = luidec_band_y(&photo[r->bands]);
    r->error = luidec_image_decode(&photo[r->bands].image, LUIDEC_PACKED, row, sizeof row, draw_row,
                                   &d, &r->offset);
    if (r->error != LUIDEC_OK) return 0;
  }
  return r->lines == PHOTO_HEIGHT;
}
