// SectorStream: a 320 x 240 photo read 512 bytes at a time, as from an SD
// card, and decoded a row at a time in the two-plane layout of a four-gray
// e-paper (the levels' high bits, then their low bits). Prints the checksum
// of the rows beside the one worked out on the host. Needs no build flags.
#include <luidec.h>

#include "sector_stream.h"

void setup() {
  Serial.begin(115200);
  sector_stream_result r;
  const int ok = sector_stream_show(&r);
  if (r.error != LUIDEC_OK) {
    Serial.print("error ");
    Serial.print((int)r.error);
    Serial.print(" at byte ");
    Serial.println(r.offset);
  }
  Serial.print("rows ");
  Serial.print(r.rows);
  Serial.print(", checksum 0x");
  Serial.print(r.checksum, HEX);
  Serial.print(", expected 0x");
  Serial.println(r.expected, HEX);
  Serial.println(ok ? "ok" : "FAILED");
}

void loop() {}
