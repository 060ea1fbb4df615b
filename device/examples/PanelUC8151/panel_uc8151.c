// A UC8151 (or IL0373) e-paper in four grays, straight from luimake's
// header: the picture is decoded twice, a row at a time, once for each of
// the controller's two 1-bit RAMs, with no frame buffer. Make the picture
// with `luimake --panel NAME --c --name photo` for a panel of the table
// (docs/PANELS.md), or `--size WxH` with the RAM's width and height.
//
// The commands, from the UC8151C datasheet's command table:
//   0x01 PWR power setting         0x06 BTST booster soft start
//   0x04 PON power on (wait)       0x00 PSR: REG (bit 5) the waveforms from
//   0x61 TRES the resolution:           the LUT registers, KW (bit 4) black
//        width (a multiple of 8),       and white mode, UD and SHL (bits 3, 2)
//        height in two bytes            the scan directions
//   0x20..0x24 the LUTs: VCOM, then the waveforms WW, BW, WB, BB
//   0x10 DTM1 the "old" RAM        0x13 DTM2 the "new" RAM, each filled
//                                       from the corner, 8 pixels a byte
//   0x12 DRF refresh (wait)        0x02 POF power off, 0x07 0xA5 deep sleep
// BUSY_N is low while the controller works.
//
// The four grays come from the LUTs: each pixel's bit in DTM1 and its bit
// in DTM2 pick one of the four waveforms, WW for 0 0, BW for 1 0, WB for
// 0 1, BB for 1 1. These LUTs take white as 1 1, as the tables of the panels
// in docs/PANELS.md do: DTM1 gets the inverted high bit of the level
// (LUIDEC_PLANE_HIGH_INVERTED), DTM2 the inverted low bit. A table that
// takes white as 0 0 wants the plain layouts (build with -DPANEL_PLAIN).
#include "panel_uc8151.h"

#include "panel_port.h"
#include "photo.h"

#ifdef PANEL_PLAIN
#define LAYOUT_OLD LUIDEC_PLANE_HIGH
#define LAYOUT_NEW LUIDEC_PLANE_LOW
#else
#define LAYOUT_OLD LUIDEC_PLANE_HIGH_INVERTED
#define LAYOUT_NEW LUIDEC_PLANE_LOW_INVERTED
#endif

#ifdef __AVR__
#define flash_byte(p) pgm_read_byte(p)
#else
#define flash_byte(p) (*(p))
#endif

// The RAM's rows are whole bytes: the resolution's width is the picture's
// rounded up to 8 (the layouts leave the bits past the picture 0).
#define RAM_WIDTH ((PHOTO_WIDTH + 7) / 8 * 8)

static uint8_t row[LUIDEC_ROW_BYTES(LUIDEC_PLANE_HIGH, PHOTO_WIDTH)];

// A starting point for the panel's own LUTs. Each is 7 groups of 6 bytes:
// the levels of the group's four phases (2 bits each, 00 GND, 01 VDH, 10
// VDL, 11 float), the frames of each phase, and the group's repeat; the
// VCOM LUT has two bytes more. Group 0 drives every pixel to black (VDH)
// and back to white (VDL); group 1 drives it toward black again for 0, 2, 4
// or 8 frames: white for the LUT of level 0 (1 1, BB), black for level 3
// (0 0, WW).
// clang-format off
static const uint8_t luts[5][44] LUIDEC_FLASH = {
    {0x00, 20, 20, 0, 0, 1,  0x00, 2, 2, 4, 0, 1},   /* 0x20 VCOM at VCOM_DC */
    {0x60, 20, 20, 0, 0, 1,  0x55, 2, 2, 4, 0, 1},   /* 0x21 WW: black */
    {0x60, 20, 20, 0, 0, 1,  0x40, 2, 2, 4, 0, 1},   /* 0x22 BW: light gray */
    {0x60, 20, 20, 0, 0, 1,  0x50, 2, 2, 4, 0, 1},   /* 0x23 WB: dark gray */
    {0x60, 20, 20, 0, 0, 1,  0x00, 2, 2, 4, 0, 1},   /* 0x24 BB: white */
};
// clang-format on

static void wait_ready(void) {
  while (!port_ready()) {
  }
}

// A command and its parameters, in one selection.
static void command(uint8_t c, const uint8_t *params, uint8_t n) {
  port_select(1);
  port_dc(0);
  port_write(c);
  port_dc(1);
  while (n-- > 0) port_write(*params++);
  port_select(0);
}

static void send_luts(void) {
  uint8_t lut, i;
  for (lut = 0; lut < 5; ++lut) {
    port_select(1);
    port_dc(0);
    port_write((uint8_t)(0x20 + lut));
    port_dc(1);
    for (i = 0; i < (lut == 0 ? 44 : 42); ++i) port_write(flash_byte(&luts[lut][i]));
    port_select(0);
  }
}

static void send_row(void *ctx, uint16_t y, const uint8_t *pixels) {
  uint16_t i;
  (void)ctx;
  (void)y;
  for (i = 0; i < sizeof row; ++i) port_write(pixels[i]);
}

// One RAM: the command, then every row of the picture in `layout`.
static luidec_error write_ram(uint8_t ram, uint8_t layout) {
  uint32_t offset;
  luidec_error e;
  port_select(1);
  port_dc(0);
  port_write(ram);
  port_dc(1);
  e = luidec_image_decode(&photo, layout, row, sizeof row, send_row, 0, &offset);
  port_select(0);
  return e;
}

luidec_error panel_uc8151_show(void) {
  // The panel's own voltages go here: these are VDH and VDL of +-11 V
  // (0x2B, 2.4 V + 0.2 V x 43) from the internal supply.
  const uint8_t power[5] = {0x03, 0x00, 0x2B, 0x2B, 0x09};
  const uint8_t soft_start[3] = {0x17, 0x17, 0x17};
  const uint8_t panel = 0x3F;  // REG, KW, UD, SHL, no shutdown, no reset
  const uint8_t resolution[3] = {RAM_WIDTH, PHOTO_HEIGHT >> 8, PHOTO_HEIGHT & 0xFF};
  const uint8_t sleep = 0xA5;
  luidec_error e;

  port_reset();
  wait_ready();
  command(0x01, power, 5);
  command(0x06, soft_start, 3);
  command(0x04, 0, 0);
  wait_ready();
  command(0x00, &panel, 1);
  command(0x61, resolution, 3);
  send_luts();

  e = write_ram(0x10, LAYOUT_OLD);
  if (e == LUIDEC_OK) e = write_ram(0x13, LAYOUT_NEW);
  if (e != LUIDEC_OK) return e;

  command(0x12, 0, 0);
  wait_ready();
  command(0x02, 0, 0);
  wait_ready();
  command(0x07, &sleep, 1);
  return LUIDEC_OK;
}
