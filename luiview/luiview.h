// luiview: checks .lui files and writes a preview of each (PNG, BMP or a C
// header), as a function that tests can run in-process.
#pragma once

#include <cstdio>
#include <span>

namespace graypak {

// One whole run: `args` as the process received them (args[0] is the
// program's path), results to `out`, errors to `err`. Returns the exit status:
// 0 when every file was fine, 1 when a file was malformed or could not be read
// or written, 2 for a usage error.
int run_luiview(std::span<const char* const> args, std::FILE* out, std::FILE* err);

}  // namespace graypak
