// The Panel examples' wires on a bare atmega328p (an Arduino Uno's pins in
// brackets): the hardware SPI at half the clock, MOSI PB3 (11), SCK PB5
// (13), chip select PB2 (10), D/C PB1 (9), reset PB0 (8); the panel's BUSY
// on PD3 (3), its BUSY_N or HRDY on PD2 (2). simrun -s captures the SPI's
// bytes with D/C and chip select as they leave these pins.
#include "panel_port.h"

#include <avr/io.h>
#include <util/delay.h>

void port_begin(void) {
  // Chip select high before it is an output, so that it never falls by itself.
  PORTB |= 1 << PB2 | 1 << PB0;
  DDRB |= 1 << PB0 | 1 << PB1 | 1 << PB2 | 1 << PB3 | 1 << PB5;
  SPCR = 1 << SPE | 1 << MSTR;  // mode 0, MSB first
  SPSR = 1 << SPI2X;
}

void port_reset(void) {
  PORTB &= (uint8_t) ~(1 << PB0);
  _delay_ms(10);
  PORTB |= 1 << PB0;
  _delay_ms(10);
}

void port_select(uint8_t selected) {
  if (selected) {
    PORTB &= (uint8_t) ~(1 << PB2);
  } else {
    PORTB |= 1 << PB2;
  }
}

void port_dc(uint8_t data) {
  if (data) {
    PORTB |= 1 << PB1;
  } else {
    PORTB &= (uint8_t) ~(1 << PB1);
  }
}

void port_write(uint8_t byte) {
  SPDR = byte;
  while (!(SPSR & 1 << SPIF)) {
  }
}

uint8_t port_busy(void) { return (uint8_t)(PIND >> PD3 & 1); }

uint8_t port_ready(void) { return (uint8_t)(PIND >> PD2 & 1); }

void port_delay_ms(uint16_t ms) {
  while (ms-- > 0) _delay_ms(1);
}
