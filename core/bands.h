// A picture larger than one .lui file holds, stored as bands: horizontal
// strips of the full width, each a .lui file of its own, and a band table, a
// small text file beside them that says how they make the picture. Every
// program reads and writes tables through these functions, and checks a set
// of bands against its table here.
//
// The table (docs/FORMAT.md, "Bands"): the first line names the format and
// the whole picture's size; then one line per band, top to bottom, its first
// row and its file, named without a folder and found beside the table. Lines
// starting with '#' and empty lines are for people and are skipped.
//
//   lui-bands 800x480
//   # first row, then its .lui file, top to bottom
//   0 photo.0.lui
//   240 photo.1.lui
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace graypak {

// What a band table starts with.
constexpr std::string_view kBandTableMagic = "lui-bands ";

// The most bytes a band table may have: far more than the longest luimake
// writes (16384 bands of a 65535-pixel-wide picture, each named in 255
// bytes), yet a bound on what a reader takes in.
constexpr std::size_t kMaxBandTableBytes = std::size_t{8} << 20;

// One line of a table: a band's first row and its file.
struct BandEntry {
  int y = 0;
  std::string file;
  int line = 0;  // its line in the table's text, from 1; 0 when the table was not read from text
};

struct BandTable {
  int width = 0;  // the whole picture's
  int height = 0;
  std::vector<BandEntry> bands;  // top first
};

// The file of band `index` of the picture `stem`: "photo" gives "photo.0.lui".
std::string band_file_name(std::string_view stem, std::size_t index);

// The table of a width x height picture cut as band_heights (core/pixels/
// panel.h) cuts it, its bands named after `stem`; no bands when none can
// hold it.
BandTable band_table(int width, int height, std::string_view stem);

// The table as the text a file holds.
std::string band_table_text(const BandTable& table);

// Whether `bytes` start as a band table does (a .lui file never does).
bool looks_like_band_table(std::span<const uint8_t> bytes);

// Reads a table's text. False with "line N: what is wrong" in `error` when it
// is not a band table, a line is not one, a band's row is not below the one
// before it or past the picture, or a file is named with a folder.
bool read_band_table(std::string_view text, BandTable& out, std::string& error);

// A band's file as the caller found it: its bytes, or why it could not be
// read ("No such file or directory").
struct BandFile {
  std::span<const uint8_t> bytes;
  std::string error;
};

// The picture a table's bands make.
struct JoinedBands {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> levels;  // one byte 0..3 a pixel, rows top first
  std::size_t payload = 0;      // the bands' payloads together, in bytes
};

// Checks each band's file (files[i] is table.bands[i]'s) against the table:
// it was read and is a good .lui file, as wide as the table's picture, and
// starts on the row after the band above (the first on row 0), the last
// ending on the picture's last row. Then joins their levels into the whole
// picture. False at the first fault with "line N: FILE: what is wrong" in
// `error` (no "line N: " for a table not read from text).
bool join_bands(const BandTable& table, std::span<const BandFile> files, JoinedBands& out,
                std::string& error);

// The table that band files given without one stand for, in the order given
// (each band starting where the one before ends, by the heights their
// headers state; the width is the first's): for a reader given the files
// alone, which join_bands then checks as it checks any table.
BandTable implied_band_table(std::span<const std::string> names, std::span<const BandFile> files);

}  // namespace graypak
