// An SSD1322 OLED (a 256 x 64 module) showing luimake's picture in its four
// grays, 15, 10, 5 and 0 of the controller's 16: decoded a row at a time into
// 4-bit pixels and written straight into the display RAM. Make the picture
// with `luimake --panel ssd1322-256x64 --c --name photo`, or `--size WxH`
// for a smaller picture at the glass's top left corner.
//
// The commands, from the SSD1322 datasheet's command table; each
// command's parameters follow it as data:
//   0xFD 0x12 unlock               0xAE / 0xAF display off / on
//   0xB3 clock, 0xCA MUX ratio     0xA1 / 0xA2 start line and offset 0
//   0xA0 remap: 0x04 0x11, horizontal increment, nibble remap on (the
//        first pixel of a byte in its high nibble), dual COM lines
//   0xAB internal VDD, 0xC1 / 0xC7 contrast, 0xB9 the linear gray table,
//   0xB1 phase lengths, 0xBB / 0xB6 / 0xBE precharge and VCOMH, 0xA6 normal
//   0x15 columns (each 4 pixels, two bytes), 0x75 rows, 0x5C write RAM
// The 256 pixels of the glass are the controller's segments 112..367:
// columns 28..91. So the window is columns 28 to 28 + ceil(width / 4) - 1,
// and each row is padded to whole columns.
//
// LUIDEC_NIBBLE_HIGH_FIRST matches the nibble remap on; with the remap off
// (0xA0 0x00) the four pixels of each column come the other way round.
#include "panel_ssd1322.h"

#include "panel_port.h"
#include "photo.h"

#ifdef __AVR__
#define flash_byte(p) pgm_read_byte(p)
#else
#define flash_byte(p) (*(p))
#endif

enum { kFirstColumn = 28, kColumns = (PHOTO_WIDTH + 3) / 4 };

static uint8_t row[LUIDEC_ROW_BYTES(LUIDEC_NIBBLE_HIGH_FIRST, PHOTO_WIDTH)];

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
  // A column is two bytes: a row that ends inside one gets a black byte.
  for (; i < 2 * kColumns; ++i) port_write(0);
}

luidec_error panel_ssd1322_show(void) {
  // clang-format off
  static const uint8_t setup[] LUIDEC_FLASH = {
      0xFD, 1, 0x12,  0xAE, 0,  0xB3, 1, 0x91,  0xCA, 1, 0x3F,  0xA2, 1, 0x00,  0xA1, 1, 0x00,
      0xA0, 2, 0x04, 0x11,  0xAB, 1, 0x01,  0xC1, 1, 0x9F,  0xC7, 1, 0x0F,  0xB9, 0,
      0xB1, 1, 0xE2,  0xBB, 1, 0x1F,  0xB6, 1, 0x08,  0xBE, 1, 0x07,  0xA6, 0,
  };  // each command, its count of parameters, the parameters
  // clang-format on
  const uint8_t columns[2] = {kFirstColumn, kFirstColumn + kColumns - 1};
  const uint8_t rows[2] = {0, PHOTO_HEIGHT - 1};
  uint32_t offset;
  uint8_t i, n;
  luidec_error e;

  port_reset();
  for (i = 0; i < sizeof setup; ++i) {
    port_select(1);
    port_dc(0);
    port_write(flash_byte(&setup[i]));
    port_dc(1);
    for (n = flash_byte(&setup[++i]); n > 0; --n) port_write(flash_byte(&setup[++i]));
    port_select(0);
  }
  command(0x15, columns, 2);
  command(0x75, rows, 2);
  port_select(1);
  port_dc(0);
  port_write(0x5C);
  port_dc(1);
  e = luidec_image_decode(&photo, LUIDEC_NIBBLE_HIGH_FIRST, row, sizeof row, send_row, 0, &offset);
  port_select(0);
  command(0xAF, 0, 0);
  return e;
}
