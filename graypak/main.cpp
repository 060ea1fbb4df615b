// graypak: converts a 24-bit BMP into a four-level grayscale .lui file.
#include <unistd.h>

#include <cstdio>

#include "cli/output_file.h"
#include "graypak/run.h"

int main(int argc, char** argv) {
  // The report is a few hundred bytes: a small static buffer holds it, where
  // stdio would otherwise allocate a page of its own.
  static char report[1024];
  std::setvbuf(stdout, report, isatty(STDOUT_FILENO) != 0 ? _IOLBF : _IOFBF, sizeof report);
  // Stopped by a signal while it writes, it removes its temporary file first.
  graypak::remove_temporaries_on_signals();
  return graypak::run({argv, static_cast<std::size_t>(argc)}, stdout);
}
