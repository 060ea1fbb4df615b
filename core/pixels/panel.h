// Panel sizes: which sizes a .lui file can hold, how a larger picture is cut
// into bands that each fit one, and the size a picture gets when none is
// asked for. Shared by every program that makes .lui files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// The most pixels one .lui file holds: a payload of 65535 bytes uncompressed.
constexpr int64_t kMaxFilePixels = 4 * int64_t{0xFFFF};

// The heights of the bands, top first, that a width x height picture is
// stored in: {height} when one file holds it; empty when no bands can
// (width x height is not a multiple of 4, or a side is not 1 to 65535).
//
// The rule: as few bands as the file's limit allows, every band but the last
// of one height, the least that covers the picture in that many bands while
// keeping width x rows a multiple of 4 (any rows for a width that is a
// multiple of 4, an even number for one that is even, a multiple of 4 for an
// odd width); the last band holds the rest, never more rows than the others.
// 800x480 gives two bands of 240 rows, 1872x1404 ten of 128 and one of 124.
// Every width up to 65535 takes 4 rows in one file, so any size whose pixel
// count is a multiple of 4 can be cut.
std::vector<int> band_heights(int width, int height);

// Why a width x height panel can be stored neither in one file nor as bands,
// naming the nearest heights of that width that can; empty when it can. For
// a size of at most 262140 pixels this is unstorable_size_message.
std::string panel_size_message(int width, int height);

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
