// Models of the display controllers the panel examples drive: each takes the
// bytes a firmware sent over SPI, as the simulators captured them (with the
// D/C line's level at each byte), keeps what the controller keeps (its RAM
// window, address counters, data entry mode, each RAM) and gives the picture
// the panel would show. The tests hold that picture against luiview's
// preview of the same file, so a firmware that sends a plane to the wrong
// RAM, a window off by a byte or nibbles the wrong way round shows a wrong
// picture here, as it would on the glass.
//
// A model knows only the commands the examples use and refuses any other
// (models::Fault, naming the byte), rather than guessing what it does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace models {

// One byte of a capture: sent with D/C low (a command) or high (data), or the
// chip select released (the end of a transaction; `byte` is 0).
enum class Line : uint8_t { command, data, end };

struct Transfer {
  Line line;
  uint8_t byte;
};

// A capture as simrun and the Cortex-M port write it: two bytes a transfer,
// 'C' or 'D' and the byte, or 'E' and 0. Throws Fault on anything else.
std::vector<Transfer> read_capture(std::span<const uint8_t> file);

// What a model refuses: a command it does not know, a parameter count or
// value it does not model, a write outside the RAM, a refresh with nothing
// set up. The text names the transfer (its index in the capture).
struct Fault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What a pixel of a picture holds, in the panel's own terms.
enum class Pixels : uint8_t {
  level2,  // e-paper with two 1-bit RAMs: the level 0..3, 0 lightest (as in a .lui)
  gray4,   // 16-gray OLED: 0..15, 15 brightest
  gray8,   // IT8951's image buffer: 0..255, 255 white
  rgb565,  // TFT: the 16-bit colour
};

// The index of pixel (x, y) in a picture `width` wide, row by row.
inline std::size_t index(int x, int y, int width) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
         static_cast<std::size_t>(x);
}

struct Picture {
  int width = 0;
  int height = 0;
  Pixels kind = Pixels::level2;
  std::vector<uint16_t> value;  // row by row, top first
  uint16_t at(int x, int y) const { return value[index(x, y, width)]; }
};

// --- UC8151 / IL0373 -------------------------------------------------------
// Two 1-bit RAMs, DTM1 (0x10, the "old" data) and DTM2 (0x13, the "new"),
// filled from the window's corner a byte (8 pixels, MSB leftmost) at a time;
// the partial window (0x90) inside partial mode (0x91). A refresh (0x12)
// shows what the RAMs hold. With a register LUT the pair of bits of a pixel
// picks one of four waveforms; which gray each gives is the firmware's
// waveform table, so the model is told how the pairs map to levels.
struct Uc8151Config {
  int width = 128;   // the glass: sources
  int height = 296;  // gates
  // level = 2 * old + new (the examples' waveforms); when set, 3 - that.
  bool inverted = false;
};
Picture play_uc8151(const Uc8151Config& config, std::span<const Transfer> capture);

// --- SSD1680 / SSD1675 / SSD1677 -------------------------------------------
// Two 1-bit RAMs, 0x24 ("BW") and 0x26 ("RED"), written at the address
// counters (0x4E, 0x4F), which move through the RAM window (0x44, 0x45) as
// the data entry mode (0x11) says; master activation (0x20) shows them.
struct Ssd1680Config {
  int width = 128;   // the glass: sources
  int height = 296;  // gates
  // SSD1677 takes X addresses in pixels, two bytes each; SSD1680 and SSD1675
  // in bytes of 8 pixels, one byte each.
  bool x_in_pixels = false;
  // level = 3 - (2 * red + bw): the inverted high bit in 0x26 and the
  // inverted low bit in 0x24, the common four-gray waveform table. When
  // clear, level = 2 * red + bw.
  bool inverted = true;
};
Picture play_ssd1680(const Ssd1680Config& config, std::span<const Transfer> capture);

// --- IT8951 ----------------------------------------------------------------
// The host protocol over SPI: each transaction a preamble word (0x6000 a
// command, 0x0000 data), words big-endian on the wire. LD_IMG_AREA's argument
// chooses the endianness of the pixel words and the bits per pixel; the
// pixels go into the image buffer at the address the LISAR registers give;
// DPY_AREA shows an area of the buffer.
struct It8951Config {
  int width = 1872;  // the panel, as the device information gives it
  int height = 1404;
  uint32_t buffer = 0x001236E0;  // the image buffer's address
};
Picture play_it8951(const It8951Config& config, std::span<const Transfer> capture);

// --- SSD1322 ---------------------------------------------------------------
// 480 x 128 pixels of 4 bits; a column address (0x15) is 4 pixels, two bytes;
// rows 0x75; RAM writes after 0x5C; the remap (0xA0) sets the increment and
// the nibble order. Parameters are sent as data.
struct Ssd1322Config {
  int width = 256;  // the glass
  int height = 64;
  int first_column = 28;  // the column address of the glass's left edge
};
Picture play_ssd1322(const Ssd1322Config& config, std::span<const Transfer> capture);

// --- SSD1327 ---------------------------------------------------------------
// 128 x 128 pixels of 4 bits; a column address (0x15) is 2 pixels, one byte;
// rows 0x75; every byte sent as data is RAM. Parameters are sent as commands.
struct Ssd1327Config {
  int width = 128;
  int height = 128;
};
Picture play_ssd1327(const Ssd1327Config& config, std::span<const Transfer> capture);

// --- ST7789 / ILI9341 ------------------------------------------------------
// 240 x 320 pixels of RGB565: CASET (0x2A), RASET (0x2B), RAMWR (0x2C), the
// addressing order of MADCTL (0x36), COLMOD (0x3A) at 16 bits.
struct TftConfig {
  bool ili9341 = false;  // which controller's setup commands are known
  int width = 240;       // the glass, in the controller's own orientation
  int height = 320;
  // IPS glass shows true colours with the controller's inversion on (0x21).
  bool inverted_glass = false;
};
Picture play_tft(const TftConfig& config, std::span<const Transfer> capture);

}  // namespace models
