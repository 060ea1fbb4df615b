// SectorStream: a photo read 512 bytes at a time, as from an SD card, and
// decoded a row at a time in the two-plane layout of a four-gray e-paper
// (the levels' high bits, then their low bits). Prints the rows' checksum.
// photo.h is the header luimake writes, standing in for the card; no build
// flags.
#include <luidec.h>

#include "sector_stream.h"

void setup() {
  Serial.begin(115200);
  sector_stream_result r;
  const int ok = sector_stream_show(&r);
  if (r.error != LUIDEC_OK) {
    Serial.print("error ");  // luidec.h lists the numbers
    Serial.print((int)r.error);
    Serial.print(" at byte ");
    Serial.println(r.offset);
  }
  Serial.print(r.width);
  Serial.print("x");
  Serial.print(r.height);
  Serial.print(", rows ");
  Serial.print(r.rows);
  Serial.print(", checksum 0x");
  Serial.println(r.checksum, HEX);
  Serial.println(ok ? "ok" : "FAILED");
}

void loop() {}
