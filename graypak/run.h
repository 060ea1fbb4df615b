// The converter run: arguments, report, the checks of the bitmap, the pixel
// stages and the output stage that chooses, encodes and writes the .lui file.
#pragma once

#include <cstdio>
#include <span>

namespace graypak {

// One whole run: `args` as the process received them (args[0] is the
// program's path), the report written to `report`. Returns the exit status,
// which is 0 on every path.
int run(std::span<const char* const> args, std::FILE* report);

}  // namespace graypak
