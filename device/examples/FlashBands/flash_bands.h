// FlashBands: a picture too big for one .lui file, kept in flash as bands
// and drawn a row at a time into the panel's lines.
#ifndef FLASH_BANDS_H
#define FLASH_BANDS_H

#include <stdint.h>

#include "luidec.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct flash_bands_result {
  luidec_error error;
  uint32_t offset;  // where the fault lies, if any
  uint16_t bands;   // bands drawn whole; at a fault, the band at fault
  uint16_t width;   // the whole picture's, from photo.h
  uint16_t height;
  uint16_t lines;     // the panel's lines drawn, each in its place, top first
  uint32_t checksum;  // FNV-1a of those lines
} flash_bands_result;

// Draws every band into the panel; 1 when every line came out, in its place.
int flash_bands_show(flash_bands_result *result);

#ifdef __cplusplus
}
#endif

#endif
