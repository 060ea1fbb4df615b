#!/usr/bin/env python3
"""Threads converting side by side: graypak.make lets the GIL go while it
converts, so N threads should convert close to N times as many pictures a
second as one, as far as the machine has N free cores. Beside each figure,
the same work in N processes, which share no GIL at all: what the machine
gives at that moment (it is shared and noisy), so the ratio of the two says
what the GIL costs.

The job: a 640x480 JPEG made from examples/photo.bmp, to 320x240 with the
default quantizer, from its bytes in memory (no file system). Counts take
turns over ROUNDS rounds and the median of each is printed.
"""

from __future__ import annotations

import io
import os
import statistics
import sys
import threading
import time
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import graypak
from PIL import Image

ROOT = Path(__file__).resolve().parents[2]
PER_WORKER = 40  # conversions each thread or process makes a round
COUNTS = (1, 2, 4)


def picture() -> bytes:
    out = io.BytesIO()
    Image.open(ROOT / "examples" / "photo.bmp").resize((640, 480), Image.BICUBIC).save(
        out, "JPEG", quality=90
    )
    return out.getvalue()


def convert(data: bytes, times: int) -> float:
    """Converts `data` `times` times; the seconds it took."""
    start = time.perf_counter()
    for _ in range(times):
        graypak.make(data, size=(320, 240))
    return time.perf_counter() - start


def in_threads(data: bytes, n: int) -> float:
    """Pictures a second from n threads converting at once."""
    barrier = threading.Barrier(n + 1)

    def work() -> None:
        barrier.wait()
        convert(data, PER_WORKER)

    threads = [threading.Thread(target=work) for _ in range(n)]
    for t in threads:
        t.start()
    barrier.wait()
    start = time.perf_counter()
    for t in threads:
        t.join()
    return n * PER_WORKER / (time.perf_counter() - start)


def in_processes(pool: ProcessPoolExecutor, data: bytes, n: int) -> float:
    """Pictures a second from n processes of a warm pool converting at once."""
    start = time.perf_counter()
    list(pool.map(convert, [data] * n, [PER_WORKER] * n))
    return n * PER_WORKER / (time.perf_counter() - start)


def main() -> int:
    rounds = int(os.environ.get("ROUNDS", "3"))
    data = picture()
    print(f"graypak {graypak.__version__}: a {len(data)}-byte 640x480 JPEG to 320x240, "
          f"{PER_WORKER} conversions a thread or process, median of {rounds} rounds "
          f"({os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f} at the start)")
    threads = {n: [] for n in COUNTS}
    processes = {n: [] for n in COUNTS}
    with ProcessPoolExecutor(max(COUNTS)) as pool:
        list(pool.map(convert, [data] * max(COUNTS), [1] * max(COUNTS)))  # warm every process
        convert(data, 2)
        for _ in range(rounds):
            for n in COUNTS:
                threads[n].append(in_threads(data, n))
                processes[n].append(in_processes(pool, data, n))
    t1 = statistics.median(threads[1])
    p1 = statistics.median(processes[1])
    print(f"{'workers':>8} {'threads/s':>10} {'x one':>7} {'processes/s':>12} {'x one':>7} {'threads/processes':>18}")
    for n in COUNTS:
        t = statistics.median(threads[n])
        p = statistics.median(processes[n])
        print(f"{n:>8} {t:>10.1f} {t / t1:>7.2f} {p:>12.1f} {p / p1:>7.2f} {t / p:>18.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
