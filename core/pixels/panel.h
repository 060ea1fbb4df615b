// Panel sizes: which sizes a .lui file can hold, and the size a picture gets
// when none is asked for. Shared by every program that makes .lui files.
#pragma once

#include <cstdint>
#include <string>

namespace graypak {

// The panel a picture gets by default when it is too large to store whole.
constexpr int kDefaultPanelWidth = 320;
constexpr int kDefaultPanelHeight = 240;

// Whether a width x height picture can be stored: the header holds each in
// 16 bits, and the packed image is width * height / 4 bytes, so width *
// height must be a multiple of 4 and the payload, even uncompressed, must fit
// the header's 16-bit length.
constexpr bool storable_size(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= 0xFFFF && height <= 0xFFFF &&
         width * height % 4 == 0 && width * height / 4 <= 0xFFFF;
}

// Why a width x height picture cannot be stored, naming the nearest sizes of
// that width that can ("a .lui file cannot hold 250x121: ...; nearest that
// work: 250x120 or 250x122"); empty when it can. Every program that takes a
// panel size from a person says it in these words.
std::string unstorable_size_message(int width, int height);

struct PanelSize {
  int width = 0;
  int height = 0;
};

// The size a width x height picture gets when none is asked for: its own when
// it can be stored, else the largest size within 320 x 240 with its shape
// (rounded to the nearest pixel); then, if the pixel count is not a multiple
// of 4, the height is trimmed by the fewest rows (at most 3) that make it one,
// or, for a picture too short for that, the width grows by the fewest
// columns that do (1x1 becomes 4x1, 5x3 becomes 8x3).
PanelSize default_panel_size(int width, int height);

}  // namespace graypak
