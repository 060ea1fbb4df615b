// The C export: .lui files as a C/C++ header that firmware compiles in, one
// picture or a table of frames. Every program writes headers through these
// functions, so the same file gives the same text wherever it is exported.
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

// A header holding one whole .lui file (`file_bytes`, whose header it reads)
// as `static const unsigned char ARRAY[]`, with the macros ARRAY_WIDTH,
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

// A header holding every frame, in order, as TABLE_0, TABLE_1, ... and a
// table `TABLE[TABLE_COUNT]` of {data, len, width, height, method}; when all
// frames share a size, also TABLE_WIDTH and TABLE_HEIGHT.
std::string c_frames_header(std::span<const CFrame> frames, std::string_view table);

}  // namespace graypak
