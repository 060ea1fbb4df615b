#!/usr/bin/env bash
# Remakes the README's preview pictures: the sample photo converted by graypak
# with each quantizer, drawn by luiview as PNG files in docs/.
# Usage: docs/make_previews.sh   (BUILD_DIR picks the build directory, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}

# Build the two programs if needed (nothing to do when they are up to date).
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja
fi
cmake --build "$build" --target graypak luiview

# Work on copies: graypak writes its .lui beside its input.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for option in nodither ordered diffuse; do
  cp examples/photo.bmp "$tmp/photo-$option.bmp"
  "$build/graypak" "-$option" "$tmp/photo-$option.bmp" >/dev/null
  "$build/luiview" --scale 2 "$tmp/photo-$option.lui"
  cp "$tmp/photo-$option.lui.png" "docs/photo-$option.png"
done
