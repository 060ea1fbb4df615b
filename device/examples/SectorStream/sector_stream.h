// SectorStream: a picture read 512 bytes at a time, as from an SD card,
// drawn a row at a time in the two-plane layout of a four-gray e-paper.
#ifndef SECTOR_STREAM_H
#define SECTOR_STREAM_H

#include <stdint.h>

#include "luidec.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sector_stream_result {
  luidec_error error;
  uint32_t offset;
  uint16_t width;  // the picture's, from its header as it streams in
  uint16_t height;
  uint16_t rows;
  uint32_t checksum;  // FNV-1a of the rows drawn
} sector_stream_result;

// Streams the photo into the display; 1 when every row came out.
int sector_stream_show(sector_stream_result *result);

#ifdef __cplusplus
}
#endif

#endif
