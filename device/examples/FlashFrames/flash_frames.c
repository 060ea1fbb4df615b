// The frames and their table stay in flash: frames.h, the header luimake
// writes (luimake --size 128x64 --frames frames.h frame_*.png), puts them
// there itself, each with its delay. luidec_image_decode reads a frame where
// it lies and luidec_frame_delay its delay, with no build flag; the table
// takes no RAM, and one row of pixels is all the frames need.
#include "flash_frames.h"

#include "frames.h"

static uint8_t row[LUIDEC_ROW_BYTES(LUIDEC_PACKED, FRAMES_WIDTH)];

// What a display driver would do with row y of the frame being drawn: send
// it to line y. Here the "display" keeps a checksum of what it was sent.
static void draw_row(void *ctx, uint16_t y, const uint8_t *pixels) {
  flash_frames_result *r = (flash_frames_result *)ctx;
  uint16_t i;
  (void)y;
  for (i = 0; i < sizeof row; ++i) r->checksum = (r->checksum ^ pixels[i]) * 16777619ul;
  ++r->rows;
}

int flash_frames_play(flash_frames_result *r, void (*wait_ms)(uint16_t ms)) {
  uint16_t i;
  r->error = LUIDEC_OK;
  r->offset = 0;
  r->width = FRAMES_WIDTH;
  r->height = FRAMES_HEIGHT;
  r->rows = 0;
  r->shown_ms = 0;
  r->checksum = 2166136261ul;
  for (i = 0; i < FRAMES_COUNT; ++i) {
    const uint16_t delay_ms = luidec_frame_delay(&frames[i]);
    r->frame = i;
    r->error = luidec_image_decode(&frames[i].image, LUIDEC_PACKED, row, sizeof row, draw_row, r,
                                   &r->offset);
    if (r->error != LUIDEC_OK) return 0;
    wait_ms(delay_ms);
    r->shown_ms += delay_ms;
  }
  r->frame = FRAMES_COUNT;
  return r->rows == (uint32_t)FRAMES_COUNT * FRAMES_HEIGHT;
}
