// FlashBands without Arduino, as targets/run builds it for the simulators:
// the console is simrun's GPIOR0 on AVR, semihosting or stdout elsewhere.
// targets/run holds the checksum against the one it works out on the host
// from luiview's drawing of the band table.
#ifndef ARDUINO
#include "flash_bands.h"

#ifdef __AVR__
#include <avr/io.h>
static void out(char c) { GPIOR0 = (uint8_t)c; }
#else
#include <stdio.h>
static void out(char c) { putchar(c); }
#endif

static void out_str(const char *s) {
  while (*s != 0) out(*s++);
}

static void out_dec(uint32_t v) {
  if (v >= 10) out_dec(v / 10);
  out((char)('0' + v % 10));
}

static void out_hex(uint32_t v) {
  int shift;
  for (shift = 28; shift >= 0; shift -= 4) out("0123456789ABCDEF"[v >> shift & 15]);
}

int main(void) {
  flash_bands_result r;
  const int ok = flash_bands_show(&r);
  out_str("FlashBands: ");
  out_dec(r.width);
  out('x');
  out_dec(r.height);
  out_str(", bands ");
  out_dec(r.bands);
  out_str(", error ");
  out_dec(r.error);
  out_str(", lines ");
  out_dec(r.lines);
  out_str(", checksum 0x");
  out_hex(r.checksum);
  out_str(ok ? ": ok\n" : ": FAILED\n");
  return ok ? 0 : 1;
}
#endif
