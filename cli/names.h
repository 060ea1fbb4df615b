// How the programs name what they make of a .lui file: the files written
// beside it and the arrays of its C header, so that luimake and luiview name
// the same file's outputs alike; and the checks on the names a user gives
// (an extension that says otherwise, a header of the user's in the way).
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
// ".lui" extension, plus ".h" ("photo.lui" gives "photo.h"); a band table's
// less its ".bands" ("photo.bands" gives "photo.h", as luimake names the
// header of the bands it writes).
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

// The header holding every band of a width x height picture, whose band
// table is at `table_path` (only the last parts of it and of each band's
// file_name go into the header). The table is `table` (--name), or when none
// was given named after the band table's file (c_bands_name).
std::string lui_bands_header(std::span<const CBand> bands, int width, int height,
                             std::string_view table_path, std::string_view table);

// What an output a user names holds, for the check of its extension.
enum class OutputKind : uint8_t { lui, c_header, png, bmp };

// How a name's extension stands to what the file will hold.
enum class NameFit : uint8_t {
  fits,         // the extension is the content's, an unknown one or none, or "-"
  warn,         // a C source file's name for a header: it works when included
  contradicts,  // the extension names another kind of file (out.png for .lui bytes)
};

struct NameCheck {
  NameFit fit = NameFit::fits;
  std::string message;  // for warn and contradicts: "OUT names ..., but ..."
};

// Checks the name `path`, given as `option` (-o, --frames), of an output of
// `kind`. Extensions are compared ignoring case.
NameCheck check_output_name(std::string_view option, std::string_view path, OutputKind kind);

// Whether writing a C header at `path` would replace a file of the user's:
// a regular file there (after any symbolic links) that is not empty and does
// not start as one of our headers (is_our_c_header). A file that cannot be
// read counts as the user's. Anything else (nothing there, a device, a pipe)
// is written as ever.
bool replaces_users_file(const std::string& path);

// The one line a program gives when it will not replace such a file.
std::string users_file_refusal(const std::string& path);

}  // namespace graypak
