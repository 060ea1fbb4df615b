// An IT8951 e-paper controller (the large parallel panels) loading
// luimake's picture into an area of its image buffer, 2 bits a pixel in
// 16-bit words, a row at a time, and showing it. Make the picture with
// `luimake --size WxH --c --name photo`: the area is at the panel's top left.
//
// The host protocol over SPI, from the IT8951's programming guide: every
// transaction, chip select low to high, begins with a preamble word, 0x6000
// for a command and 0x0000 for data, and each word goes high byte first;
// HRDY is high when the controller can take the next one. The commands:
//   0x0001 SYS_RUN                 0x0011 REG_WR: register, value
//   0x0039 VCOM: 1, then the panel's VCOM in mV
//   register 0x0004 (I80CPCR) = 1: packed pixels
//   registers 0x0208 / 0x020A (LISAR): the image buffer's address, low and
//        high word (a firmware reads it with GET_DEV_INFO, 0x0302)
//   0x0021 LD_IMG_AREA: argument, x, y, width, height; the argument is
//        the endianness << 8 | bits per pixel << 4 | rotation, here 0 (little
//        endian: the area's first pixel in a word's low bits), 0 (2 bits)
//        and 0; then the pixels as data, each row starting a new word
//   0x0022 LD_IMG_END              0x0034 DPY_AREA: x, y, width, height, mode
// LUIDEC_WORD16_BE gives the row as those words, the first pixel in bits
// 1..0 of its word, gray 3 white, each word high byte first: the bytes go
// out as they lie. (A host that sends 16-bit words from a little-endian
// buffer takes LUIDEC_WORD16_LE.)
#include "panel_it8951.h"

#include "panel_port.h"
#include "photo.h"

#define IT8951_BUFFER 0x001236E0ul  // the image buffer, as GET_DEV_INFO gives it
#define IT8951_VCOM 1500u           // the panel's VCOM, -1.50 V, from its label
#define MODE_GC16 2u                // the waveform mode that shows 16 grays

static uint8_t row[LUIDEC_ROW_BYTES(LUIDEC_WORD16_BE, PHOTO_WIDTH)];

static void word(uint16_t w) {
  port_write((uint8_t)(w >> 8));
  port_write((uint8_t)(w & 0xFF));
}

static void begin(uint16_t preamble) {
  while (!port_ready()) {
  }
  port_select(1);
  word(preamble);
}

static void command(uint16_t c) {
  begin(0x6000);
  word(c);
  port_select(0);
}

static void data(uint16_t d) {
  begin(0x0000);
  word(d);
  port_select(0);
}

static void write_register(uint16_t reg, uint16_t value) {
  command(0x0011);
  data(reg);
  data(value);
}

static void send_row(void *ctx, uint16_t y, const uint8_t *pixels) {
  uint16_t i;
  (void)ctx;
  (void)y;
  for (i = 0; i < sizeof row; ++i) port_write(pixels[i]);
}

luidec_error panel_it8951_show(void) {
  uint32_t offset;
  luidec_error e;

  port_reset();
  command(0x0001);
  write_register(0x0004, 1);
  command(0x0039);
  data(1);
  data(IT8951_VCOM);
  write_register(0x0208, (uint16_t)(IT8951_BUFFER & 0xFFFF));
  write_register(0x020A, (uint16_t)(IT8951_BUFFER >> 16));

  command(0x0021);
  data(0 << 8 | 0 << 4 | 0);
  data(0);
  data(0);
  data(PHOTO_WIDTH);
  data(PHOTO_HEIGHT);
  begin(0x0000);
  e = luidec_image_decode(&photo, LUIDEC_WORD16_BE, row, sizeof row, send_row, 0, &offset);
  port_select(0);
  command(0x0022);
  if (e != LUIDEC_OK) return e;

  command(0x0034);
  data(0);
  data(0);
  data(PHOTO_WIDTH);
  data(PHOTO_HEIGHT);
  data(MODE_GC16);
  return LUIDEC_OK;
}
