#!/usr/bin/env python3
"""A folder of pictures on a Dask cluster beside luimake on the same folder,
from one run: pictures a second with one and two workers (a LocalCluster of
worker processes, one thread each, through examples/dask/convert_folder.py)
and with luimake -j1 and -j2; then where a task's time goes, for the on-paper
scaling in docs/PYTHON.md: reading the picture, converting it, writing the
.lui (each timed inside the task), what the scheduler adds to each task (the
wall time the workers are not inside a task), and how many empty tasks a
second the scheduler runs on the same two workers.

The folder: BATCH (default 120) 640x480 JPEGs made from examples/photo.bmp,
each with noise of its own so that no two files are alike, converted to
320x240 with luimake's defaults. The runs take turns over ROUNDS (default 3)
rounds; medians are printed.

Usage: bench/python/batch.py LUIMAKE (bench/python/run builds both).
"""

from __future__ import annotations

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Callable, Dict, List, Tuple

import numpy as np
from PIL import Image

ROOT = Path(__file__).resolve().parents[2]
# The workers are new processes: they find the example by this path.
os.environ["PYTHONPATH"] = os.pathsep.join(
    filter(None, [str(ROOT / "examples" / "dask"), os.environ.get("PYTHONPATH")])
)
sys.path.insert(0, str(ROOT / "examples" / "dask"))

import graypak  # noqa: E402
from convert_folder import convert_folder  # noqa: E402
from dask.distributed import Client, LocalCluster  # noqa: E402

SIZE = "320x240"


def make_folder(folder: Path, count: int) -> None:
    base = np.asarray(
        Image.open(ROOT / "examples" / "photo.bmp").convert("RGB").resize((640, 480), Image.BICUBIC),
        dtype=np.float32,
    )
    for i in range(count):
        noise = np.random.default_rng(i).normal(0, 8, base.shape)
        pixels = np.clip(base + noise, 0, 255).astype(np.uint8)
        Image.fromarray(pixels).save(folder / f"p{i:03}.jpg", quality=90)


def timed(run: Callable[[], object]) -> float:
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def luimake(program: str, jobs: int, pictures: List[str], out: Path) -> None:
    out.mkdir()
    subprocess.run(
        [program, f"-j{jobs}", "--quiet", "--size", SIZE, "--out-dir", str(out), *pictures],
        check=True,
    )


def inside(source: str, target: str) -> Tuple[float, float, float]:
    """One picture read, converted and written, each part timed on the
    worker: the seconds of each."""
    t0 = time.perf_counter()
    with open(source, "rb") as f:
        data = f.read()
    t1 = time.perf_counter()
    lui = graypak.make(data, size=SIZE)
    t2 = time.perf_counter()
    with open(f"{target}.part", "wb") as f:
        f.write(lui)
    os.replace(f"{target}.part", target)
    return t1 - t0, t2 - t1, time.perf_counter() - t2


def nothing(i: int) -> int:
    return i


def dask(client: Client, folder: Path, out: Path, per_task: int) -> None:
    outcome = convert_folder(client, folder, out, per_task, size=SIZE)
    assert all(o.error is None for o in outcome.values())


def main(argv: List[str]) -> int:
    if len(argv) != 1:
        print(__doc__.rsplit("\n\n", 1)[1], file=sys.stderr)
        return 2
    program = argv[0]
    rounds = int(os.environ.get("ROUNDS", "3"))
    count = int(os.environ.get("BATCH", "120"))
    work = Path(tempfile.mkdtemp())
    folder = work / "pictures"
    folder.mkdir()
    make_folder(folder, count)
    pictures = sorted(str(p) for p in folder.iterdir())
    size_in = sum(os.path.getsize(p) for p in pictures)
    print(f"{count} 640x480 JPEGs ({size_in / count / 1024:.1f} KiB each) to {SIZE}, "
          f"median of {rounds} rounds ({os.cpu_count()} cores, load average "
          f"{os.getloadavg()[0]:.2f} at the start)")

    starts: Dict[int, float] = {}
    clients: Dict[int, Client] = {}
    for n in (1, 2):
        start = time.perf_counter()
        cluster = LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                               dashboard_address="127.0.0.1:0")
        clients[n] = Client(cluster)
        starts[n] = time.perf_counter() - start
        dask(clients[n], folder, work / f"warm{n}", 1)  # imports graypak on every worker

    reference = work / "luimake"
    luimake(program, 2, pictures, reference)
    runs: Dict[str, Callable[[Path], object]] = {
        "luimake -j1": lambda out: luimake(program, 1, pictures, out),
        "luimake -j2": lambda out: luimake(program, 2, pictures, out),
        "dask, 1 worker": lambda out: dask(clients[1], folder, out, 1),
        "dask, 2 workers": lambda out: dask(clients[2], folder, out, 1),
        "dask, 2 workers, 10 a task": lambda out: dask(clients[2], folder, out, 10),
        "in process, 1 thread": lambda out: [graypak.make(p, size=SIZE) for p in pictures],
    }
    seconds: Dict[str, List[float]] = {name: [] for name in runs}
    for r in range(rounds):
        for i, (name, run) in enumerate(runs.items()):
            out = work / f"r{r}-{i}"
            seconds[name].append(timed(lambda: run(out)))
            if out.exists():  # each file luimake's
                for p in pictures:
                    lui = Path(p).stem + ".lui"
                    assert (out / lui).read_bytes() == (reference / lui).read_bytes(), (name, p)

    print(f"{'':28}{'pictures/s':>11}{'x luimake -j1':>15}")
    base = count / statistics.median(seconds["luimake -j1"])
    for name, s in seconds.items():
        rate = count / statistics.median(s)
        print(f"{name:28}{rate:>11.1f}{rate / base:>15.2f}")
    print(f"cluster start: {starts[1]:.2f} s with 1 worker, {starts[2]:.2f} s with 2")

    # Where a task's time goes, on the two workers.
    client = clients[2]
    parts: List[Tuple[float, float, float]] = []
    walls: List[float] = []
    empties: List[float] = []
    cpu: List[float] = []  # this process's: the scheduler's and the client's
    for r in range(rounds):
        out = work / f"t{r}"
        out.mkdir()
        start = time.perf_counter()
        futures = client.map(inside, pictures, [str(out / (Path(p).stem + ".lui")) for p in pictures], pure=False)
        parts += client.gather(futures)
        walls.append(time.perf_counter() - start)
        start = time.process_time()
        empties.append(timed(lambda: client.gather(client.map(nothing, range(count), pure=False))))
        cpu.append(time.process_time() - start)
    read, conv, write = (statistics.mean(p[i] for p in parts) * 1000 for i in range(3))
    wall = statistics.median(walls)
    busy = (read + conv + write) / 1000 * count
    overhead = (2 * wall - busy) / count * 1000
    size_out = sum(os.path.getsize(reference / (Path(p).stem + ".lui")) for p in pictures) / count
    print(f"a task on 2 workers: read {read:.2f} ms, convert {conv:.2f} ms, write {write:.2f} ms; "
          f"the scheduler's share {overhead:.2f} ms a task (the workers' {2 * wall:.3f} s of "
          f"wall time less the time inside tasks, over {count})")
    print(f"empty tasks on 2 workers: {count / statistics.median(empties):.0f} a second "
          f"({statistics.median(empties) / count * 1000:.2f} ms each), the scheduler and the "
          f"client using {statistics.median(cpu) / count * 1000:.2f} ms of CPU each")
    print(f"bytes a picture: {size_in / count / 1024:.1f} KiB read, {size_out / 1024:.1f} KiB written")
    for c in clients.values():
        cluster = c.cluster
        c.close()
        cluster.close()
    subprocess.run(["rm", "-rf", str(work)], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
