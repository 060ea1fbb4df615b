// The IT8951's host protocol over SPI, as far as loading an area of the image
// buffer and showing it: what the model keeps is the target address (the
// LISAR registers), the area being loaded with its bits per pixel and word
// endianness, the image buffer, and what the last display command showed.
//
// From the IT8951's programming guide for the SPI interface: each
// transaction (chip select low to high) starts with a preamble word, 0x6000
// for a command and 0x0000 for data (0x1000, a read, is not modelled: the
// examples read nothing); every word goes MSB first on the wire. Commands:
// SYS_RUN 0x0001, STANDBY 0x0002, SLEEP 0x0003, REG_WR 0x0011 (address,
// value), LD_IMG_AREA 0x0021 (argument, x, y, width, height), LD_IMG_END
// 0x0022, DPY_AREA 0x0034 (x, y, width, height, mode), VCOM 0x0039 (1, then
// the value, sets it). LD_IMG_AREA's argument: bits 9:8 the endianness (0
// little: the area's first pixel in a word's low bits; 1 big: the word's two
// bytes the other way round), bits 5:4 the bits per pixel (0 2, 1 3, 2 4,
// 3 8), bits 1:0 the rotation. A row of the area starts on a new word. A
// packed pixel fills the top bits of its byte in the buffer, which holds 8
// bits a pixel.
#include <optional>

#include "play.h"

namespace models {
namespace {

constexpr uint16_t kLisar = 0x0208;    // LISAR[15:0]; LISAR + 2 holds [31:16]
constexpr uint16_t kI80cpcr = 0x0004;  // packed-write enable

struct It8951 {
  It8951Config config;
  std::vector<uint8_t> buffer, shown_buffer;
  bool shown = false;
  uint32_t lisar = 0;
  uint16_t command = 0;
  bool in_command = false;
  std::vector<uint16_t> args;
  // The area being loaded, once LD_IMG_AREA has its arguments.
  bool loading = false;
  int bpp = 0, ax = 0, ay = 0, aw = 0, ah = 0;
  bool big = false;
  int row = 0, word_in_row = 0;

  explicit It8951(const It8951Config& c) : config(c), buffer(index(0, c.height, c.width), 0xFF) {}

  static std::size_t wanted(uint16_t c) {
    switch (c) {
      case 0x0001:
      case 0x0002:
      case 0x0003:
      case 0x0022:
        return 0;
      case 0x0011:
      case 0x0039:
        return 2;
      case 0x0021:
      case 0x0034:
        return 5;
      default:
        return SIZE_MAX;
    }
  }

  void transaction(std::span<const uint8_t> bytes, std::size_t at) {
    if (bytes.empty()) {
      return;
    }
    if (bytes.size() % 2 != 0) {
      fail(at, "a transaction of an odd number of bytes");
    }
    const auto word = [&](std::size_t i) {
      return static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    };
    const std::size_t words = bytes.size() / 2;
    const uint16_t preamble = word(0);
    if (preamble == 0x6000) {
      if (words != 2) {
        fail(at, "a command transaction of " + std::to_string(words) + " words");
      }
      begin(word(1), at);
    } else if (preamble == 0x0000) {
      for (std::size_t i = 1; i < words; ++i) {
        data(word(i), at);
      }
    } else {
      fail(at, "preamble " + hex(preamble) + " (reads are not modelled)");
    }
  }

  void begin(uint16_t c, std::size_t at) {
    if (in_command && args.size() < wanted(command)) {
      fail(at, "a command before the last had its arguments");
    }
    if (loading && c != 0x0022) {
      fail(at, "a command while an area is loading (LD_IMG_END first)");
    }
    if (wanted(c) == SIZE_MAX) {
      fail(at, "IT8951 command " + hex(c) + " is not modelled");
    }
    command = c, in_command = true, args.clear();
    if (c == 0x0022) {
      if (!loading) {
        fail(at, "LD_IMG_END without LD_IMG_AREA");
      }
      if (row != ah) {
        fail(at, "LD_IMG_END before the area's last row");
      }
      loading = false;
    }
  }

  void data(uint16_t w, std::size_t at) {
    if (loading) {
      return pixels(w, at);
    }
    if (!in_command || args.size() >= wanted(command)) {
      fail(at, "data with no command to take it");
    }
    args.push_back(w);
    if (args.size() == wanted(command)) {
      apply(at);
    }
  }

  void apply(std::size_t at) {
    switch (command) {
      case 0x0011:
        if (args[0] == kLisar) {
          lisar = (lisar & 0xFFFF0000u) | args[1];
        } else if (args[0] == kLisar + 2) {
          lisar = (lisar & 0xFFFFu) | static_cast<uint32_t>(args[1]) << 16;
        } else if (args[0] == kI80cpcr) {
          if (args[1] != 1) {
            fail(at, "packed writes switched off (I80CPCR 0)");
          }
        } else {
          fail(at, "register " + hex(args[0]) + " is not modelled");
        }
        break;
      case 0x0039:
        if (args[0] != 1) {
          fail(at, "VCOM read is not modelled");
        }
        break;
      case 0x0021: {
        const uint16_t arg = args[0];
        static constexpr int kBits[] = {2, 3, 4, 8};
        bpp = kBits[arg >> 4 & 3];
        if (bpp == 3) {
          fail(at, "3 bits a pixel is not modelled");
        }
        if ((arg & 3) != 0) {
          fail(at, "rotated loads are not modelled");
        }
        if ((arg >> 8) > 1 || (arg & 0xCC) != 0) {
          fail(at, "LD_IMG_AREA argument " + hex(arg));
        }
        big = ((arg >> 8 & 1) != 0);
        ax = args[1], ay = args[2], aw = args[3], ah = args[4];
        if (aw == 0 || ah == 0 || ax + aw > config.width || ay + ah > config.height) {
          fail(at, "an area outside the panel");
        }
        if (lisar != config.buffer) {
          fail(at, "LISAR is not the image buffer's address");
        }
        loading = true, row = 0, word_in_row = 0;
        break;
      }
      case 0x0034: {
        const int x = args[0], y = args[1], w = args[2], h = args[3];
        if (w == 0 || h == 0 || x + w > config.width || y + h > config.height) {
          fail(at, "DPY_AREA outside the panel");
        }
        if (args[4] > 7) {
          fail(at, "display mode " + hex(args[4]));
        }
        if (!shown) {
          shown_buffer.assign(buffer.size(), 0xFF), shown = true;
        }
        for (int r = y; r < y + h; ++r) {
          for (int c = x; c < x + w; ++c) {
            const auto i = index(c, r, config.width);
            shown_buffer[i] = buffer[i];
          }
        }
        break;
      }
      default:
        break;
    }
  }

  void pixels(uint16_t w, std::size_t at) {
    if (row >= ah) {
      fail(at, "more pixel words than the area holds");
    }
    if (big) {
      w = static_cast<uint16_t>(w >> 8 | (w & 0xFF) << 8);
    }
    const int per_word = 16 / bpp;
    for (int k = 0; k < per_word; ++k) {
      const int x = word_in_row * per_word + k;
      if (x >= aw) {
        break;
      }
      const int v = w >> (k * bpp) & ((1 << bpp) - 1);
      buffer[index(ax + x, ay + row, config.width)] = static_cast<uint8_t>(v << (8 - bpp));
    }
    if (++word_in_row == (aw * bpp + 15) / 16) {
      word_in_row = 0, ++row;
    }
  }

  Picture render() const {
    if (loading) {
      throw Fault("the capture ends while an area is loading");
    }
    if (!shown) {
      throw Fault("nothing was shown (DPY_AREA)");
    }
    Picture out{config.width, config.height, Pixels::gray8, {}};
    out.value.assign(shown_buffer.begin(), shown_buffer.end());
    return out;
  }
};

}  // namespace

Picture play_it8951(const It8951Config& config, std::span<const Transfer> capture) {
  It8951 model(config);
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i < capture.size(); ++i) {
    if (capture[i].line == Line::end) {
      model.transaction(bytes, i);
      bytes.clear();
    } else {
      bytes.push_back(capture[i].byte);
    }
  }
  if (!bytes.empty()) {
    fail(capture.size(), "the capture ends inside a transaction");
  }
  return model.render();
}

}  // namespace models
