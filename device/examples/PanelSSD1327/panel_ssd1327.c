// An SSD1327 OLED (128 x 128) showing luimake's picture in its four grays,
// 15, 10, 5 and 0 of the controller's 16: decoded a row at a time into 4-bit
// pixels and written straight into the display RAM. Make the picture with
// `luimake --panel ssd1327-128x128 --c --name photo`, or `--size WxH` for a
// smaller one at the top left corner.
//
// The commands, from the SSD1327 datasheet's command table. Unlike the
// SSD1322, the SSD1327 takes a command's parameters with D/C low too, and
// every byte sent with D/C high goes into the RAM at the window's counters:
//   0xFD 0x12 unlock               0xAE / 0xAF display off / on
//   0xA8 0x7F MUX ratio 128        0xA1 / 0xA2 start line and offset 0
//   0xA0 0x00 remap: none: horizontal increment, column 0 at SEG0, the
//        first pixel of a byte in its low nibble
//   0xAB internal VDD, 0x81 contrast, 0xB1 phase lengths, 0xB3 clock,
//   0xBC / 0xB6 / 0xBE precharge and VCOMH, 0xD5 function selection B,
//   0xB9 the linear gray table, 0xA6 normal
//   0x15 columns (each 2 pixels, one byte), 0x75 rows
//
// LUIDEC_NIBBLE_LOW_FIRST matches 0xA0 without the nibble remap (bit 1).
// Modules whose glass is wired with SEG0 at the right want the column remap
// (0xA0 0x51 on many): then the high nibble is the left pixel and
// LUIDEC_NIBBLE_HIGH_FIRST is the layout.
#include "panel_ssd1327.h"

#include "panel_port.h"
#include "photo.h"

#ifdef __AVR__
#define flash_byte(p) pgm_read_byte(p)
#else
#define flash_byte(p) (*(p))
#endif

static uint8_t row[LUIDEC_ROW_BYTES(LUIDEC_NIBBLE_LOW_FIRST, PHOTO_WIDTH)];

// Commands and their parameters, all with D/C low; `flash` when they lie
// in flash.
static void commands(const uint8_t *bytes, uint8_t n, uint8_t flash) {
  port_select(1);
  port_dc(0);
  for (; n > 0; --n, ++bytes) port_write(flash ? flash_byte(bytes) : *bytes);
  port_select(0);
}

static void send_row(void *ctx, uint16_t y, const uint8_t *pixels) {
  uint16_t i;
  (void)ctx;
  (void)y;
  for (i = 0; i < sizeof row; ++i) port_write(pixels[i]);
}

luidec_error panel_ssd1327_show(void) {
  // clang-format off
  static const uint8_t setup[] LUIDEC_FLASH = {
      0xFD, 0x12,  0xAE,  0xA8, 0x7F,  0xA1, 0x00,  0xA2, 0x00,  0xA0, 0x00,  0xAB, 0x01,
      0x81, 0x80,  0xB1, 0x51,  0xB3, 0x01,  0xBC, 0x08,  0xBE, 0x07,  0xB6, 0x01,
      0xD5, 0x62,  0xB9,  0xA6,
  };
  // clang-format on
  const uint8_t window[6] = {0x15, 0, (PHOTO_WIDTH + 1) / 2 - 1, 0x75, 0, PHOTO_HEIGHT - 1};
  const uint8_t on = 0xAF;
  uint32_t offset;
  luidec_error e;

  port_reset();
  commands(setup, sizeof setup, 1);
  commands(window, sizeof window, 0);
  port_select(1);
  port_dc(1);
  e = luidec_image_decode(&photo, LUIDEC_NIBBLE_LOW_FIRST, row, sizeof row, send_row, 0, &offset);
  port_select(0);
  commands(&on, 1, 0);
  return e;
}
