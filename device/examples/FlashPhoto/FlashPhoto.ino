// FlashPhoto: a 320 x 240 photo kept in flash (PROGMEM), checked and decoded
// a row at a time into an 80-byte buffer, as a display driver would take it.
// Prints the checksum of the rows beside the one worked out on the host.
//
// luidec must read the photo in program memory: build it with
//   -DLUIDEC_PROGMEM
// (PlatformIO: build_flags in platformio.ini; arduino-cli: --build-property
// "compiler.c.extra_flags=-DLUIDEC_PROGMEM").
#include <luidec.h>

#include "flash_photo.h"

void setup() {
  Serial.begin(115200);
  flash_photo_result r;
  const int ok = flash_photo_show(&r);
  if (r.error != LUIDEC_OK) {
    char text[64];
#ifdef __AVR__
    strncpy_P(text, luidec_error_text(r.error), sizeof text - 1);
#else
    strncpy(text, luidec_error_text(r.error), sizeof text - 1);
#endif
    text[sizeof text - 1] = 0;
    Serial.print(text);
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
