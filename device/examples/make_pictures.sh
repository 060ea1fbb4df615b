#!/usr/bin/env bash
# Remakes the pictures that the examples and the figures decode, as C arrays:
# the project's sample photo (examples/photo.bmp) converted by graypak with
# its default (ordered dithering) and with -diffuse (stored uncompressed),
# and a flat white picture of the same size. Beside each goes the checksum of
# its rows as the project's own luiview draws the file (FNV-1a over the rows
# in luidec's native layout, and in its planes layout), for the firmware to
# compare with.
#
#   device/examples/make_pictures.sh [BUILD_DIR [OUT_DIR]]
#
# BUILD_DIR holds graypak and luiview already built from this tree; without
# it (or with an empty one) they are built in a temporary folder (needs what
# the project's build needs: a C++20 compiler, CMake, Ninja, libpng).
#
# The files go into OUT_DIR, laid out as device/ is, by default device/ itself:
#   examples/FlashPhoto/photo_lui.h, examples/SectorStream/photo_lui.h
#                               the default photo: one header, written to both
#                               folders byte for byte (an Arduino sketch
#                               builds from its own folder alone)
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
mkdir -p "$out/examples/FlashPhoto" "$out/examples/SectorStream" "$out/bench"
if [ -z "$build" ]; then
  build="$work/build"
  cmake -S "$root" -B "$build" -G Ninja -DGRAYPAK_TESTS=OFF >/dev/null
  cmake --build "$build" --target graypak luiview >/dev/null
fi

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

python3 - "$work" "$out" <<'PY'
import struct, sys
work, out = sys.argv[1], sys.argv[2]
methods = ["Uncompressed", "RLE", "Delta 1", "Delta 2"]

def rows_fnv1a(bmp, planes=False):
    """FNV-1a of the rows of luiview's 24-bit drawing, in luidec's native
    layout (2 bits a pixel, level 0 for 255 to 3 for 0, first pixel in the
    top bits) or its planes layout (the levels' high bits, then their low
    bits, a bit a pixel, MSB first)."""
    data = open(bmp, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    w, h = struct.unpack_from("<ii", data, 18)
    stride = (3 * w + 3) // 4 * 4
    level = {255: 0, 170: 1, 85: 2, 0: 3}
    fnv = 2166136261
    for y in range(abs(h)):
        row = data[offset + (abs(h) - 1 - y if h > 0 else y) * stride:][: 3 * w]
        if planes:
            p = (w + 7) // 8
            packed = bytearray(2 * p)
            for x in range(w):
                v = level[row[3 * x]]
                packed[x // 8] |= (v >> 1) << (7 - x % 8)
                packed[p + x // 8] |= (v & 1) << (7 - x % 8)
        else:
            packed = bytearray((w + 3) // 4)
            for x in range(w):
                packed[x // 4] |= level[row[3 * x]] << (6 - 2 * (x % 4))
        for b in packed:
            fnv = ((fnv ^ b) * 16777619) & 0xFFFFFFFF
    return fnv

def write(name, symbol, paths, what):
    """Writes one header, the same bytes, to each of `paths` under out."""
    lui = open(f"{work}/{name}.lui", "rb").read()
    w, h = struct.unpack_from(">HH", lui, 4)
    method = methods[lui[13]]
    fnv = rows_fnv1a(f"{work}/{name}.view.bmp")
    fnv_planes = rows_fnv1a(f"{work}/{name}.view.bmp", planes=True)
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
    for path in paths:
        open(f"{out}/{path}", "w").write("\n".join(lines))
        print(f"{out}/{path}: {w} x {h}, {method}, {len(lui)} bytes, rows 0x{fnv:08X}")

# The comment lines stay within the 100 columns of .clang-format, so that
# clang-format leaves the files as they are made here.
write("photo_ordered", "photo_lui",
      ["examples/FlashPhoto/photo_lui.h", "examples/SectorStream/photo_lui.h"],
      "examples/photo.bmp converted by graypak (ordered dithering)")
write("photo_diffuse", "photo_diffuse_lui", ["bench/photo_diffuse_lui.h"],
      "examples/photo.bmp converted by graypak -diffuse")
write("flat", "flat_lui", ["bench/flat_lui.h"],
      "a white 320 x 240 picture converted by graypak -nodither")
PY
