#!/usr/bin/env python3
"""Generate examples/photo.bmp: a 320x240 24-bit uncompressed sample picture.

The picture is entirely synthetic, produced by this script (no external
images): an evening lake landscape with a sky gradient, a low sun with a
soft glow, drifting clouds made from value noise, layered mountains and
hills, a lake reflecting the scene, a grassy shore, a small house and a tree.
The output is deterministic (fixed seed). Licence: CC0 / public domain.

Usage: python3 examples/make_photo.py
"""
import math
import os
import random
import struct

W, H = 320, 240
HORIZON = 150                    # water line (rows counted from the top)
SUN_X, SUN_Y, SUN_R = 92.0, 74.0, 11.0

rng = random.Random(20240501)
GRID = 64
LATTICE = [[rng.random() for _ in range(GRID)] for _ in range(GRID)]


def smooth(t):
    return t * t * (3.0 - 2.0 * t)


def value_noise(x, y):
    """Smooth 2-D value noise in [0, 1], tiling every GRID units."""
    xi, yi = math.floor(x), math.floor(y)
    fx, fy = smooth(x - xi), smooth(y - yi)
    x0, y0 = xi % GRID, yi % GRID
    x1, y1 = (x0 + 1) % GRID, (y0 + 1) % GRID
    a = LATTICE[y0][x0] + (LATTICE[y0][x1] - LATTICE[y0][x0]) * fx
    b = LATTICE[y1][x0] + (LATTICE[y1][x1] - LATTICE[y1][x0]) * fx
    return a + (b - a) * fy


def fbm(x, y, octaves=5):
    total, amp, norm = 0.0, 1.0, 0.0
    for i in range(octaves):
        total += amp * value_noise(x + 17.3 * i, y + 9.1 * i)
        norm += amp
        x, y, amp = x * 2.0, y * 2.0, amp * 0.5
    return total / norm


def mix(c1, c2, t):
    t = min(1.0, max(0.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


def ridge(x, base, height, scale, seed):
    """Height (in rows from the top) of a mountain or hill silhouette."""
    n = fbm(x / scale + seed, seed * 0.37, 4)
    return base - height * min(1.0, max(0.0, (n - 0.25) / 0.5))


def sky(x, y):
    t = y / HORIZON
    col = mix((12, 26, 80), (110, 140, 200), t * 1.3)
    col = mix(col, (250, 170, 95), (t - 0.55) * 2.2)
    d = math.hypot(x - SUN_X, y - SUN_Y)
    glow = math.exp(-d / 38.0) * 0.9 + math.exp(-d / 9.0) * 0.6
    col = mix(col, (255, 236, 190), glow)
    if d < SUN_R:
        col = mix((255, 252, 235), col, (d / SUN_R) ** 6)
    # clouds: stretched fbm, thicker high up, lit from the sun side
    c = fbm(x / 70.0, y / 22.0, 5)
    cover = smooth(min(1.0, max(0.0, (c - 0.52) * 4.0))) * (1.0 - 0.6 * t)
    if cover > 0.0:
        shade = fbm(x / 30.0 + 5.0, y / 12.0 + 3.0, 3)
        lit = max(0.0, 1.0 - d / 260.0)
        cloud = mix((95, 85, 110), (255, 215, 185), 0.35 + 0.5 * lit + 0.4 * (shade - 0.5))
        col = mix(col, cloud, cover)
    return col


def land_above(x, y):
    """Colour of the scene above the water line (sky, mountains, hills)."""
    far = ridge(x, 128, 70, 55.0, 3.0)
    mid = ridge(x, 146, 38, 35.0, 11.0)
    near = ridge(x, 153, 16, 22.0, 23.0)
    if y >= near:
        g = fbm(x / 6.0, y / 3.0, 3)
        return mix((24, 48, 22), (60, 92, 40), g - (y - near) * 0.03)
    if y >= mid:
        g = fbm(x / 10.0 + 40.0, y / 5.0, 4)
        depth = (y - mid) / 25.0
        return mix(mix((62, 90, 70), (34, 58, 50), depth), (90, 110, 80), g * 0.6)
    if y >= far:
        depth = (y - far) / 40.0
        rock = fbm(x / 8.0 + 80.0, y / 8.0, 4)
        col = mix((118, 112, 150), (70, 76, 112), depth)
        # slopes facing the sun (left) are lit, the others in shadow
        slope = (ridge(x - 3, 128, 70, 55.0, 3.0)
                 - ridge(x + 3, 128, 70, 55.0, 3.0)) / 6.0
        relief = (fbm((x - 2) / 18.0, y / 9.0, 2)
                  - fbm((x + 2) / 18.0, y / 9.0, 2)) * 4.0
        light = slope * max(0.0, 1.0 - depth) + relief
        if light > 0:
            col = mix(col, (226, 176, 160), light * 0.8)
        else:
            col = mix(col, (40, 40, 72), -light * 0.8)
        if y - far < 4 + 10 * rock and y < 92:
            col = mix(col, mix((245, 240, 245), (150, 150, 190), -light), 0.85)
        haze = max(0.0, 1.0 - (y - far) / 60.0) * 0.25
        return mix(col, sky(x, y), haze + 0.15 * (rock - 0.5))
    return sky(x, y)


def house_or_tree(x, y):
    """Foreground silhouettes; returns a colour or None."""
    # tree on the right: trunk plus a noisy round crown
    if 244 <= x <= 251 and 150 <= y <= 214:
        return (40, 26, 18)
    dx, dy = (x - 248) / 34.0, (y - 128) / 40.0
    r = math.hypot(dx, dy) + 0.35 * (fbm(x / 7.0, y / 7.0, 3) - 0.5)
    if r < 0.85:
        leaf = fbm(x / 4.0 + 60.0, y / 4.0, 3)
        lit = max(0.0, -dx * 0.6 - dy * 0.6)
        return mix((4, 12, 4), (76, 110, 38), leaf * 0.8 + lit * 0.6 - 0.15)
    # small house on the left shore: walls, roof, lit window
    if 30 <= x <= 66 and 176 <= y <= 204:
        if 40 <= x <= 48 and 183 <= y <= 191:
            return (255, 214, 120)
        if 54 <= x <= 61 and 188 <= y <= 204:
            return (60, 36, 24)
        return mix((196, 170, 140), (150, 118, 96), (x - 30) / 36.0)
    if 160 <= y < 176 and abs(x - 48) <= (y - 158) * 1.3:
        return mix((150, 42, 34), (90, 22, 20), (y - 160) / 16.0)
    return None


def pixel(x, y):
    special = house_or_tree(x, y)
    if special is not None:
        return special
    shore = 190 + 10 * math.sin(x / 37.0) + 8 * fbm(x / 15.0, 3.0, 3)
    if y >= shore:                                   # grassy foreground
        g = fbm(x / 3.0, y / 1.5, 3)
        grain = rng.random()
        depth = (y - shore) / (H - shore + 1.0)
        col = mix((150, 160, 70), (22, 36, 12), depth + 0.3 * (g - 0.5))
        return mix(col, (10, 16, 6), grain * 0.35)
    if y >= HORIZON:                                 # lake with reflection
        dist = y - HORIZON
        ripple = 2.5 * math.sin(y * 1.7 + fbm(x / 20.0, y / 2.0) * 6.0)
        ry = HORIZON - 1 - dist * 1.1
        rx = min(W - 1.0, max(0.0, x + ripple * (0.3 + dist / 30.0)))
        col = land_above(rx, max(0.0, ry))
        col = mix(col, (36, 70, 100), 0.15 + dist / 150.0)
        sparkle = value_noise(x / 4.0, y * 1.3)
        if abs(x - SUN_X) < 10 + dist * 0.6 and sparkle > 0.7:
            col = mix(col, (255, 240, 200), (sparkle - 0.7) * 3.0)
        return col
    return land_above(x, y)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "photo.bmp")
    row_size = W * 3
    image = bytearray(row_size * H)
    for y in range(H):
        row = (H - 1 - y) * row_size                 # bottom-up rows
        for x in range(W):
            # gentle lens vignette darkens the corners
            q = 2 * (((x - W / 2) / W) ** 2 + ((y - H / 2) / H) ** 2)
            v = 1.0 - 0.9 * max(0.0, q - 0.2)
            r, g, b = (max(0, min(255, int(c * v + 0.5))) for c in pixel(x, y))
            image[row + 3 * x: row + 3 * x + 3] = bytes((b, g, r))
    header = b"BM" + struct.pack("<IHHI", 54 + len(image), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(image),
                       2835, 2835, 0, 0)
    with open(out, "wb") as f:
        f.write(header + info + image)
    print(f"wrote {out} ({54 + len(image)} bytes)")


if __name__ == "__main__":
    main()
