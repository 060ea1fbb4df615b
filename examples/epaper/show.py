#!/usr/bin/env python3
"""A picture on a Raspberry Pi's four-gray e-paper HAT.

Such a HAT's controller takes a four-gray picture as two 1-bit planes, each
in its own display RAM: for every pixel, one bit of its gray code (white 11,
light gray 10, dark gray 01, black 00), eight pixels a byte, the leftmost in
the top bit, each row from a byte of its own. This example makes the .lui
file with graypak, has graypak's decoder write those planes and sends them
over SPI:

    python3 examples/epaper/show.py holiday.jpg          # on the Pi
    python3 examples/epaper/show.py --dry-run holiday.jpg # anywhere

The controller's commands, the pins and the 400x300 panel below are a common
HAT's; check them against your HAT's datasheet. Its four-gray waveforms (the
lookup tables its maker's driver loads at start) are the maker's and are left
out: call your driver's four-gray init before show(). spidev and gpiozero,
which a Raspberry Pi OS has, are only needed on the Pi.
"""

from __future__ import annotations

import argparse
import sys
import time
from typing import Callable, Tuple

import graypak

# The panel, and the controller's commands for its two display RAMs, the
# first taking the high bits of the gray codes and the second the low bits,
# and for the refresh that shows them.
SIZE = (400, 300)
HIGH_PLANE = 0x10
LOW_PLANE = 0x13
REFRESH = 0x12

# What sends bytes to the controller: is_data False for a command byte (the
# D/C pin low), True for data (high).
Write = Callable[[bool, bytes], None]


def planes(lui: bytes) -> Tuple[bytes, bytes]:
    """The high and the low bits of each pixel's gray code, as two planes of
    ceil(width / 8) bytes a row, the bits past a row's end 0: luidec's
    one-plane layouts of 3 - level, the gray code."""
    high = graypak.decode(lui, "plane-high-inverted")
    low = graypak.decode(lui, "plane-low-inverted")
    return high.tobytes(), low.tobytes()


def show(picture: object, write: Write, size: Tuple[int, int] = SIZE, **options: object) -> bytes:
    """Converts `picture` (whatever graypak.make takes) for the panel, filling
    it, and sends both planes and the refresh; returns the .lui file."""
    lui = graypak.make(picture, size=size, fit="cover", **options)
    high, low = planes(lui)
    for command, data in ((HIGH_PLANE, high), (LOW_PLANE, low)):
        write(False, bytes([command]))
        write(True, data)
    write(False, bytes([REFRESH]))
    return lui


def spi_writer(bus: int = 0, device: int = 0, dc_pin: int = 25, busy_pin: int = 24) -> Write:
    """The HAT on a Raspberry Pi: SPI for the bytes, a GPIO pin for D/C; each
    command waits while the controller says it is busy."""
    import spidev  # type: ignore[import]
    from gpiozero import DigitalInputDevice, DigitalOutputDevice  # type: ignore[import]

    spi = spidev.SpiDev()
    spi.open(bus, device)
    spi.max_speed_hz = 4_000_000
    dc = DigitalOutputDevice(dc_pin)
    busy = DigitalInputDevice(busy_pin)

    def write(is_data: bool, data: bytes) -> None:
        if not is_data:
            while busy.value == 0:  # low while busy
                time.sleep(0.01)
        dc.value = is_data
        spi.writebytes2(data)

    return write


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("picture")
    parser.add_argument("--dry-run", action="store_true", help="make the planes, send nothing")
    parser.add_argument("-q", "--quantizer", help="graypak's quantizer (default: luimake's)")
    args = parser.parse_args(argv)
    sent = []
    write = (lambda is_data, data: sent.append(len(data))) if args.dry_run else spi_writer()
    lui = show(args.picture, write, quantizer=args.quantizer)
    if args.dry_run:
        print(f"{args.picture}: {len(lui)}-byte .lui, planes of {sent[1]} and {sent[3]} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
