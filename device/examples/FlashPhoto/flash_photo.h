// FlashPhoto: a picture kept in flash, checked and drawn a row at a time.
#ifndef FLASH_PHOTO_H
#define FLASH_PHOTO_H

#include <stdint.h>

#include "luidec.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct flash_photo_result {
  luidec_error error;
  uint32_t offset;  // where the fault lies, if any
  uint16_t width;   // the picture's, from photo.h
  uint16_t height;
  uint16_t rows;      // rows drawn
  uint32_t checksum;  // FNV-1a of the rows drawn
} flash_photo_result;

// Decodes the photo into the display; 1 when every row came out.
int flash_photo_show(flash_photo_result *result);

#ifdef __cplusplus
}
#endif

#endif
