// luidec: pictures compiled into the firmware (luidec_image_*, see the
// section of luidec.h that declares them).
//
// On an AVR the picture and its descriptor lie in program memory, which
// plain pointers do not read. A firmware built the Arduino IDE's way passes
// luidec no flags, so luidec.c itself reads RAM; these calls then use a
// second copy of the decoder, compiled here from the same source with the
// program-memory reader (-DLUIDEC_PROGMEM's loops, written by hand for
// `lpm`) and its public names renamed. A firmware that decodes only
// pictures in flash links only that copy; one that also streams from RAM
// (an SD card) links both. Built with -DLUIDEC_PROGMEM, luidec.c already
// reads program memory and the calls go straight to it; on other machines
// constants are plain memory and they go to luidec_decode too.
#if defined(__AVR__) && !defined(LUIDEC_PROGMEM)

#define LUIDEC_PROGMEM 1
#undef LUIDEC_READ_BYTE
// Nobody asks this copy for its texts; where a build keeps them all the
// same (no --gc-sections), they stay out of RAM.
#undef LUIDEC_TEXT_ATTR
#define LUIDEC_TEXT_ATTR __attribute__((__progmem__))
// Every public function of luidec.c needs its line here, or a firmware
// that links both copies fails to link (multiple definition).
#define luidec_init luidec_flash_init
#define luidec_feed luidec_flash_feed
#define luidec_finish luidec_flash_finish
#define luidec_get_info luidec_flash_get_info
#define luidec_error_code luidec_flash_error_code
#define luidec_error_offset luidec_flash_error_offset
#define luidec_error_text luidec_flash_error_text
#define luidec_row_bytes luidec_flash_row_bytes
#define luidec_read_header luidec_flash_read_header
#define luidec_decode luidec_flash_decode
#include "luidec.c"
#undef luidec_init
#undef luidec_feed
#undef luidec_finish
#undef luidec_get_info
#undef luidec_error_code
#undef luidec_error_offset
#undef luidec_error_text
#undef luidec_row_bytes
#undef luidec_read_header
#undef luidec_decode
#define FLASH_READ_HEADER luidec_flash_read_header
#define FLASH_DECODE luidec_flash_decode

#else

#include "luidec.h"
#define FLASH_READ_HEADER luidec_read_header
#define FLASH_DECODE luidec_decode

#endif

#if defined(__AVR__)
#include <string.h>
#endif

// The descriptor, copied from where it lies.
static void descriptor(const luidec_image *image, luidec_image *copy) {
#if defined(__AVR__)
  memcpy_P(copy, image, sizeof *copy);
#else
  *copy = *image;
#endif
}

// Its size as the whole-file calls take it: a file past what size_t holds
// cannot be in memory, and at SIZE_MAX it is refused as too long.
static size_t size_of(const luidec_image *image) {
#if SIZE_MAX < 0xFFFFFFFFu
  if (image->size > SIZE_MAX) return SIZE_MAX;
#endif
  return (size_t)image->size;
}

luidec_error luidec_image_header(const luidec_image *image, luidec_info *info, uint32_t *offset) {
  luidec_image im;
  descriptor(image, &im);
  return FLASH_READ_HEADER(im.data, size_of(&im), info, offset);
}

luidec_error luidec_image_decode(const luidec_image *image, uint8_t layout, uint8_t *row,
                                 size_t row_size, luidec_row_fn on_row, void *ctx,
                                 uint32_t *offset) {
  luidec_image im;
  descriptor(image, &im);
  return FLASH_DECODE(im.data, size_of(&im), layout, row, row_size, on_row, ctx, offset);
}

uint16_t luidec_frame_delay(const luidec_frame *frame) {
#if defined(__AVR__)
  return pgm_read_word(&frame->delay_ms);
#else
  return frame->delay_ms;
#endif
}

uint16_t luidec_band_y(const luidec_band *band) {
#if defined(__AVR__)
  return pgm_read_word(&band->y);
#else
  return band->y;
#endif
}
