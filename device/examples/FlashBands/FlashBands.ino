// FlashBands: a picture for an 800x480 panel, larger than one .lui file
// holds, kept in flash as bands and drawn a row at a time into the panel's
// lines, each band's rows below the band's first row. Prints the lines'
// checksum.
//
// photo.h is the header luimake writes, as it writes it, for a panel
// stored as bands:
//   luimake --size 800x480 --c --name photo -o photo.lui picture.jpg
// It puts the bands and their table in flash itself, and luidec reads them
// there: no build flags. The sample photo takes 78 KB of flash: a board
// with more than an Uno's 32 KB (a Cortex-M3 or M4 board, most ESP32s).
#include <luidec.h>

#include "flash_bands.h"

void setup() {
  Serial.begin(115200);
  flash_bands_result r;
  const int ok = flash_bands_show(&r);
  if (r.error != LUIDEC_OK) {
    // luidec.h lists the errors' numbers; luidec_error_text(r.error) says
    // them in words.
    Serial.print("error ");
    Serial.print((int)r.error);
    Serial.print(" in band ");
    Serial.print(r.bands);
    Serial.print(" at byte ");
    Serial.println(r.offset);
  }
  Serial.print(r.width);
  Serial.print("x");
  Serial.print(r.height);
  Serial.print(" in ");
  Serial.print(r.bands);
  Serial.print(" bands, lines ");
  Serial.print(r.lines);
  Serial.print(", checksum 0x");
  Serial.println(r.checksum, HEX);
  Serial.println(ok ? "ok" : "FAILED");
}

void loop() {}
