// The converter run: arguments, report, bitmap input, the plain quantizer and
// the output stage that chooses, encodes and writes the .lui file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

namespace graypak {

// Which quantizer a run uses.
enum class DitherMode : uint8_t { none = 0, ordered = 1, diffuse = 2 };

// Bytes (0..3) that end a BMP row of 3 * width bytes.
int padding(int width);

// Plain quantization in place: gray g becomes level 3 - g / 64.
void twobit(std::span<uint8_t> plane);

// One whole run: `args` as the process received them (args[0] is the
// program's path), the report written to `report`. Returns the exit status,
// which is 0 on every path.
int run(std::span<const char* const> args, std::FILE* report);

}  // namespace graypak
