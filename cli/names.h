// How the programs name what they make of a .lui file: the files written
// beside it and the arrays of its C header, so that luimake and luiview name
// the same file's outputs alike.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/c_export.h"

namespace graypak {

// The last part of a path: "shots/2nd shot.lui" gives "2nd shot.lui".
std::string base_name(std::string_view path);

// The C header of a .lui file is named as a source file: the path less a
// ".lui" extension, plus ".h" ("photo.lui" gives "photo.h").
std::string header_name(std::string_view lui_path);

// A preview keeps the whole name ("photo.lui" gives "photo.lui.png"), so
// that it never takes the place of the picture photo.png the .lui file was
// made from.
std::string preview_name(std::string_view lui_path, std::string_view extension);

// The header holding one .lui file, whose array is `array` (--name) or, when
// none was given, named after the file at `lui_path`.
std::string lui_c_header(std::span<const uint8_t> lui, std::string_view lui_path,
                         std::string_view array);

// The header holding every frame in order. Each frame's file_name is a path,
// of which only the last part goes into the header. The table is `table`
// (--name), else named after the header's own file at `header_path`, else
// "frames" (on standard output, "-").
std::string lui_frames_header(std::span<const CFrame> frames, std::string_view header_path,
                              std::string_view table);

}  // namespace graypak
