// RAM used: one 512-byte sector, one row of both planes (2 x 37 bytes for
// 296 pixels) and luidec's state. The "card" is the photo of photo.h (the
// header luimake writes, as it writes it), copied a sector at a time as a
// card driver would deliver it; the rows come from luidec_feed, which reads
// RAM.
#include "sector_stream.h"

#include <string.h>

#include "photo.h"

#ifdef __AVR__
#define copy_from_card memcpy_P
#else
#define copy_from_card memcpy
#endif

enum { kSector = 512 };

static uint8_t sector[kSector];
static uint8_t row[LUIDEC_ROW_BYTES(LUIDEC_PLANES, PHOTO_WIDTH)];

// Sector n of the card; returns its bytes (the last one may be short).
static uint16_t read_sector(uint16_t n) {
  const uint32_t at = (uint32_t)n * kSector;
  uint16_t size = kSector;
  if (at >= PHOTO_LEN) return 0;
  if (PHOTO_LEN - at < size) size = (uint16_t)(PHOTO_LEN - at);
  copy_from_card(sector, photo_data + at, size);
  return size;
}

// An e-paper driver would send the high-bit plane (the first half of the
// row) and the low-bit plane (the second half) of line y; this one keeps a
// checksum.
static void draw_row(sector_stream_result *r) {
  uint16_t i;
  for (i = 0; i < sizeof row; ++i) r->checksum = (r->checksum ^ row[i]) * 16777619ul;
  ++r->rows;
}

int sector_stream_show(sector_stream_result *r) {
  luidec d;
  luidec_status status = LUIDEC_MORE;
  uint16_t n = 0;
  uint16_t size;
  r->width = 0;
  r->height = 0;
  r->rows = 0;
  r->checksum = 2166136261ul;
  luidec_init(&d);
  while (status == LUIDEC_MORE && (size = read_sector(n++)) != 0) {
    const uint8_t *p = sector;
    for (;;) {
      size_t used;
      status = luidec_feed(&d, p, size, &used, LUIDEC_PLANES, row, sizeof row);
      p += used;
      size = (uint16_t)(size - used);
      if (status == LUIDEC_HEADER) {
        luidec_info info;
        luidec_get_info(&d, &info);
        // A driver would set its window to info.width x info.height here.
        r->width = info.width;
        r->height = info.height;
        continue;
      }
      if (status != LUIDEC_ROW) break;
      draw_row(r);
    }
  }
  if (status == LUIDEC_MORE) status = luidec_finish(&d, LUIDEC_PLANES, row, sizeof row);
  r->error = luidec_error_code(&d);
  r->offset = luidec_error_offset(&d);
  return status == LUIDEC_DONE && r->rows == r->height;
}
