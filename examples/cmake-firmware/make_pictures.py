#!/usr/bin/env python3
"""Write the example firmware's two pictures, whose rows main.c checks.

pictures/logo.png, 32x16 RGBA: four bars 8 pixels wide, white, light gray,
dark gray and black (the display's own grays: 255, 170, 85, 0), between two
transparent rows at the top and two at the bottom.

pictures/gradient.png, 128x64 RGB: white at the left to black at the right,
the same in every row.

Python 3's standard library only; the same bytes every run.
Usage: python3 examples/cmake-firmware/make_pictures.py
"""
import os
import struct
import zlib

GRAYS = (255, 170, 85, 0)


def png(path, width, height, channels, pixel):
    """A PNG of 8-bit gray-or-colour pixels, pixel(x, y) giving a tuple."""
    colour_type = {3: 2, 4: 6}[channels]
    raw = bytearray()
    for y in range(height):
        raw.append(0)  # no filter
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def logo(x, y):
    if y < 2 or y >= 14:
        return (0, 0, 0, 0)
    g = GRAYS[x // 8]
    return (g, g, g, 255)


def gradient(x, y):
    g = 255 - round(255 * x / 127)
    return (g, g, g)


here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pictures")
png(os.path.join(here, "logo.png"), 32, 16, 4, logo)
png(os.path.join(here, "gradient.png"), 128, 64, 3, gradient)
