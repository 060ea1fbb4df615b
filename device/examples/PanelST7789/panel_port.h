// The wires between the microcontroller and a panel, for the Panel examples:
// the SPI data out, chip select, D/C (command or data), reset, and the
// panel's busy line. Each example's .ino implements these with Arduino's
// SPI library; without Arduino, device/targets/avr/panel_port.c drives an
// atmega328p's SPI and pins, and device/targets/cortex-m/panel_port.c writes
// the bytes to a file through semihosting, for the controller models in the
// tests. Every example folder holds the same copy (a sketch builds from its
// own folder alone).
#ifndef PANEL_PORT_H
#define PANEL_PORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void port_begin(void);               // the pins and the SPI, once
void port_reset(void);               // the panel's reset line pulsed low
void port_select(uint8_t selected);  // chip select: 1 low (the panel listens), 0 high
void port_dc(uint8_t data);          // D/C: 0 a command, 1 data
void port_write(uint8_t byte);       // one byte over SPI, MSB first; returns when it is sent
uint8_t port_busy(void);             // a BUSY line that is high while the panel works (SSD1680)
uint8_t port_ready(void);            // a line that is high when the panel is ready (UC8151, IT8951)
void port_delay_ms(uint16_t ms);

#ifdef __cplusplus
}
#endif

#endif
