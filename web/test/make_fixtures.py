#!/usr/bin/env python3
"""Writes the browser test's pictures into a folder, made from the sample
picture examples/photo.bmp: PNG files already at a panel's size (so the page
and luimake turn the same stored pixels into the same file, and no two
resamplers are compared) and one larger picture for the resize case.

They are plain 8-bit RGB PNG files with no colour profile, gamma or other
chunk that a decoder could act on, so every decoder gives the stored values.

Usage: make_fixtures.py OUT_DIR
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "..", "examples", "photo.bmp")


def read_bmp(path):
    """The sample's pixels as rows of (r, g, b), top row first."""
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = data[offset + y * stride: offset + y * stride + width * 3]
        rows.append([(row[3 * x + 2], row[3 * x + 1], row[3 * x]) for x in range(width)])
    return rows


def write_png(path, rows):
    width, height = len(rows[0]), len(rows)
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def crop(rows, x, y, width, height):
    return [row[x:x + width] for row in rows[y:y + height]]


def mirrored(rows, width, height):
    """The picture extended by mirroring to a larger size."""
    h, w = len(rows), len(rows[0])
    fold = lambda i, n: i % (2 * n) if i % (2 * n) < n else 2 * n - 1 - i % (2 * n)
    return [[rows[fold(y, h)][fold(x, w)] for x in range(width)] for y in range(height)]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    photo = read_bmp(SAMPLE)
    pictures = {
        "photo-320x240.png": photo,
        # Turned a quarter anticlockwise: --rotate 90 stands it upright again.
        "photo-240x320.png": [[photo[y][x] for y in range(240)] for x in range(319, -1, -1)],
        # A width that is no multiple of 4: rows start inside a byte.
        "photo-250x122.png": crop(photo, 41, 70, 250, 122),
        "photo-296x128.png": crop(photo, 12, 100, 296, 128),
        "photo-400x300.png": mirrored(photo, 400, 300),
        # Larger than any panel, of another shape: resized by the browser.
        "photo-900x500.png": [[photo[y * 240 // 500][x * 320 // 900] for x in range(900)]
                              for y in range(500)],
    }
    for name, rows in pictures.items():
        write_png(os.path.join(out, name), rows)


if __name__ == "__main__":
    main()
