#!/usr/bin/env bash
# Writes the PNG, GIF, BMP and PNM seeds of fuzz/corpus/picture/ (the
# decoders' target): one small file per format and kind, made with
# ImageMagick from its built-in gradients, and by hand where ImageMagick
# writes no such file (2-bit and top-down BMPs, RLE with moves, PNM header
# oddities). Other files in that folder are left alone.
#   PNG  every colour type and depth, tRNS, interlaced
#   GIF  a still, interlaced, local colour maps, transparency, an animation
#        per disposal
#   BMP  1, 2, 4, 8 bits, RLE4 and RLE8, 16 bits (5-5-5, 5-6-5, 4-4-4-4), 24,
#        32 (with alpha and without), the core and OS/2 headers, top-down
#   PNM  P1 to P6 in ASCII and binary, 16-bit samples, P7 of every tuple type
# Usage: fuzz/make_picture_seeds.sh (needs ImageMagick's convert and python3)
set -euo pipefail
cd "$(dirname "$0")/.."
out=fuzz/corpus/picture
mkdir -p "$out"
rm -f "$out"/png_* "$out"/gif_* "$out"/bmp_* "$out"/pnm_*
convert=$(command -v convert-im6.q16 || command -v convert)

grad() { "$convert" -size "${2:-16x12}" "gradient:${1:-red-blue}" "${@:3}"; }

# PNG: colour type and depth through ImageMagick's png: settings.
png() {  # name colour-type depth [more options]
  local name=$1 type=$2 depth=$3
  shift 3
  grad red-blue 16x12 "$@" -define png:color-type="$type" -define png:bit-depth="$depth" \
    "png:$out/png_$name.png"
}
for d in 1 2 4 8 16; do png "gray$d" 0 "$d" -colorspace gray; done
grad black-white 16x12 -colorspace gray -depth 8 -transparent black -define png:color-type=0 \
  -define png:bit-depth=8 "png:$out/png_gray8_trns.png"
png graya8 4 8 -colorspace gray -alpha set -channel A -fx 'i/w' +channel
png graya16 4 16 -colorspace gray -alpha set -channel A -fx 'i/w' +channel
png rgb8 2 8
png rgb16 2 16
png rgb8_trns 2 8 -transparent red
png rgba8 6 8 -alpha set -channel A -fx 'j/h' +channel
png rgba16 6 16 -alpha set -channel A -fx 'j/h' +channel
png pal1 3 1 -colors 2
png pal2 3 2 -colors 4
png pal4 3 4 -colors 16
png pal8_trns 3 8 -colors 60 -transparent red
png interlaced_gray1 0 1 -colorspace gray -interlace PNG
png interlaced_rgba16 6 16 -alpha set -channel A -fx 'j/h' +channel -interlace PNG
png interlaced_pal4 3 4 -colors 16 -interlace PNG

# GIF.
grad red-blue 16x12 -colors 16 "$out/gif_still.gif"
grad red-blue 13x11 -colors 16 -interlace GIF "$out/gif_interlaced.gif"
"$convert" -size 16x12 xc:white -fill red -draw 'rectangle 2,2 8,8' -transparent red \
  "$out/gif_transparent.gif"
for disposal in none background previous; do
  "$convert" -delay 7 -dispose "$disposal" -size 12x8 xc:navy \
    \( -size 6x4 xc:gold -repage +3+2 \) \( -size 5x5 xc:white -repage +8+4 \) \
    \( -size 4x4 xc:red -transparent red -repage +0+0 \) -loop 0 "$out/gif_anim_$disposal.gif"
done
"$convert" -delay 10 \( -size 8x6 gradient:red-blue -colors 4 \) \
  \( -size 8x6 gradient:green-yellow -colors 4 \) +map "$out/gif_local_maps.gif"

# BMP through ImageMagick.
grad black-white 16x12 -type bilevel "bmp3:$out/bmp_1bit.bmp"
grad red-blue 16x12 -colors 16 -type palette "bmp3:$out/bmp_4bit.bmp"
grad red-blue 16x12 -colors 200 -type palette "bmp3:$out/bmp_8bit.bmp"
grad red-blue 16x12 -colors 16 -type palette -compress RLE "bmp3:$out/bmp_rle4.bmp"
grad red-blue 16x12 -colors 100 -type palette -compress RLE "bmp3:$out/bmp_rle8.bmp"
grad red-blue 16x12 -define bmp:subtype=RGB555 "bmp:$out/bmp_16bit_555.bmp"
grad red-blue 16x12 -define bmp:subtype=RGB565 "bmp:$out/bmp_16bit_565.bmp"
grad red-blue 16x12 -alpha set -channel A -fx 'i/w' +channel -define bmp:subtype=ARGB4444 \
  "bmp:$out/bmp_16bit_4444.bmp"
grad red-blue 15x12 -type truecolor "bmp3:$out/bmp_24bit.bmp"
grad red-blue 16x12 -alpha set -channel A -fx 'j/h' +channel "bmp:$out/bmp_32bit_v5.bmp"
grad red-blue 13x7 -type truecolor "bmp2:$out/bmp_core.bmp"

# PNM through ImageMagick.
grad black-white 16x12 -type bilevel -compress none "pbm:$out/pnm_p1.pbm"
grad black-white 16x12 -type bilevel "pbm:$out/pnm_p4.pbm"
grad black-white 16x12 -depth 4 -compress none "pgm:$out/pnm_p2.pgm"
grad black-white 16x12 -depth 8 "pgm:$out/pnm_p5.pgm"
grad black-white 16x12 -depth 16 "pgm:$out/pnm_p5_16bit.pgm"
grad red-blue 16x12 -depth 8 -compress none "ppm:$out/pnm_p3.ppm"
grad red-blue 16x12 -depth 8 "ppm:$out/pnm_p6.ppm"
grad red-blue 16x12 -depth 16 "ppm:$out/pnm_p6_16bit.ppm"
grad black-white 16x12 -type bilevel "pam:$out/pnm_p7_bw.pam"
grad black-white 16x12 -colorspace gray -depth 8 "pam:$out/pnm_p7_gray.pam"
grad black-white 16x12 -colorspace gray -alpha set -channel A -fx 'i/w' +channel -depth 16 \
  "pam:$out/pnm_p7_gray_alpha.pam"
grad red-blue 16x12 -depth 8 "pam:$out/pnm_p7_rgb.pam"
grad red-blue 16x12 -alpha set -channel A -fx 'j/h' +channel -depth 8 "pam:$out/pnm_p7_rgba.pam"

# By hand.
python3 - "$out" <<'PY'
import struct, sys
d = sys.argv[1]

def bmp(width, height, bits, data, palette=b"", compression=0, info=40, extra=b""):
    header = struct.pack("<IiiHHIIiiII", info, width, height, 1, bits, compression, len(data),
                         2835, 2835, len(palette) // 4, 0)
    header += bytes(info - 40) + extra + palette
    offset = 14 + len(header)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + header + data

gray4 = b"".join(struct.pack("<BBBB", g, g, g, 0) for g in (0, 85, 170, 255))
eight = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in
                 [(0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 255, 0),
                  (0, 0, 255), (255, 255, 0), (0, 255, 255), (255, 0, 255)])
files = {
    # 2 bits, 7 x 3: a row is 2 bytes, padded to 4.
    "bmp_2bit.bmp": bmp(7, 3, 2, bytes([0x1B, 0xE4, 0, 0, 0xE4, 0x1B, 0, 0, 0x55, 0xAA, 0, 0]),
                        gray4),
    # Top-down 8 bits.
    "bmp_topdown.bmp": bmp(4, -3, 8, bytes(range(12)), eight),
    # RLE8 with a move and pixels as they are; RLE4 with runs, EOL and EOB.
    "bmp_rle8_moves.bmp": bmp(6, 4, 8, bytes([3, 1, 0, 2, 1, 1, 2, 5, 0, 0, 0, 3, 4, 5, 6, 0,
                                              0, 0, 6, 7, 0, 1]), eight, 1),
    "bmp_rle4_moves.bmp": bmp(9, 3, 4, bytes([5, 0x12, 0, 3, 0x31, 0x20, 0, 0, 0, 2, 2, 1,
                                              4, 0x77, 0, 1]), eight[:64], 2),
    # 32 bits, the fourth byte alpha with no masks.
    "bmp_32bit_rgb.bmp": bmp(3, 2, 32, bytes([0, 0, 255, 255, 0, 255, 0, 128, 255, 0, 0, 0,
                                              9, 9, 9, 255, 99, 99, 99, 64, 199, 199, 199, 1])),
    # 32 bits, 10-bit masks after a 40-byte header, alpha in two bits.
    "bmp_32bit_alphafields.bmp": bmp(2, 1, 32, struct.pack("<II", 0xFFFFFFFF, 0x4003FC00),
                                     compression=6,
                                     extra=struct.pack("<IIII", 0x3FF00000, 0x000FFC00,
                                                       0x000003FF, 0xC0000000)),
    # OS/2 2.x's 64-byte header.
    "bmp_os2.bmp": bmp(4, 2, 8, bytes(range(8)), eight, info=64),
    "pnm_p1_packed.pbm": b"P1\n# no spaces between the pixels\n5 3\n01010\n10101\n11100\n",
    "pnm_p3_maxval1000.ppm": b"P3 2 2 1000\n1000 0 500 0 1000 2000\n1 2 3 999 998 997\n",
    "pnm_p7_no_tuple.pam": b"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 300\nENDHDR\n" + bytes(32),
    "pnm_p5_two_pictures.pgm": b"P5 2 1 255\n\x10\x20P5 1 1 255\n\x30",
}
for name, data in files.items():
    open(f"{d}/{name}", "wb").write(data)
PY
ls -l "$out"
