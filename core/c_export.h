// The C export: a .lui file as a C/C++ header that firmware compiles in.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/lui.h"

namespace graypak {

// `name` as a C identifier: every character other than an ASCII letter or
// digit becomes '_', and a leading digit gets a '_' in front.
std::string c_identifier(std::string_view name);

// A C/C++ header holding the whole file as `static const unsigned char
// NAME_lui[]` and its length as `static const unsigned int NAME_lui_len`,
// twelve bytes a line in hexadecimal, after a comment with the size and the
// method. `name` is the file's base name; NAME is `c_identifier` of it less a
// ".lui" extension.
std::string c_header(std::span<const uint8_t> file_bytes, std::string_view name, Method method);

}  // namespace graypak
