// graypak: converts a 24-bit BMP into a four-level grayscale .lui file.
#include <cstdio>

#include "graypak/run.h"

int main(int argc, char** argv) {
  return graypak::run({argv, static_cast<std::size_t>(argc)}, stdout);
}
