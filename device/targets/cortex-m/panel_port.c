// The Panel examples' wires in qemu, which has no SPI a test can read: the
// bytes go to the file spi.log in qemu's working folder, through newlib's
// semihosting, in the log simrun -s writes for the atmega328p ('C' and the
// byte for a command, 'D' for data, 'E' 0 when chip select rises), for the
// controller models in the tests. The pins are variables; the panel is
// always ready. Only this file differs from a firmware for real hardware.
#include "panel_port.h"

#include <stdio.h>
#include <stdlib.h>

static FILE *spi;
static uint8_t dc, selected;

void port_begin(void) {
  spi = fopen("spi.log", "wb");
  if (spi == NULL) exit(97);
}

void port_reset(void) {}

void port_select(uint8_t on) {
  if (selected && !on) {
    fputc('E', spi);
    fputc(0, spi);
  }
  selected = on;
}

void port_dc(uint8_t data) { dc = data; }

void port_write(uint8_t byte) {
  fputc(dc ? 'D' : 'C', spi);
  fputc(byte, spi);
}

uint8_t port_busy(void) { return 0; }

uint8_t port_ready(void) { return 1; }

void port_delay_ms(uint16_t ms) { (void)ms; }
