// FlashFrames: a table of frames kept in flash, each decoded a row at a time
// and shown for its delay.
#ifndef FLASH_FRAMES_H
#define FLASH_FRAMES_H

#include <stdint.h>

#include "luidec.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct flash_frames_result {
  luidec_error error;
  uint32_t offset;  // where the fault lies, if any
  uint16_t frame;   // the frame at fault, or the count shown
  uint16_t width;   // the frames', from frames.h
  uint16_t height;
  uint32_t rows;      // rows drawn, all frames together
  uint32_t shown_ms;  // the delays waited, all frames together
  uint32_t checksum;  // FNV-1a of the rows drawn, frame after frame
} flash_frames_result;

// Plays the frames once, calling wait_ms with each frame's delay; 1 when
// every row of every frame came out.
int flash_frames_play(flash_frames_result *result, void (*wait_ms)(uint16_t ms));

#ifdef __cplusplus
}
#endif

#endif
