#!/usr/bin/env bash
# Writes the examples' pictures for one panel size as a user would make
# them: the project's sample photo (examples/photo.bmp) through luimake,
# its C headers exactly as luimake and luiview write them, and, with
# CHECKSUMS, the checksum each example must print for them, worked out from
# luiview's drawing of the same files (checksum.py).
#
#   device/examples/make_headers.sh BUILD_DIR WxH OUT_DIR [CHECKSUMS [OPTION...]]
#
# BUILD_DIR holds luimake and luiview built from this tree. Into OUT_DIR,
# laid out as device/examples is:
#   FlashPhoto/photo.h, SectorStream/photo.h
#       luimake --size WxH --c --name photo -o photo.lui examples/photo.bmp
#   FlashFrames/frames.h
#       three frames: the photo covering the panel, kept at its left, its
#       centre and its right, each with -q ordered8 (the dither that keeps
#       still from frame to frame, and small files: three 296x128 frames fit
#       an atmega328p), in one header by luiview --c -o frames.h
# or, for a panel larger than one .lui file holds (800x480), where luimake
# stores the photo as bands and --c writes their header, only
#   FlashBands/photo.h
#       luimake --size WxH --c --name photo -o photo.lui examples/photo.bmp
# CHECKSUMS gets a line "EXAMPLE 0xCHECKSUM" for each example written. Any
# OPTIONs go to luimake for the photo (-q nodither), not for the frames.
set -euo pipefail
examples=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$examples/../.." && pwd)
build=$(cd "$1" && pwd) size=$2 out=$3 sums=${4:-}
shift $(($# < 4 ? $# : 4))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/photo.bmp" "$work/photo.bmp"
"$build/luimake" --quiet --size "$size" "$@" --c --name photo -o "$work/photo.lui" "$work/photo.bmp"
if [ -e "$work/photo.bands" ]; then
  mkdir -p "$out/FlashBands"
  cp "$work/photo.h" "$out/FlashBands/photo.h"
  if [ -n "$sums" ]; then
    "$build/luiview" --bmp -o "$work/bands.bmp" "$work/photo.bands" >/dev/null
    echo "FlashBands $(python3 "$examples/checksum.py" "$work/bands.bmp")" >"$sums"
  fi
  exit 0
fi
mkdir -p "$out/FlashPhoto" "$out/SectorStream" "$out/FlashFrames"
cp "$work/photo.h" "$out/FlashPhoto/photo.h"
cp "$work/photo.h" "$out/SectorStream/photo.h"
frames=()
for gravity in left centre right; do
  "$build/luimake" --quiet --size "$size" --fit cover --gravity $gravity -q ordered8 \
    -o "$work/frame_$gravity.lui" "$work/photo.bmp"
  frames+=("$work/frame_$gravity.lui")
done
(cd "$work" && "$build/luiview" --c -o frames.h "${frames[@]##*/}" >/dev/null)
cp "$work/frames.h" "$out/FlashFrames/frames.h"

if [ -n "$sums" ]; then
  for lui in "$work/photo.lui" "${frames[@]}"; do
    "$build/luiview" --bmp -o "${lui%.lui}.bmp" "$lui" >/dev/null
  done
  drawings=("${frames[@]/%.lui/.bmp}")
  {
    echo "FlashPhoto $(python3 "$examples/checksum.py" "$work/photo.bmp")"
    echo "SectorStream $(python3 "$examples/checksum.py" --planes "$work/photo.bmp")"
    echo "FlashFrames $(python3 "$examples/checksum.py" "${drawings[@]}")"
  } >"$sums"
fi
