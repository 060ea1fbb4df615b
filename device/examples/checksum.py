#!/usr/bin/env python3
"""Prints the checksum the example firmwares print for their rows, worked
out from the project's own luiview drawing of the same .lui files
(luiview --bmp): FNV-1a over the rows in luidec's LUIDEC_PACKED layout (2
bits a pixel, level 0 for gray 255 to 3 for gray 0, the first pixel in the
top bits, each row starting on a byte) or, with --planes, LUIDEC_PLANES (the
levels' high bits, then their low bits, a bit a pixel, MSB first). Several
drawings are summed on, one after another, as FlashFrames draws its frames.

    checksum.py [--planes] DRAWING.bmp...
"""
import struct
import sys

LEVEL = {255: 0, 170: 1, 85: 2, 0: 3}


def rows(bmp, planes):
    data = open(bmp, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    w, h = struct.unpack_from("<ii", data, 18)
    stride = (3 * w + 3) // 4 * 4
    for y in range(abs(h)):
        line = data[offset + (abs(h) - 1 - y if h > 0 else y) * stride:][: 3 * w]
        if planes:
            p = (w + 7) // 8
            packed = bytearray(2 * p)
            for x in range(w):
                v = LEVEL[line[3 * x]]
                packed[x // 8] |= (v >> 1) << (7 - x % 8)
                packed[p + x // 8] |= (v & 1) << (7 - x % 8)
        else:
            packed = bytearray((w + 3) // 4)
            for x in range(w):
                packed[x // 4] |= LEVEL[line[3 * x]] << (6 - 2 * (x % 4))
        yield packed


def checksum(drawings, planes=False):
    fnv = 2166136261
    for bmp in drawings:
        for packed in rows(bmp, planes):
            for b in packed:
                fnv = ((fnv ^ b) * 16777619) & 0xFFFFFFFF
    return fnv


if __name__ == "__main__":
    args = sys.argv[1:]
    planes = "--planes" in args
    files = [a for a in args if a != "--planes"]
    if not files:
        sys.exit(__doc__)
    print(f"0x{checksum(files, planes):08X}")
