// The C export: .lui files as a C/C++ header that firmware compiles in, one
// picture, a table of frames, or the bands of a picture too big for one file. Every program writes
// headers through these functions, so the same file gives the same text wherever it is exported.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace graypak {

// `name` as a C identifier: every character other than an ASCII letter or
// digit becomes '_', and a leading digit gets a '_' in front.
std::string c_identifier(std::string_view name);

// The array name of a file: `c_identifier` of its base name less a ".lui"
// extension, plus "_lui" ("2nd shot.lui" gives "_2nd_shot_lui").
std::string c_array_name(std::string_view file_name);

// The first line of every header written here: it says which program wrote
// the file, so that writing it again may replace it without asking.
inline constexpr std::string_view kCHeaderMarker =
    "/* Made by graypak's luimake or luiview, which write over it when asked to. */\n";

// A header holding one whole .lui file (`file_bytes`, whose header it reads)
// for luidec: the bytes as `static const uint8_t ARRAY_data[]` and their
// descriptor `static const luidec_image ARRAY`, both placed with
// LUIDEC_FLASH (program memory on an AVR), the macros ARRAY_WIDTH,
// ARRAY_HEIGHT, ARRAY_METHOD and ARRAY_LEN (ARRAY in capitals) and the
// include guard ARRAY_H. `file_name` goes into a comment.
std::string c_header(std::span<const uint8_t> file_bytes, std::string_view file_name,
                     std::string_view array);

// One frame of a header with many: the .lui file and its name.
struct CFrame {
  std::string_view file_name;
  std::span<const uint8_t> bytes;
  uint16_t delay_ms = 0;  // how long the frame shows, in ms; 0 for a still
};

// A header holding every frame, in order, as TABLE_0_data, TABLE_1_data, ...
// and a table `static const luidec_frame TABLE[TABLE_COUNT]` of each frame's
// descriptor and delay, all placed with LUIDEC_FLASH; when all frames share
// a size, also TABLE_WIDTH and TABLE_HEIGHT.
std::string c_frames_header(std::span<const CFrame> frames, std::string_view table);

// The table name of a picture stored as bands: `c_identifier` of its band
// table's base name less a ".bands" extension ("shots/2nd shot.bands" gives
// "_2nd_shot"), as its header, NAME.h, is named.
std::string c_bands_name(std::string_view table_name);

// One band of a picture stored as bands: its .lui file, its name and its
// first row in the whole picture.
struct CBand {
  std::string_view file_name;
  std::span<const uint8_t> bytes;
  uint16_t y = 0;
};

// A header holding every band of a width x height picture, top first, as
// TABLE_0_data, TABLE_1_data, ... and a table `static const luidec_band
// TABLE[TABLE_BANDS]` of each band's descriptor and first row, all placed
// with LUIDEC_FLASH, with TABLE_WIDTH and TABLE_HEIGHT of the whole picture.
// `table_name`, the band table's file, goes into a comment.
std::string c_bands_header(std::span<const CBand> bands, int width, int height,
                           std::string_view table_name, std::string_view table);

// Whether `start`, the first bytes of a file (a few hundred are enough), is
// a header this project wrote: it opens with kCHeaderMarker, or with the
// first lines earlier versions wrote. Such a file is replaced without
// asking; any other is the user's.
bool is_our_c_header(std::string_view start);

}  // namespace graypak
