// The two-RAM e-paper controllers: UC8151 / IL0373 and SSD1680 / SSD1675 /
// SSD1677. What each keeps is what decides where a RAM byte lands: for the
// UC8151 the resolution and the partial window, for the SSD1680 the RAM
// window, the address counters and the data entry mode. The pictures are
// taken when the firmware refreshes, as the glass keeps what it was last
// driven to.
#include <algorithm>
#include <array>
#include <optional>

#include "play.h"

namespace models {
namespace {

// --- UC8151 / IL0373 -------------------------------------------------------
// From the UC8151C datasheet's command table (IL0373's is the same for
// these): PSR 0x00, PWR 0x01, POF 0x02, PFS 0x03, PON 0x04, BTST 0x06,
// DSLP 0x07 (check code 0xA5), DTM1 0x10, DSP 0x11, DRF 0x12, DTM2 0x13,
// the LUTs 0x20 (VCOM) to 0x24 (WW, BW, WB, BB), PLL 0x30, TSE 0x41, CDI
// 0x50, TCON 0x60, TRES 0x61, VDCS 0x82, PTL 0x90, PTIN 0x91, PTOUT 0x92.
struct Uc8151 {
  Uc8151Config config;
  int ram_width;
  int ram_height = 296;
  BitRam old_ram, new_ram;
  uint8_t psr = 0;
  bool psr_set = false;
  int hres = 0, vres = 0;  // TRES; 0 until set
  bool partial = false;    // between PTIN and PTOUT
  int px0 = 0, px1 = 0, py0 = 0, py1 = 0;
  bool window_set = false;
  bool power = false;
  std::array<bool, 5> lut{};
  // Where DTM1 or DTM2 writes next, in bytes along x, and the window it fills.
  int xbyte = 0, y = 0, x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  std::optional<std::pair<BitRam, BitRam>> shown;

  explicit Uc8151(const Uc8151Config& c)
      : config(c),
        ram_width(std::max(160, (c.width + 7) / 8 * 8)),
        ram_height(std::max(296, c.height)),
        old_ram(ram_width, ram_height, 0),
        new_ram(ram_width, ram_height, 0) {}

  static bool known(uint8_t c) {
    switch (c) {
      case 0x00:
      case 0x01:
      case 0x02:
      case 0x03:
      case 0x04:
      case 0x06:
      case 0x07:
      case 0x10:
      case 0x11:
      case 0x12:
      case 0x13:
      case 0x20:
      case 0x21:
      case 0x22:
      case 0x23:
      case 0x24:
      case 0x30:
      case 0x41:
      case 0x50:
      case 0x60:
      case 0x61:
      case 0x82:
      case 0x90:
      case 0x91:
      case 0x92:
        return true;
      default:
        return false;
    }
  }

  bool streams(uint8_t c) const { return c == 0x10 || c == 0x13; }

  void start(uint8_t c, std::size_t at) {
    if (!known(c)) {
      fail(at, "UC8151 command " + hex(c) + " is not modelled");
    }
    if (!streams(c)) {
      return;
    }
    // A data transmission starts at the window's first byte: the partial
    // window in partial mode, else the whole resolution.
    if (hres == 0) {
      fail(at, "RAM written before the resolution (0x61)");
    }
    if (partial) {
      if (!window_set) {
        fail(at, "partial mode without a window (0x90)");
      }
      x0 = px0 / 8, x1 = px1 / 8, y0 = py0, y1 = py1;
    } else {
      x0 = 0, x1 = hres / 8 - 1, y0 = 0, y1 = vres - 1;
    }
    xbyte = x0, y = y0;
  }

  void stream(uint8_t c, uint8_t byte, std::size_t at) {
    if (y > y1) {
      fail(at, "more bytes than the window holds after " + hex(c));
    }
    (c == 0x10 ? old_ram : new_ram).byte(xbyte, y) = byte;
    if (++xbyte > x1) {
      xbyte = x0, ++y;
    }
  }

  void finish(uint8_t c, std::span<const uint8_t> p, std::size_t at) {
    switch (c) {
      case 0x00:
        need(p, {1, 2}, at, "PSR");
        psr = p[0], psr_set = true;
        break;
      case 0x01:
        need(p, {4, 5}, at, "PWR");
        break;
      case 0x02:
        need(p, {0}, at, "POF"), power = false;
        break;
      case 0x03:
        need(p, {1}, at, "PFS");
        break;
      case 0x04:
        need(p, {0}, at, "PON"), power = true;
        break;
      case 0x06:
        need(p, {3}, at, "BTST");
        break;
      case 0x07:
        need(p, {1}, at, "DSLP");
        if (p[0] != 0xA5) {
          fail(at, "DSLP without its check code 0xA5");
        }
        break;
      case 0x11:
        need(p, {0, 1}, at, "DSP");
        break;
      case 0x12:
        refresh(p, at);
        break;
      case 0x20:
      case 0x21:
      case 0x22:
      case 0x23:
      case 0x24:
        need(p, {42, 44}, at, "a LUT");
        lut[c - 0x20] = true;
        break;
      case 0x30:
        need(p, {1}, at, "PLL");
        break;
      case 0x41:
        need(p, {1}, at, "TSE");
        break;
      case 0x50:
        need(p, {1}, at, "CDI");
        break;
      case 0x60:
        need(p, {1}, at, "TCON");
        break;
      case 0x61:
        // TRES: HRES[7:3], VRES[8], VRES[7:0].
        need(p, {3}, at, "TRES");
        hres = p[0] & 0xF8;
        vres = (p[1] & 1) << 8 | p[2];
        if (hres == 0 || vres == 0 || hres > ram_width || vres > ram_height) {
          fail(at, "TRES outside the RAM");
        }
        break;
      case 0x82:
        need(p, {1}, at, "VDCS");
        break;
      case 0x90:
        // PTL: HRST[7:3], HRED[7:3] (its low bits 111), VRST[8], VRST[7:0],
        // VRED[8], VRED[7:0], PT_SCAN.
        need(p, {7}, at, "PTL");
        px0 = p[0] & 0xF8, px1 = p[1] | 0x07;
        py0 = (p[2] & 1) << 8 | p[3], py1 = (p[4] & 1) << 8 | p[5];
        if (px0 > px1 || py0 > py1 || px1 >= ram_width || py1 >= ram_height) {
          fail(at, "PTL window empty or outside the RAM");
        }
        window_set = true;
        break;
      case 0x91:
        need(p, {0}, at, "PTIN"), partial = true;
        break;
      case 0x92:
        need(p, {0}, at, "PTOUT"), partial = false;
        break;
      default:
        break;  // 0x10, 0x13: the bytes went to the RAM as they came
    }
  }

  void refresh(std::span<const uint8_t> p, std::size_t at) {
    need(p, {0}, at, "DRF");
    if (!power) {
      fail(at, "refresh (0x12) with the power off (0x04 first)");
    }
    // Four grays need the waveforms from the registers (PSR REG, bit 5) in
    // black-and-white mode (KW/R, bit 4), all five of them loaded.
    if (!psr_set || (psr & 0x30) != 0x30) {
      fail(at, "refresh without PSR's REG and KW bits");
    }
    if (!std::all_of(lut.begin(), lut.end(), [](bool b) { return b; })) {
      fail(at, "refresh before all five LUTs (0x20 to 0x24)");
    }
    shown.emplace(old_ram, new_ram);
  }

  Picture render() const {
    if (!shown) {
      throw Fault("the panel was never refreshed (0x12)");
    }
    Picture out{config.width, config.height, Pixels::level2, {}};
    // PSR's UD (bit 3) and SHL (bit 2) set scan directions: clear, the glass
    // shows the RAM turned over on that axis.
    const bool up = (psr >> 3 & 1) != 0;
    const bool right = (psr >> 2 & 1) != 0;
    for (int y = 0; y < config.height; ++y) {
      for (int x = 0; x < config.width; ++x) {
        const int rx = right ? x : config.width - 1 - x;
        const int ry = up ? y : config.height - 1 - y;
        const int code = shown->first.bit(rx, ry) << 1 | shown->second.bit(rx, ry);
        out.value.push_back(static_cast<uint16_t>(config.inverted ? 3 - code : code));
      }
    }
    return out;
  }
};

// --- SSD1680 / SSD1675 / SSD1677 -------------------------------------------
// From the SSD1680 datasheet's command table (SSD1675's and SSD1677's agree
// on these; SSD1677 takes X in pixels, two bytes each, as its drivers send
// it): 0x01 driver output control (MUX, then GD, SM, TB), 0x03 gate
// voltage, 0x04 source voltage, 0x0C booster soft start, 0x10 deep sleep,
// 0x11 data entry mode (ID[1:0] the X and Y directions, AM the axis that
// moves first), 0x12 software reset, 0x18 temperature sensor, 0x1A
// temperature register, 0x20 master activation, 0x21 display update
// control 1 (RAM options: normal, bypass as 0, inverse), 0x22 display
// update control 2, 0x24 write BW RAM, 0x26 write RED RAM, 0x2C VCOM,
// 0x32 the waveform table, 0x3C border, 0x3F end option, 0x44 / 0x45 the
// RAM window, 0x4E / 0x4F the address counters.
struct Ssd1680 {
  Ssd1680Config config;
  int ram_width, ram_height;
  BitRam bw, red;
  uint8_t entry = 0x03;                // the reset value: X and Y increment, X first
  int xs = 0, xe = 0, ys = 0, ye = 0;  // the window, X in bytes
  int xc = 0, yc = 0;                  // the counters
  uint8_t options = 0x00;              // 0x21's A: RED option high nibble, BW low
  bool tb = false;                     // 0x01: gates scanned from the last one
  int gates = 0;
  bool lut = false;
  std::optional<uint8_t> update;  // 0x22
  std::optional<std::pair<BitRam, BitRam>> shown;

  explicit Ssd1680(const Ssd1680Config& c)
      : config(c),
        ram_width(std::max(c.x_in_pixels ? 680 : 176, (c.width + 7) / 8 * 8)),
        ram_height(std::max(c.x_in_pixels ? 960 : 296, c.height)),
        bw(ram_width, ram_height, 0),
        red(ram_width, ram_height, 0) {
    reset();
  }

  void reset() {
    entry = 0x03, options = 0, tb = false;
    xs = 0, xe = ram_width / 8 - 1, ys = 0, ye = ram_height - 1, xc = 0, yc = 0;
  }

  static bool known(uint8_t c) {
    switch (c) {
      case 0x01:
      case 0x03:
      case 0x04:
      case 0x0C:
      case 0x10:
      case 0x11:
      case 0x12:
      case 0x18:
      case 0x1A:
      case 0x20:
      case 0x21:
      case 0x22:
      case 0x24:
      case 0x26:
      case 0x2C:
      case 0x32:
      case 0x3C:
      case 0x3F:
      case 0x44:
      case 0x45:
      case 0x4E:
      case 0x4F:
        return true;
      default:
        return false;
    }
  }

  bool streams(uint8_t c) const { return c == 0x24 || c == 0x26; }

  void start(uint8_t c, std::size_t at) const {
    if (!known(c)) {
      fail(at, "SSD1680 command " + hex(c) + " is not modelled");
    }
    if (streams(c)) {
      check_window(at);
    }
  }

  // The counter steps from the start toward the end in the entry mode's
  // direction and goes back to the start past the end, so a window is given
  // in that order (start above end when decrementing).
  static bool step(int& counter, int start, int end, bool increment) {
    counter += increment ? 1 : -1;
    if (increment ? counter > end : counter < end) {
      counter = start;
      return true;
    }
    return false;
  }

  void stream(uint8_t c, uint8_t byte, std::size_t at) {
    if (xc < 0 || xc >= ram_width / 8 || yc < 0 || yc >= ram_height) {
      fail(at, "address counter outside the RAM");
    }
    (c == 0x24 ? bw : red).byte(xc, yc) = byte;
    const bool xinc = (entry & 1) != 0, yinc = (entry >> 1 & 1) != 0;
    if ((entry & 4) != 0) {
      if (step(yc, ys, ye, yinc)) {
        step(xc, xs, xe, xinc);
      }
    } else {
      if (step(xc, xs, xe, xinc)) {
        step(yc, ys, ye, yinc);
      }
    }
  }

  void check_window(std::size_t at) const {
    const bool xinc = (entry & 1) != 0, yinc = (entry >> 1 & 1) != 0;
    if ((xinc ? xs > xe : xs < xe) || (yinc ? ys > ye : ys < ye)) {
      fail(at, "RAM window runs against the data entry mode");
    }
  }

  void finish(uint8_t c, std::span<const uint8_t> p, std::size_t at) {
    const bool px = config.x_in_pixels;
    switch (c) {
      case 0x01:
        need(p, {3}, at, "driver output control");
        gates = (p[0] | (p[1] & 1) << 8) + 1;
        if ((p[2] & 0x06) != 0) {
          fail(at, "interlaced gate scan (GD, SM) is not modelled");
        }
        tb = ((p[2] & 1) != 0);
        break;
      case 0x03:
        need(p, {1}, at, "gate voltage");
        break;
      case 0x04:
        need(p, {3}, at, "source voltage");
        break;
      case 0x0C:
        need(p, {4, 5}, at, "booster soft start");
        break;
      case 0x10:
        need(p, {1}, at, "deep sleep");
        break;
      case 0x11:
        need(p, {1}, at, "data entry mode");
        if (p[0] > 7) {
          fail(at, "data entry mode " + hex(p[0]));
        }
        entry = p[0];
        break;
      case 0x12:
        need(p, {0}, at, "software reset"), reset();
        break;
      case 0x18:
        need(p, {1}, at, "temperature sensor");
        break;
      case 0x1A:
        need(p, {2}, at, "temperature register");
        break;
      case 0x20:
        activate(p, at);
        break;
      case 0x21: {
        need(p, {1, 2}, at, "display update control 1");
        const auto fine = [](int o) { return o == 0 || o == 4 || o == 8; };
        if (!fine(p[0] >> 4) || !fine(p[0] & 15)) {
          fail(at, "RAM option " + hex(p[0]));
        }
        options = p[0];
        break;
      }
      case 0x22:
        need(p, {1}, at, "display update control 2"), update = p[0];
        break;
      case 0x2C:
        need(p, {1}, at, "VCOM");
        break;
      case 0x32:
        // The table's length differs across the family: 153 bytes for the
        // SSD1680, 70 and 76 for the SSD1675 and SSD1675A, 105 and 112 for
        // SSD1677 panels.
        need(p, {70, 76, 105, 112, 153}, at, "the waveform table");
        lut = true;
        break;
      case 0x3C:
        need(p, {1}, at, "border");
        break;
      case 0x3F:
        need(p, {1}, at, "end option");
        break;
      case 0x44:
        if (px) {
          need(p, {4}, at, "RAM X window");
          const int s = p[0] | (p[1] & 3) << 8, e = p[2] | (p[3] & 3) << 8;
          if (s % 8 != 0 || e % 8 != 7) {
            fail(at, "RAM X window not on whole bytes");
          }
          xs = s / 8, xe = e / 8;
        } else {
          need(p, {2}, at, "RAM X window");
          xs = p[0] & 0x3F, xe = p[1] & 0x3F;
        }
        if (std::max(xs, xe) >= ram_width / 8) {
          fail(at, "RAM X window outside the RAM");
        }
        break;
      case 0x45:
        need(p, {4}, at, "RAM Y window");
        ys = p[0] | (p[1] & 3) << 8, ye = p[2] | (p[3] & 3) << 8;
        if (std::max(ys, ye) >= ram_height) {
          fail(at, "RAM Y window outside the RAM");
        }
        break;
      case 0x4E:
        if (px) {
          need(p, {2}, at, "RAM X counter");
          const int x = p[0] | (p[1] & 3) << 8;
          if (x % 8 != 0) {
            fail(at, "RAM X counter not on a whole byte");
          }
          xc = x / 8;
        } else {
          need(p, {1}, at, "RAM X counter");
          xc = p[0] & 0x3F;
        }
        break;
      case 0x4F:
        need(p, {2}, at, "RAM Y counter");
        yc = p[0] | (p[1] & 3) << 8;
        break;
      default:
        break;  // 0x24, 0x26: the bytes went to the RAM as they came
    }
  }

  void activate(std::span<const uint8_t> p, std::size_t at) {
    need(p, {0}, at, "master activation");
    if (!update) {
      fail(at, "master activation before display update control 2 (0x22)");
    }
    if (!lut) {
      fail(at, "four grays need the waveform table (0x32) before master activation");
    }
    // Bit 4 of 0x22 loads the waveform from OTP, over the one sent in 0x32.
    if ((*update & 0x10) != 0) {
      fail(at, "0x22 " + hex(*update) + " loads the OTP waveform over 0x32's");
    }
    if (gates < config.height) {
      fail(at, "driver output control scans fewer gates than the glass");
    }
    shown.emplace(bw, red);
  }

  static int option(int bit, int o) { return o == 0 ? bit : o == 4 ? 0 : 1 - bit; }

  Picture render() const {
    if (!shown) {
      throw Fault("the panel was never refreshed (0x20)");
    }
    Picture out{config.width, config.height, Pixels::level2, {}};
    for (int y = 0; y < config.height; ++y) {
      const int ry = tb ? config.height - 1 - y : y;
      for (int x = 0; x < config.width; ++x) {
        const int r = option(shown->second.bit(x, ry), options >> 4);
        const int b = option(shown->first.bit(x, ry), options & 15);
        const int code = r << 1 | b;
        out.value.push_back(static_cast<uint16_t>(config.inverted ? 3 - code : code));
      }
    }
    return out;
  }
};

}  // namespace

Picture play_uc8151(const Uc8151Config& config, std::span<const Transfer> capture) {
  Uc8151 model(config);
  play_dc(model, capture);
  return model.render();
}

Picture play_ssd1680(const Ssd1680Config& config, std::span<const Transfer> capture) {
  Ssd1680 model(config);
  play_dc(model, capture);
  return model.render();
}

}  // namespace models
