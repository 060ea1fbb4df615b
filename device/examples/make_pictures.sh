#!/usr/bin/env bash
# Remakes the pictures that the examples and the figures decode, as C arrays.
#
# The examples take luimake's headers as a user drops them in: the
# project's sample photo (examples/photo.bmp) for a 296x128 panel (and, for
# FlashBands, an 800x480 one), written by
# examples/make_headers.sh with luimake and luiview, no line changed. The
# checksums the examples' runs are held to are worked out by targets/run
# from luiview's drawings, never kept in these headers.
#
# The figures (bench/) decode the sample photo converted by graypak with its
# default (ordered dithering) and with -diffuse (stored uncompressed), and a
# flat white picture of the same size, each beside the checksum of its rows
# as the project's own luiview draws the file (examples/checksum.py), for
# the benchmark to check its decoding with.
#
#   device/examples/make_pictures.sh [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR holds graypak, luiview and luimake already built from this tree;
# without it (or with an empty one) they are built in a temporary folder
# (needs what the project's build needs).
#
# The files go into OUT_DIR, laid out as device/ is, by default device/ itself:
#   examples/FlashPhoto/photo.h, examples/SectorStream/photo.h
#                               the photo: one header, written to both
#                               folders byte for byte (an Arduino sketch
#                               builds from its own folder alone)
#   examples/FlashFrames/frames.h
#                               three frames of it (make_headers.sh says which)
#   examples/FlashBands/photo.h the photo for an 800x480 panel, as bands
#   bench/photo_lui.h           graypak's default photo
#   bench/photo_diffuse_lui.h   the -diffuse photo
#   bench/flat_lui.h            the white picture
# The project's tests make them in the build folder and compare them with the
# committed files (luidec_pictures_* in device/CMakeLists.txt).
set -euo pipefail
device=$(cd "$(dirname "$0")/.." && pwd)
root=$(cd "$device/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build=${1:-}
out=${2:-$device}
mkdir -p "$out/examples" "$out/bench"
if [ -z "$build" ]; then
  build="$work/build"
  cmake -S "$root" -B "$build" -G Ninja -DGRAYPAK_TESTS=OFF >/dev/null
  cmake --build "$build" --target graypak luiview luimake >/dev/null
fi

"$device/examples/make_headers.sh" "$build" 296x128 "$out/examples"
for header in FlashPhoto/photo.h SectorStream/photo.h FlashFrames/frames.h; do
  echo "$out/examples/$header: as luimake and luiview write it for 296x128"
done
"$device/examples/make_headers.sh" "$build" 800x480 "$out/examples"
echo "$out/examples/FlashBands/photo.h: as luimake writes it for 800x480"

cp "$root/examples/photo.bmp" "$work/photo.bmp"
"$build/graypak" "$work/photo.bmp" >/dev/null
mv "$work/photo.lui" "$work/photo_ordered.lui"
"$build/graypak" -diffuse "$work/photo.bmp" >/dev/null
mv "$work/photo.lui" "$work/photo_diffuse.lui"
python3 - "$work/flat.bmp" <<'PY'
import struct, sys
w, h = 320, 240
pixels = b"\xff" * (3 * w * h)
head = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(head + info + pixels)
PY
"$build/graypak" -nodither "$work/flat.bmp" >/dev/null

for name in photo_ordered photo_diffuse flat; do
  "$build/luiview" --bmp -o "$work/$name.view.bmp" "$work/$name.lui" >/dev/null
done

python3 - "$work" "$out" "$device/examples" <<'PY'
import struct, sys
work, out = sys.argv[1], sys.argv[2]
sys.path.insert(0, sys.argv[3])
from checksum import checksum

methods = ["Uncompressed", "RLE", "Delta 1", "Delta 2"]

def write(name, symbol, path, what):
    """Writes the benchmark's header of one picture."""
    lui = open(f"{work}/{name}.lui", "rb").read()
    w, h = struct.unpack_from(">HH", lui, 4)
    method = methods[lui[13]]
    fnv = checksum([f"{work}/{name}.view.bmp"])
    fnv_planes = checksum([f"{work}/{name}.view.bmp"], planes=True)
    upper = symbol.upper()
    lines = [
        f"// {what}: {w} x {h}, {method}, {len(lui)} bytes.",
        "// Made by device/examples/make_pictures.sh; the checksums are FNV-1a over the",
        "// rows in LUIDEC_PACKED and in LUIDEC_PLANES as the project's luiview draws",
        "// the file.",
        f"#ifndef {upper}_H",
        f"#define {upper}_H",
        "",
        "#include <stdint.h>",
        "",
        f"#define {upper}_SIZE {len(lui)}u",
        f"#define {upper}_WIDTH {w}u",
        f"#define {upper}_HEIGHT {h}u",
        f"#define {upper}_ROWS_FNV1A 0x{fnv:08X}ul",
        f"#define {upper}_PLANES_FNV1A 0x{fnv_planes:08X}ul",
        "",
        "// PICTURE_FLASH puts the bytes in program memory where that is not",
        "// where constants go anyway (PROGMEM on AVR).",
        f"static const uint8_t {symbol}[{upper}_SIZE] PICTURE_FLASH = {{",
    ]
    for i in range(0, len(lui), 16):
        lines.append("    " + " ".join(f"0x{b:02X}," for b in lui[i:i + 16]))
    lines += ["};", "", "#endif", ""]
    open(f"{out}/{path}", "w").write("\n".join(lines))
    print(f"{out}/{path}: {w} x {h}, {method}, {len(lui)} bytes, rows 0x{fnv:08X}")

# The comment lines stay within the 100 columns of .clang-format, so that
# clang-format leaves the files as they are made here.
write("photo_ordered", "photo_lui", "bench/photo_lui.h",
      "examples/photo.bmp converted by graypak (ordered dithering)")
write("photo_diffuse", "photo_diffuse_lui", "bench/photo_diffuse_lui.h",
      "examples/photo.bmp converted by graypak -diffuse")
write("flat", "flat_lui", "bench/flat_lui.h",
      "a white 320 x 240 picture converted by graypak -nodither")
PY
