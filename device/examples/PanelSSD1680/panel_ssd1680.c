// An SSD1680 e-paper in four grays, straight from luimake's header: the
// picture is decoded twice, a row at a time, once for each of the
// controller's two 1-bit RAMs, with no frame buffer. The panel's size is the
// picture's: make it with `luimake --panel NAME --c --name photo` for a panel
// of the table (docs/PANELS.md), which turns it into the RAM's order, or
// `--size WxH` with the RAM's width and height.
//
// The commands, from the SSD1680 datasheet's command table:
//   0x12 software reset            0x01 driver output control: gates - 1, 0
//   0x11 data entry mode: 0x03,    0x44 / 0x45 the RAM window: X in bytes of
//        X then Y, both up              8 pixels, Y in rows (two bytes each)
//   0x4E / 0x4F the address        0x24 / 0x26 write the BW / RED RAM
//        counters                  0x32 the waveform table (153 bytes)
//   0x22 0xC7 then 0x20: show the RAMs with the table sent, and wait for
//        BUSY to fall; 0x10 0x01 deep sleep.
//
// The four grays come from the waveform table: each pixel's bit in RED and
// its bit in BW pick one of four waveforms (LUT0 for 0 0 to LUT3 for 1 1).
// This table takes RED as the level's high bit and BW as its low bit, level
// 0 white, as Waveshare's 2.9" V2 table does: so 0x26 gets LUIDEC_PLANE_HIGH
// and 0x24 LUIDEC_PLANE_LOW. A table that wants white as 1 1 takes the
// _INVERTED layouts instead (build with -DPANEL_INVERTED).
#include "panel_ssd1680.h"

#include "panel_port.h"
#include "photo.h"

#ifdef PANEL_INVERTED
#define LAYOUT_BW LUIDEC_PLANE_LOW_INVERTED
#define LAYOUT_RED LUIDEC_PLANE_HIGH_INVERTED
#else
#define LAYOUT_BW LUIDEC_PLANE_LOW
#define LAYOUT_RED LUIDEC_PLANE_HIGH
#endif

#ifdef __AVR__
#define flash_byte(p) pgm_read_byte(p)
#else
#define flash_byte(p) (*(p))
#endif

// One row of one plane: a bit a pixel.
static uint8_t row[LUIDEC_ROW_BYTES(LUIDEC_PLANE_LOW, PHOTO_WIDTH)];

// A starting point for the panel's own table, laid out as 0x32 takes it:
// for LUT0..LUT4 (LUT4 is VCOM) twelve bytes of four 2-bit voltages (00
// VSS, 01 VSH1, 10 VSL, 11 VSH2), one byte a group of phases; then for the
// twelve groups the frames of phases A, B, the repeat of A and B, C, D, the
// repeat of C and D, and the group's repeat; the frame rates, XON. Group 0
// drives every pixel to black and back to white; group 1 pushes LUT1, LUT2
// and LUT3 toward black for 2, 4 and 8 frames.
// clang-format off
static const uint8_t waveform[153] LUIDEC_FLASH = {
    0x60, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  /* LUT0: white */
    0x60, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  /* LUT1: light gray */
    0x60, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  /* LUT2: dark gray */
    0x60, 0x55, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  /* LUT3: black */
    0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  /* LUT4: VCOM at DCVCOM */
    20, 20, 0, 0, 0, 0, 1,                     /* group 0 */
    2, 2, 0, 4, 0, 0, 1,                       /* group 1 */
    0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0,                   /* groups 2..11 */
    0x22, 0x22, 0x22, 0x22, 0x22, 0x22,        /* frame rates */
    0x00, 0x00, 0x00,                          /* XON */
};
// clang-format on

static void wait_idle(void) {
  while (port_busy()) {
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

// The waveform table, read where it lies.
static void send_waveform(void) {
  uint8_t i;
  port_select(1);
  port_dc(0);
  port_write(0x32);
  port_dc(1);
  for (i = 0; i < sizeof waveform; ++i) port_write(flash_byte(&waveform[i]));
  port_select(0);
}

static void send_row(void *ctx, uint16_t y, const uint8_t *pixels) {
  uint16_t i;
  (void)ctx;
  (void)y;
  for (i = 0; i < sizeof row; ++i) port_write(pixels[i]);
}

// One RAM from the window's corner: the counters back to 0, the command,
// then every row of the picture in `layout` as data.
static luidec_error write_ram(uint8_t ram, uint8_t layout) {
  static const uint8_t zero[2] = {0, 0};
  uint32_t offset;
  luidec_error e;
  command(0x4E, zero, 1);
  command(0x4F, zero, 2);
  port_select(1);
  port_dc(0);
  port_write(ram);
  port_dc(1);
  e = luidec_image_decode(&photo, layout, row, sizeof row, send_row, 0, &offset);
  port_select(0);
  return e;
}

luidec_error panel_ssd1680_show(void) {
  const uint8_t gates[3] = {(PHOTO_HEIGHT - 1) & 0xFF, (PHOTO_HEIGHT - 1) >> 8, 0x00};
  const uint8_t entry = 0x03;
  const uint8_t x[2] = {0, (PHOTO_WIDTH + 7) / 8 - 1};
  const uint8_t y[4] = {0, 0, (PHOTO_HEIGHT - 1) & 0xFF, (PHOTO_HEIGHT - 1) >> 8};
  const uint8_t show = 0xC7, sleep = 0x01;
  luidec_error e;

  port_reset();
  wait_idle();
  command(0x12, 0, 0);
  wait_idle();
  command(0x01, gates, 3);
  command(0x11, &entry, 1);
  command(0x44, x, 2);
  command(0x45, y, 4);
  send_waveform();

  e = write_ram(0x24, LAYOUT_BW);
  if (e == LUIDEC_OK) e = write_ram(0x26, LAYOUT_RED);
  if (e != LUIDEC_OK) return e;

  command(0x22, &show, 1);
  command(0x20, 0, 0);
  wait_idle();
  command(0x10, &sleep, 1);
  return LUIDEC_OK;
}
