// FlashFrames: the frames of an animation kept in flash with their table,
// each decoded a row at a time into one row of RAM and shown for its delay,
// over and over. Prints each round's checksum of the rows.
//
// frames.h is the header luimake writes, as it writes it:
//   luimake --size 128x64 --frames frames.h frame_*.png
// It puts the frames and their table in flash itself, and luidec reads them
// there: no build flags.
#include <luidec.h>

#include "flash_frames.h"

static void wait_ms(uint16_t ms) { delay(ms); }

void setup() { Serial.begin(115200); }

void loop() {
  flash_frames_result r;
  const int ok = flash_frames_play(&r, wait_ms);
  if (r.error != LUIDEC_OK) {
    Serial.print("frame ");
    Serial.print(r.frame);
    Serial.print(": error ");  // luidec.h lists the numbers
    Serial.print((int)r.error);
    Serial.print(" at byte ");
    Serial.println(r.offset);
  }
  Serial.print(r.frame);
  Serial.print(" frames, rows ");
  Serial.print(r.rows);
  Serial.print(", checksum 0x");
  Serial.println(r.checksum, HEX);
  Serial.println(ok ? "ok" : "FAILED");
  if (!ok) delay(1000);
}
