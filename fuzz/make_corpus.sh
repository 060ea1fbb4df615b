#!/usr/bin/env bash
# Remakes the seed corpora in fuzz/corpus/ from a few small bitmaps written
# here and the .lui files graypak makes of them:
#   convert/  bitmaps: tiny ones, a 108- and a 124-byte information header
#             (pixel data at 122 and 138), a row of 320, a truncated one
#   decode/   .lui files of every method, made by graypak; graypak never stores
#             RLE (delta 1 is always at least a byte shorter), so the RLE
#             files are written here byte by byte
#   encode/   packed images: the payloads of uncompressed .lui files, and runs
#             that cross the 126- and 127-byte token limits
#   stream/   four bytes that choose the pieces, then a .lui file: the decode
#             seeds and pictures whose width is not a multiple of 4
# Usage: fuzz/make_corpus.sh [path to graypak, default build/graypak]
set -euo pipefail
cd "$(dirname "$0")/.."
graypak=$(realpath "${1:-build/graypak}")
[ -x "$graypak" ] || { echo "no graypak at $graypak: build it first" >&2; exit 1; }

out=fuzz/corpus
# luimake/ holds small pictures of every kind luimake reads, made from the
# sample picture with libvips and ImageMagick; they are kept as they are.
rm -rf "$out/convert" "$out/decode" "$out/encode" "$out/stream"
mkdir -p "$out/convert" "$out/decode" "$out/encode" "$out/stream"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The bitmap seeds.
python3 - "$out/convert" <<'PY'
import struct, sys, random

def bmp(width, height, pixels, offset=54):
    info = 40 if offset == 54 else offset - 14
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    head += struct.pack("<IiiHHIIiiII", info, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return head + bytes(offset - len(head)) + pixels

def pixels(width, height, kind, seed=1):
    rng = random.Random(seed)
    out = bytearray()
    for y in range(height):
        for x in range(width):
            if kind == "ramp":
                g = (x * 255 // max(width - 1, 1) + y * 37) % 256
                out += bytes((g, g, g))
            elif kind == "flat":
                out += bytes((250, 250, 250))
            elif kind == "color":
                out += bytes(((x * 40) % 256, (y * 70) % 256, (x * y * 9) % 256))
            else:
                out += bytes(rng.randrange(256) for _ in range(3))
    return bytes(out)

d = sys.argv[1]
files = {
    "tiny_4x1.bmp": bmp(4, 1, pixels(4, 1, "ramp")),
    "flat_8x4.bmp": bmp(8, 4, pixels(8, 4, "flat")),
    "ramp_16x8.bmp": bmp(16, 8, pixels(16, 8, "ramp")),
    "noise_12x6.bmp": bmp(12, 6, pixels(12, 6, "noise")),
    "v4_4x2.bmp": bmp(4, 2, pixels(4, 2, "color"), 122),
    "v5_8x2.bmp": bmp(8, 2, pixels(8, 2, "color"), 138),
    "row_320x1.bmp": bmp(320, 1, pixels(320, 1, "ramp")),
    "truncated_8x8.bmp": bmp(8, 8, pixels(8, 8, "ramp"))[:54 + 100],
}
for name, data in files.items():
    open(f"{d}/{name}", "wb").write(data)
PY

# .lui seeds: every bitmap above and one of specks, with every option;
# the files are sorted by the method byte and the first two of each kept.
cp "$out"/convert/*.bmp "$work"/
python3 - "$work" <<'PY'
import struct, sys, random
rng = random.Random(5)
def bmp(width, height, px):
    head = b"BM" + struct.pack("<IHHI", 54 + len(px), 0, 0, 54)
    head += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(px), 0, 0, 0, 0)
    return head + px
# Mostly one gray with scattered dark specks: long background runs and short
# literals, where delta 2 wins.
px = bytearray()
for i in range(32 * 16):
    g = 0 if rng.random() < 0.04 else 255
    px += bytes((g, g, g))
open(sys.argv[1] + "/specks_32x16.bmp", "wb").write(bmp(32, 16, bytes(px)))
PY
for f in "$work"/*.bmp; do
  for opt in -nodither -ordered -diffuse; do
    "$graypak" "$opt" "$f" >/dev/null
    lui=${f%.bmp}.lui
    [ -f "$lui" ] || continue
    method=$(od -An -tu1 -j13 -N1 "$lui" | tr -d ' ')
    mv "$lui" "$work/m$method-$(basename "${f%.bmp}")$opt.lui"
  done
done
for method in 0 2 3; do
  ls "$work"/m$method-*.lui | head -2 | while read -r f; do
    cp "$f" "$out/decode/$(basename "$f" | sed 's/^m[0-9]-//')"
  done
done
# RLE: 8x2 as 02 55 02 AA (levels 1111 2222 ...), and 4x63 as one run of 63 zeros.
printf 'luim\x00\x08\x00\x02lud1\x00\x01\x00\x00\x00\x00\x00\x04\x02\x55\x02\xaa' >"$out/decode/rle_8x2.lui"
printf 'luim\x00\x04\x00\x3flud1\x00\x01\x00\x00\x00\x00\x00\x02\x3f\x00' >"$out/decode/rle_4x63.lui"

# Packed images.
for f in "$work"/m0-*.lui; do
  tail -c +21 "$f" >"$out/encode/$(basename "${f%.lui}" | sed 's/^m0-//').packed"
done
python3 - "$out/encode" <<'PY'
import sys
d = sys.argv[1]
open(d + "/runs.packed", "wb").write(bytes([0x55] * 126 + [0xAA] * 127 + [0x55] * 128 + [0] * 3))
open(d + "/alternating.packed", "wb").write(bytes([0x00, 0xFF] * 40))
open(d + "/one_byte.packed", "wb").write(b"\x1b")
PY
# Stream seeds.
for f in "$out"/decode/*.lui; do
  { printf '\x01\x02\x03\x04'; cat "$f"; } >"$out/stream/$(basename "$f")"
done
python3 - "$out/stream" <<'PY'
import struct, sys
def lui(w, h, method, bg, payload):
    return (b"\x07\x00\x00\x00luim" + struct.pack(">HH", w, h) + b"lud1" +
            struct.pack(">HBBHH", method, bg, 0, 0, len(payload)) + payload)
d = sys.argv[1]
# 5x4: five bytes uncompressed; 6x2 in RLE; 250x2 in delta 2 with literals.
open(d + "/raw_5x4.lui", "wb").write(lui(5, 4, 0, 0, bytes([0x1B, 0xE4, 0x55, 0xAA, 0x0F])))
open(d + "/rle_6x2.lui", "wb").write(lui(6, 2, 1, 0, bytes([2, 0x6C, 1, 0xFF])))
open(d + "/delta2_250x2.lui", "wb").write(
    lui(250, 2, 3, 0, bytes([256 - 60, 3, 0x11, 0x22, 0x33, 256 - 62])))
PY
ls -l "$out"/*
