// FlashPhoto: a photo kept in flash, checked and decoded a row at a time
// into one row of RAM, as a display driver would take it. Prints the rows'
// checksum.
//
// photo.h is the header luimake writes, as it writes it, for any panel:
//   luimake --size 296x128 --c --name photo -o photo.lui picture.jpg
// It puts the picture in flash itself, and luidec reads it there: no build
// flags.
#include <luidec.h>

#include "flash_photo.h"

void setup() {
  Serial.begin(115200);
  flash_photo_result r;
  const int ok = flash_photo_show(&r);
  if (r.error != LUIDEC_OK) {
    // luidec_error_text(r.error) says it in words, from texts that take
    // some 500 bytes of an AVR's RAM (unless luidec is built with
    // -DLUIDEC_TEXT_ATTR=PROGMEM); luidec.h lists the numbers.
    Serial.print("error ");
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
