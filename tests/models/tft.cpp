// The TFT controllers, ST7789 and ILI9341: a frame memory of RGB565 pixels
// written through a column and row window, in the order MADCTL sets. The
// model keeps the window, the write pointer, MADCTL's order bits, the pixel
// format, sleep, display on and inversion; the glass shows the memory once
// the controller is awake and the display on.
//
// From the two datasheets' command tables (the commands they share mean the
// same): SWRESET 0x01, SLPIN 0x10, SLPOUT 0x11, NORON 0x13, INVOFF 0x20,
// INVON 0x21, GAMSET 0x26, DISPOFF 0x28, DISPON 0x29, CASET 0x2A and RASET
// 0x2B (start and end, two bytes each, MSB first), RAMWR 0x2C (the pixels,
// two bytes each, MSB first: RGB565 big-endian), MADCTL 0x36 (MY bit 7
// mirrors the row addresses, MX bit 6 the column addresses, MV bit 5
// exchanges rows and columns, BGR bit 3; ML and MH only set the refresh
// order), COLMOD 0x3A (low nibble 5: 16 bits a pixel). Then each
// controller's own set-up: ST7789 PORCTRL 0xB2, GCTRL 0xB7, VCOMS 0xBB,
// LCMCTRL 0xC0, VDVVRHEN 0xC2, VRHS 0xC3, VDVS 0xC4, FRCTRL2 0xC6, PWCTRL1
// 0xD0, the gamma tables 0xE0 / 0xE1 (14 bytes); ILI9341 FRMCTR1 0xB1,
// DFUNCTR 0xB6, PWCTR1 / 2 0xC0 / 0xC1, VMCTR1 / 2 0xC5 / 0xC7, power
// control A / B 0xCB / 0xCF, driver timing 0xE8 / 0xEA, power on sequence
// 0xED, 3-gamma 0xF2, pump ratio 0xF7, the gamma tables (15 bytes).
#include <map>

#include "play.h"

namespace models {
namespace {

struct Tft {
  TftConfig config;
  std::vector<uint16_t> memory;
  std::map<uint8_t, std::vector<std::size_t>> counts;  // the known commands' parameter counts
  int xs = 0, xe = 0, ys = 0, ye = 0, c = 0, r = 0;
  uint8_t madctl = 0;
  bool sixteen_bits = false;
  bool awake = false, on = false, inversion = false;
  int pending = -1;  // a pixel's first byte, until its second comes

  explicit Tft(const TftConfig& cfg) : config(cfg), memory(index(0, cfg.height, cfg.width), 0) {
    counts = {{0x01, {0}}, {0x10, {0}}, {0x11, {0}}, {0x13, {0}}, {0x20, {0}},
              {0x21, {0}}, {0x26, {1}}, {0x28, {0}}, {0x29, {0}}, {0x2A, {4}},
              {0x2B, {4}}, {0x2C, {}},  {0x36, {1}}, {0x3A, {1}}};
    if (config.ili9341) {
      counts.insert({{0xB1, {2}},
                     {0xB6, {3, 4}},
                     {0xC0, {1}},
                     {0xC1, {1}},
                     {0xC5, {2}},
                     {0xC7, {1}},
                     {0xCB, {5}},
                     {0xCF, {3}},
                     {0xE0, {15}},
                     {0xE1, {15}},
                     {0xE8, {3}},
                     {0xEA, {2}},
                     {0xED, {4}},
                     {0xF2, {1}},
                     {0xF7, {1}}});
    } else {
      counts.insert({{0xB2, {5}},
                     {0xB7, {1}},
                     {0xBB, {1}},
                     {0xC0, {1}},
                     {0xC2, {1, 2}},
                     {0xC3, {1}},
                     {0xC4, {1}},
                     {0xC6, {1}},
                     {0xD0, {2}},
                     {0xE0, {14}},
                     {0xE1, {14}}});
    }
    reset();
  }

  void reset() {
    madctl = 0, sixteen_bits = false, awake = false, on = false, inversion = false;
    xs = 0, xe = config.width - 1, ys = 0, ye = config.height - 1;
  }

  bool exchanged() const { return (madctl & 0x20) != 0; }
  int columns() const { return exchanged() ? config.height : config.width; }
  int rows() const { return exchanged() ? config.width : config.height; }

  bool streams(uint8_t cmd) const { return cmd == 0x2C; }

  void start(uint8_t cmd, std::size_t at) {
    if (!counts.contains(cmd)) {
      fail(at, (config.ili9341 ? "ILI9341" : "ST7789") + std::string(" command ") + hex(cmd) +
                   " is not modelled");
    }
    if (pending >= 0) {
      fail(at, "a pixel's second byte never came");
    }
    if (cmd == 0x2C) {
      if (!sixteen_bits) {
        fail(at, "RAMWR before COLMOD set 16 bits a pixel");
      }
      if (xs > xe || ys > ye || xe >= columns() || ye >= rows()) {
        fail(at, "CASET or RASET outside the frame memory, as MADCTL turns it");
      }
      c = xs, r = ys;
    }
  }

  void stream(uint8_t, uint8_t byte, std::size_t at) {
    if (pending < 0) {
      pending = byte;
      return;
    }
    if (r > ye) {
      fail(at, "more pixels than the window holds");
    }
    const int cc = (madctl & 0x40) != 0 ? columns() - 1 - c : c;
    const int rr = (madctl & 0x80) != 0 ? rows() - 1 - r : r;
    const int x = exchanged() ? rr : cc;
    const int y = exchanged() ? cc : rr;
    memory[index(x, y, config.width)] = static_cast<uint16_t>(pending << 8 | byte);
    pending = -1;
    if (++c > xe) {
      c = xs, ++r;
    }
  }

  void finish(uint8_t cmd, std::span<const uint8_t> p, std::size_t at) {
    const auto& allowed = counts.at(cmd);
    if (!allowed.empty()) {
      bool fits = false;
      for (const std::size_t n : allowed) {
        fits = fits || p.size() == n;
      }
      if (!fits) {
        fail(at, hex(cmd) + " with " + std::to_string(p.size()) + " parameter bytes");
      }
    }
    const auto pair = [&](std::size_t i) { return p[i] << 8 | p[i + 1]; };
    switch (cmd) {
      case 0x01:
        reset();
        break;
      case 0x10:
        awake = false;
        break;
      case 0x11:
        awake = true;
        break;
      case 0x20:
        inversion = false;
        break;
      case 0x21:
        inversion = true;
        break;
      case 0x28:
        on = false;
        break;
      case 0x29:
        on = true;
        break;
      case 0x2A:
        xs = pair(0), xe = pair(2);
        break;
      case 0x2B:
        ys = pair(0), ye = pair(2);
        break;
      case 0x36:
        madctl = p[0];
        break;
      case 0x3A:
        if ((p[0] & 0x0F) != 0x05) {
          fail(at, "COLMOD " + hex(p[0]) + ": only 16 bits a pixel is modelled");
        }
        sixteen_bits = true;
        break;
      default:
        break;
    }
  }

  Picture render() const {
    if (pending >= 0) {
      throw Fault("the capture ends inside a pixel");
    }
    if (!awake) {
      throw Fault("the controller was never woken (SLPOUT, 0x11)");
    }
    if (!on) {
      throw Fault("the display was never switched on (DISPON, 0x29)");
    }
    Picture out{config.width, config.height, Pixels::rgb565, {}};
    const bool invert = inversion != config.inverted_glass;
    const bool bgr = (madctl & 0x08) != 0;
    for (uint16_t v : memory) {
      if (bgr) {
        v = static_cast<uint16_t>((v & 0x1F) << 11 | (v & 0x07E0) | v >> 11);
      }
      out.value.push_back(invert ? static_cast<uint16_t>(~v) : v);
    }
    return out;
  }
};

}  // namespace

Picture play_tft(const TftConfig& config, std::span<const Transfer> capture) {
  Tft model(config);
  play_dc(model, capture);
  return model.render();
}

}  // namespace models
