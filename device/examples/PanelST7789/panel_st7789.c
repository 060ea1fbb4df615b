// An ST7789 TFT (or an ILI9341, built with -DPANEL_ILI9341) showing
// luimake's picture in its four grays as RGB565: decoded a row at a time and
// written straight into the frame memory. Make the picture with `luimake
// --panel adafruit-st7789-240x320 --c --name photo`, or `--size WxH` for a
// smaller one at the top left corner.
//
// The commands, from the ST7789 and ILI9341 datasheets' command tables
// (the ones used here mean the same on both):
//   0x01 SWRESET (wait 150 ms)     0x11 SLPOUT (wait 120 ms)
//   0x3A COLMOD 0x55: 16 bits a pixel
//   0x36 MADCTL 0x00: rows top to bottom, columns left to right, no
//        exchange (0x60, MV and MX, turns the addressing for a panel in
//        landscape)
//   0x2A CASET / 0x2B RASET: first and last column / row, two bytes each
//   0x2C RAMWR: the pixels, each two bytes, high byte first
//   0x21 INVON (IPS glass shows true colours with it), 0x13 NORON, 0x29 DISPON
// RGB565 goes high byte first: LUIDEC_RGB565_BE.
#include "panel_st7789.h"

#include "panel_port.h"
#include "photo.h"

static uint8_t row[LUIDEC_ROW_BYTES(LUIDEC_RGB565_BE, PHOTO_WIDTH)];

// A command and its parameters.
static void command(uint8_t c, const uint8_t *params, uint8_t n) {
  port_select(1);
  port_dc(0);
  port_write(c);
  port_dc(1);
  while (n-- > 0) port_write(*params++);
  port_select(0);
}

static void send_row(void *ctx, uint16_t y, const uint8_t *pixels) {
  uint16_t i;
  (void)ctx;
  (void)y;
  for (i = 0; i < sizeof row; ++i) port_write(pixels[i]);
}

luidec_error panel_st7789_show(void) {
  const uint8_t colmod = 0x55, madctl = 0x00;
  const uint8_t columns[4] = {0, 0, (PHOTO_WIDTH - 1) >> 8, (PHOTO_WIDTH - 1) & 0xFF};
  const uint8_t rows[4] = {0, 0, (PHOTO_HEIGHT - 1) >> 8, (PHOTO_HEIGHT - 1) & 0xFF};
  uint32_t offset;
  luidec_error e;

  port_reset();
  command(0x01, 0, 0);
  port_delay_ms(150);
  command(0x11, 0, 0);
  port_delay_ms(120);
#ifdef PANEL_ILI9341
  {
    // The ILI9341's power and VCOM settings; the panel's own values go here.
    const uint8_t power1 = 0x23, power2 = 0x10, vcom1[2] = {0x3E, 0x28}, vcom2 = 0x86;
    command(0xC0, &power1, 1);
    command(0xC1, &power2, 1);
    command(0xC5, vcom1, 2);
    command(0xC7, &vcom2, 1);
  }
#endif
  command(0x3A, &colmod, 1);
  command(0x36, &madctl, 1);
  command(0x2A, columns, 4);
  command(0x2B, rows, 4);
#ifndef PANEL_ILI9341
  command(0x21, 0, 0);
#endif
  command(0x13, 0, 0);
  port_select(1);
  port_dc(0);
  port_write(0x2C);
  port_dc(1);
  e = luidec_image_decode(&photo, LUIDEC_RGB565_BE, row, sizeof row, send_row, 0, &offset);
  port_select(0);
  command(0x29, 0, 0);
  return e;
}
