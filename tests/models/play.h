// What the models share: faults that name the transfer, parameter counts,
// and the walk over a capture for controllers that take a command with D/C
// low and its parameters (or RAM bytes) as data after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "models.h"

namespace models {

[[noreturn]] void fail(std::size_t at, const std::string& why);

std::string hex(unsigned value);

// Refuses a parameter count that is none of `counts`.
void need(std::span<const uint8_t> params, std::initializer_list<std::size_t> counts,
          std::size_t at, const char* command);

// The RAM writes a model streams, and the commands it finishes: for each
// command byte, `start(cmd, at)` (which refuses one it does not know); each
// data byte after it goes to `stream(cmd, byte, at)` when `streams(cmd)`,
// else is kept as a parameter for `finish(cmd, params, at)`, called when the
// next command comes or the capture ends. Chip select is not looked at:
// these controllers keep a command going across it.
template <class Model>
void play_dc(Model& model, std::span<const Transfer> capture) {
  int cmd = -1;
  std::size_t at = 0;
  std::vector<uint8_t> params;
  for (std::size_t i = 0; i < capture.size(); ++i) {
    const Transfer t = capture[i];
    if (t.line == Line::end) continue;
    if (t.line == Line::command) {
      if (cmd >= 0) model.finish(static_cast<uint8_t>(cmd), params, at);
      cmd = t.byte;
      at = i;
      params.clear();
      model.start(t.byte, at);
      continue;
    }
    if (cmd < 0) fail(i, "data before any command");
    if (model.streams(static_cast<uint8_t>(cmd))) {
      model.stream(static_cast<uint8_t>(cmd), t.byte, i);
    } else {
      params.push_back(t.byte);
    }
  }
  if (cmd >= 0) model.finish(static_cast<uint8_t>(cmd), params, at);
}

// A 1-bit RAM, a byte for 8 pixels along x (MSB the lowest x), rows along y.
struct BitRam {
  int width = 0;  // in pixels, a multiple of 8
  int height = 0;
  std::vector<uint8_t> bytes;
  BitRam() = default;
  BitRam(int w, int h, uint8_t fill) : width(w), height(h), bytes(index(0, h, w / 8), fill) {}
  uint8_t& byte(int xbyte, int y) { return bytes[index(xbyte, y, width / 8)]; }
  int bit(int x, int y) const { return bytes[index(x / 8, y, width / 8)] >> (7 - x % 8) & 1; }
};

}  // namespace models
