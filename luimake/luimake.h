// luimake: any picture in, a .lui file for any panel out, as a function that
// tests can run in-process.
#pragma once

#include <cstdio>
#include <span>

namespace graypak {

// One whole run: `args` as the process received them (args[0] is the
// program's path); `in` is read for the picture "-", `out` takes "-o -" and
// --help, `err` every message. Returns the exit status: 0 when every picture
// was converted, 1 when any failed (the others are still converted), 2 for a
// usage error, when nothing is written.
int run_luimake(std::span<const char* const> args, std::FILE* in, std::FILE* out, std::FILE* err);

}  // namespace graypak
