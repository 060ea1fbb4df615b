// The 16-gray OLED controllers, SSD1322 and SSD1327: a RAM of 4-bit pixels
// written through a column and row window, two or four pixels to a column
// address, and the remap that decides which nibble is which pixel. The glass
// shows the RAM as long as the display is on, so the picture is the RAM at
// the capture's end.
#include <algorithm>

#include "play.h"

namespace models {
namespace {

// A 4-bit RAM, one value a pixel, and a window's counters over it.
struct GrayRam {
  int width, height;
  std::vector<uint8_t> pixel;
  GrayRam(int w, int h) : width(w), height(h), pixel(index(0, h, w), 0) {}
  void set(int x, int y, int v) { pixel[index(x, y, width)] = static_cast<uint8_t>(v); }
  int get(int x, int y) const { return pixel[index(x, y, width)]; }
};

struct Window {
  int c0 = 0, c1 = 0, r0 = 0, r1 = 0, c = 0, r = 0;
  // Horizontal increment moves along the column first, then to the next
  // row; vertical the other way; both go back to the window's first
  // address past its last.
  void advance(bool vertical) {
    if (vertical) {
      if (++r > r1) {
        r = r0, c = c == c1 ? c0 : c + 1;
      }
    } else {
      if (++c > c1) {
        c = c0, r = r == r1 ? r0 : r + 1;
      }
    }
  }
};

// Display mode (0xA4..0xA7 on both): what the glass shows of the RAM.
enum class Mode { off, on, ram, inverse };

Picture show(const GrayRam& ram, int x0, int width, int height, bool com_remap, Mode mode,
             bool display_on) {
  if (!display_on) {
    throw Fault("the display was never switched on (0xAF)");
  }
  Picture out{width, height, Pixels::gray4, {}};
  for (int y = 0; y < height; ++y) {
    const int ry = com_remap ? height - 1 - y : y;
    for (int x = 0; x < width; ++x) {
      const int v = ram.get(x0 + x, ry);
      const int shown = mode == Mode::off       ? 0
                        : mode == Mode::on      ? 15
                        : mode == Mode::inverse ? 15 - v
                                                : v;
      out.value.push_back(static_cast<uint16_t>(shown));
    }
  }
  return out;
}

// --- SSD1322 ---------------------------------------------------------------
// From the SSD1322 datasheet's command table: 0x15 column address (start,
// end, 0..119, each 4 pixels), 0x5C write RAM, 0x75 row address (0..127),
// 0xA0 remap and dual COM (A: bit 0 vertical increment, bit 1 column remap,
// bit 2 nibble remap, bit 4 COM scan from the last, bit 5 odd/even COM
// split; B: dual COM), 0xA1 start line, 0xA2 offset, 0xA4..0xA7 display
// mode (all off, all on, normal, inverse), 0xA9 exit partial display,
// 0xAB function selection, 0xAE / 0xAF display off / on, 0xB1 phase length,
// 0xB3 clock, 0xB4 display enhancement A, 0xB5 GPIO, 0xB6 second
// precharge, 0xB8 gray table, 0xB9 default gray table, 0xBB precharge
// voltage, 0xBE VCOMH, 0xC1 contrast, 0xC7 master contrast, 0xCA MUX ratio,
// 0xD1 display enhancement B, 0xFD command lock. Parameters come as data.
// With the nibble remap on, a column's first byte holds its first two
// pixels, the first in the high nibble (the remap the modules' set-up
// sends); with it off, the column's four pixels come the other way round,
// which the model leaves out (refused), as it does the column remap.
struct Ssd1322 {
  Ssd1322Config config;
  GrayRam ram{480, 128};
  Window w{0, 119, 0, 127, 0, 0};
  uint8_t remap = 0x00;
  bool display_on = false;
  Mode mode = Mode::ram;
  int pending = -1;  // the first byte of a column, until its second comes

  explicit Ssd1322(const Ssd1322Config& c) : config(c) {}

  static bool known(uint8_t c) {
    switch (c) {
      case 0x15:
      case 0x5C:
      case 0x75:
      case 0xA0:
      case 0xA1:
      case 0xA2:
      case 0xA4:
      case 0xA5:
      case 0xA6:
      case 0xA7:
      case 0xA9:
      case 0xAB:
      case 0xAE:
      case 0xAF:
      case 0xB1:
      case 0xB3:
      case 0xB4:
      case 0xB5:
      case 0xB6:
      case 0xB8:
      case 0xB9:
      case 0xBB:
      case 0xBE:
      case 0xC1:
      case 0xC7:
      case 0xCA:
      case 0xD1:
      case 0xFD:
        return true;
      default:
        return false;
    }
  }

  bool streams(uint8_t c) const { return c == 0x5C; }

  void start(uint8_t c, std::size_t at) const {
    if (!known(c)) {
      fail(at, "SSD1322 command " + hex(c) + " is not modelled");
    }
    if (pending >= 0) {
      fail(at, "a column's second byte never came");
    }
  }

  void stream(uint8_t, uint8_t byte, std::size_t at) {
    if (pending < 0) {
      pending = byte;
      return;
    }
    const int x = 4 * w.c;
    const int word = pending << 8 | byte;
    for (int k = 0; k < 4; ++k) {
      ram.set(x + k, w.r, word >> (12 - 4 * k) & 15);
    }
    pending = -1;
    w.advance((remap & 1) != 0);
    (void)at;
  }

  void finish(uint8_t c, std::span<const uint8_t> p, std::size_t at) {
    switch (c) {
      case 0x15:
        need(p, {2}, at, "column address");
        if (p[0] > p[1] || p[1] > 119) {
          fail(at, "column window outside 0..119");
        }
        w.c0 = w.c = p[0], w.c1 = p[1];
        break;
      case 0x75:
        need(p, {2}, at, "row address");
        if (p[0] > p[1] || p[1] > 127) {
          fail(at, "row window outside 0..127");
        }
        w.r0 = w.r = p[0], w.r1 = p[1];
        break;
      case 0x5C:
        break;  // the bytes went to the RAM as they came
      case 0xA0:
        need(p, {2}, at, "remap");
        if ((p[0] & 0x02) != 0) {
          fail(at, "column remap is not modelled");
        }
        if ((p[0] & 0x04) == 0) {
          fail(at, "the nibble remap off is not modelled");
        }
        remap = p[0];
        break;
      case 0xA1:
      case 0xA2:
        need(p, {1}, at, c == 0xA1 ? "start line" : "display offset");
        if (p[0] != 0) {
          fail(at, "a start line or offset other than 0 is not modelled");
        }
        break;
      case 0xA4:
        mode = Mode::off;
        break;
      case 0xA5:
        mode = Mode::on;
        break;
      case 0xA6:
        mode = Mode::ram;
        break;
      case 0xA7:
        mode = Mode::inverse;
        break;
      case 0xAE:
        display_on = false;
        break;
      case 0xAF:
        display_on = true;
        break;
      case 0xB4:
      case 0xD1:
        need(p, {2}, at, "display enhancement");
        break;
      case 0xB8:
        need(p, {15}, at, "gray table");
        break;
      case 0xA9:
      case 0xB9:
        need(p, {0}, at, "a command without parameters");
        break;
      case 0xCA:
        need(p, {1}, at, "MUX ratio");
        if (p[0] + 1 < config.height) {
          fail(at, "MUX ratio below the glass's rows");
        }
        break;
      default:
        need(p, {1}, at, "a one-byte setting");
        break;
    }
    if (c >= 0xA4 && c <= 0xAF && c != 0xAB) {
      need(p, {0}, at, "a command without parameters");
    }
  }

  Picture render() const {
    if (pending >= 0) {
      throw Fault("the capture ends inside a column");
    }
    return show(ram, 4 * config.first_column, config.width, config.height, (remap & 0x10) != 0,
                mode, display_on);
  }
};

// --- SSD1327 ---------------------------------------------------------------
// From the SSD1327 datasheet's command table: 0x15 column address (0..63,
// each 2 pixels), 0x75 row address (0..127), 0x81 contrast, 0xA0 remap (bit
// 0 column remap, bit 1 nibble remap, bit 2 vertical increment, bit 4 COM
// remap, bit 6 odd/even COM split), 0xA1 start line, 0xA2 offset,
// 0xA4..0xA7 display mode, 0xA8 MUX ratio, 0xAB function selection A,
// 0xAE / 0xAF, 0xB1 phase length, 0xB3 clock, 0xB6 second precharge, 0xB8
// gray table, 0xB9 linear gray table, 0xBC precharge voltage, 0xBE VCOMH,
// 0xD5 function selection B, 0xFD command lock, 0x2E scrolling off. The
// parameters are sent with D/C low, as commands; every byte with D/C high
// is RAM. A RAM byte holds two pixels: with the nibble remap off, the low
// nibble is SEG 2c, the high nibble SEG 2c+1; the column remap turns the
// segments the other way round (SEG0 at the right).
struct Ssd1327 {
  Ssd1327Config config;
  GrayRam ram{128, 128};
  Window w{0, 63, 0, 127, 0, 0};
  uint8_t remap = 0x00;
  bool display_on = false;
  Mode mode = Mode::ram;

  explicit Ssd1327(const Ssd1327Config& c) : config(c) {}

  static int params(uint8_t c) {
    switch (c) {
      case 0x2E:
      case 0xA4:
      case 0xA5:
      case 0xA6:
      case 0xA7:
      case 0xAE:
      case 0xAF:
      case 0xB9:
        return 0;
      case 0x81:
      case 0xA0:
      case 0xA1:
      case 0xA2:
      case 0xA8:
      case 0xAB:
      case 0xB1:
      case 0xB3:
      case 0xB6:
      case 0xBC:
      case 0xBE:
      case 0xD5:
      case 0xFD:
        return 1;
      case 0x15:
      case 0x75:
        return 2;
      case 0xB8:
        return 15;
      default:
        return -1;
    }
  }

  void apply(uint8_t c, std::span<const uint8_t> p, std::size_t at) {
    switch (c) {
      case 0x15:
        if (p[0] > p[1] || p[1] > 63) {
          fail(at, "column window outside 0..63");
        }
        w.c0 = w.c = p[0], w.c1 = p[1];
        break;
      case 0x75:
        if (p[0] > p[1] || p[1] > 127) {
          fail(at, "row window outside 0..127");
        }
        w.r0 = w.r = p[0], w.r1 = p[1];
        break;
      case 0xA0:
        remap = p[0];
        break;
      case 0xA1:
      case 0xA2:
        if (p[0] != 0) {
          fail(at, "a start line or offset other than 0 is not modelled");
        }
        break;
      case 0xA4:
        mode = Mode::off;
        break;
      case 0xA5:
        mode = Mode::on;
        break;
      case 0xA6:
        mode = Mode::ram;
        break;
      case 0xA7:
        mode = Mode::inverse;
        break;
      case 0xA8:
        if (p[0] + 1 < config.height) {
          fail(at, "MUX ratio below the glass's rows");
        }
        break;
      case 0xAE:
        display_on = false;
        break;
      case 0xAF:
        display_on = true;
        break;
      default:
        break;
    }
  }

  void ram_byte(uint8_t byte) {
    const bool swap = (remap & 0x02) != 0;
    const int first = swap ? byte >> 4 : byte & 15;   // SEG 2c
    const int second = swap ? byte & 15 : byte >> 4;  // SEG 2c + 1
    int s0 = 2 * w.c, s1 = 2 * w.c + 1;
    if ((remap & 0x01) != 0) {
      s0 = 127 - s0, s1 = 127 - s1;
    }
    ram.set(s0, w.r, first);
    ram.set(s1, w.r, second);
    w.advance((remap & 0x04) != 0);
  }

  void play(std::span<const Transfer> capture) {
    for (std::size_t i = 0; i < capture.size(); ++i) {
      const Transfer t = capture[i];
      if (t.line == Line::end) {
        continue;
      }
      if (t.line == Line::data) {
        ram_byte(t.byte);
        continue;
      }
      const int n = params(t.byte);
      if (n < 0) {
        fail(i, "SSD1327 command " + hex(t.byte) + " is not modelled");
      }
      std::vector<uint8_t> p;
      std::size_t j = i + 1;
      for (; j < capture.size() && static_cast<int>(p.size()) < n; ++j) {
        if (capture[j].line == Line::end) {
          continue;
        }
        if (capture[j].line != Line::command) {
          fail(j, "a parameter sent as data (SSD1327 takes them as commands)");
        }
        p.push_back(capture[j].byte);
      }
      if (static_cast<int>(p.size()) < n) {
        fail(i, "the capture ends inside " + hex(t.byte));
      }
      apply(t.byte, p, i);
      i = j - 1;
    }
  }

  Picture render() const {
    return show(ram, 0, config.width, config.height, (remap & 0x10) != 0, mode, display_on);
  }
};

}  // namespace

Picture play_ssd1322(const Ssd1322Config& config, std::span<const Transfer> capture) {
  Ssd1322 model(config);
  play_dc(model, capture);
  return model.render();
}

Picture play_ssd1327(const Ssd1327Config& config, std::span<const Transfer> capture) {
  Ssd1327 model(config);
  model.play(capture);
  return model.render();
}

}  // namespace models
