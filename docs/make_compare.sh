#!/usr/bin/env bash
# Remakes docs/photo-compare.png, the README's contact sheet: the bundled
# sample at 320x240 through every quantizer luimake has, each labelled with
# its size and quality figures, and prints the same figures as a table.
# Usage: docs/make_compare.sh   (BUILD_DIR picks the build directory, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}

# Build luimake if needed (nothing to do when it is up to date).
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja
fi
cmake --build "$build" --target luimake

"$build/luimake" --compare --size 320x240 -o docs/photo-compare.png examples/photo.bmp
