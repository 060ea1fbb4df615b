// Reading the captures the simulators write, and what every model shares.
#include <cstdio>
#include <string>

#include "play.h"

namespace models {

// Throws a Fault whose message leads with the index of the transfer where the check failed.
void fail(std::size_t at, const std::string& why) {
  throw Fault("transfer " + std::to_string(at) + ": " + why);
}

std::string hex(unsigned value) {
  char text[16];
  // At least two uppercase hex digits; 16 bytes hold any 32-bit value as "0x" plus eight digits.
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// Returns if the parameter count equals any of `counts`, else fails naming the command and the
// count it got; an empty `counts` always fails.
void need(std::span<const uint8_t> params, std::initializer_list<std::size_t> counts,
          std::size_t at, const char* command) {
  for (const std::size_t n : counts) {
    if (params.size() == n) {
      return;
    }
  }
  fail(at, std::string(command) + " with " + std::to_string(params.size()) + " parameter bytes");
}

std::vector<Transfer> read_capture(std::span<const uint8_t> file) {
  if (file.size() % 2 != 0) {
    throw Fault("capture of an odd number of bytes");
  }
  std::vector<Transfer> out;
  out.reserve(file.size() / 2);
  // Each transfer is two bytes: its kind ('C' command, 'D' data, 'E' end), then its byte.
  for (std::size_t i = 0; i < file.size(); i += 2) {
    const uint8_t kind = file[i];
    const uint8_t byte = file[i + 1];
    if (kind == 'C') {
      out.push_back({Line::command, byte});
    } else if (kind == 'D') {
      out.push_back({Line::data, byte});
    } else if (kind == 'E' && byte == 0) {
      out.push_back({Line::end, 0});
    } else {
      // `i` is the byte offset in the file, twice the transfer's index.
      throw Fault("capture byte " + std::to_string(i) + ": not a transfer (" + hex(kind) + ")");
    }
  }
  return out;
}

}  // namespace models
