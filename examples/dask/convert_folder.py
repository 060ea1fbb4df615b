#!/usr/bin/env python3
"""A folder of pictures to .lui files on a Dask cluster.

Each picture is one task: a worker reads it, converts it with graypak (the
same bytes luimake writes) and writes NAME.lui into the output folder, as
luimake names it, through a temporary file renamed into place, so no
half-written file is ever seen. A picture that cannot be converted fails
alone, with luimake's reason; the others go on.

    python3 examples/dask/convert_folder.py PICTURES OUT --size 250x122
    python3 examples/dask/convert_folder.py PICTURES OUT --scheduler tcp://host:8786

Without --scheduler it starts a LocalCluster of --workers processes on this
machine (one thread each: graypak converts without the GIL, but a process a
core keeps the workers apart). With one, the workers are that cluster's:
PICTURES and OUT must then be paths every worker sees (a shared file system).
"""

from __future__ import annotations

import argparse
import contextlib
import os
import sys
from pathlib import Path
from typing import Dict, List, NamedTuple, Optional, Tuple

import graypak
from dask.distributed import Client, LocalCluster, as_completed, get_worker


class Outcome(NamedTuple):
    error: Optional[str]  # None when the picture was converted, else why not
    worker: Optional[str]  # the address of the worker that converted it


def convert(source: str, target: str, options: Dict[str, object]) -> str:
    """One picture, on a worker: its .lui written to `target`. Returns the
    worker's address."""
    lui = graypak.make(source, **options)
    part = f"{target}.part"
    try:
        with open(part, "wb") as f:
            f.write(lui)
        os.replace(part, target)
    except BaseException:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(part)
        raise
    return get_worker().address


def plan(folder: Path, out: Path) -> List[Tuple[str, str]]:
    """Each picture of the folder and its output, NAME.lui; refused whole,
    before anything is written, when two pictures would write one file."""
    sources = sorted(p for p in folder.iterdir() if p.is_file() and not p.name.startswith("."))
    targets: Dict[str, Path] = {}
    for p in sources:
        name = p.stem + ".lui"
        if name in targets:
            raise ValueError(f"{targets[name].name} and {p.name} would both write {name}")
        targets[name] = p
    return [(str(p), str(out / (p.stem + ".lui"))) for p in sources]


def convert_folder(client: Client, folder: Path, out: Path, **options: object) -> Dict[str, Outcome]:
    """Every picture of `folder` into `out` on the client's cluster, and how
    each went, by the picture's path, in the folder's order."""
    _check(options)
    jobs = plan(folder, out)
    out.mkdir(parents=True, exist_ok=True)
    futures = {
        client.submit(convert, source, target, options, pure=False): source
        for source, target in jobs
    }
    outcome: Dict[str, Outcome] = {}
    for future in as_completed(futures):
        error = future.exception()
        outcome[futures[future]] = (
            Outcome(None, future.result()) if error is None else Outcome(str(error), None)
        )
    return {source: outcome[source] for source, _ in jobs}


def _check(options: Dict[str, object]) -> None:
    # An option graypak does not take fails here, once, rather than in every
    # task: make() checks the options before it looks at the picture, and
    # no bytes at all are no picture.
    try:
        graypak.make(b"", **options)
    except graypak.PictureError:
        pass


def main(argv: List[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("pictures", type=Path)
    parser.add_argument("out", type=Path)
    parser.add_argument("--scheduler", help="a running cluster's scheduler address")
    parser.add_argument("--workers", type=int, default=2, help="a LocalCluster's processes")
    parser.add_argument("--size", help="the panel, WxH (default: luimake's)")
    parser.add_argument("--fit", help="contain, cover or stretch")
    parser.add_argument("-q", "--quantizer", help="the quantizer (default: luimake's)")
    args = parser.parse_args(argv)
    options = {k: v for k, v in vars(args).items() if k in ("size", "fit", "quantizer") and v}
    try:
        _check(options)
        plan(args.pictures, args.out)
    except (ValueError, OSError) as e:
        print(f"convert_folder: {e}", file=sys.stderr)
        return 2
    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(
            n_workers=args.workers, threads_per_worker=1, processes=True, dashboard_address=None
        )
        client = Client(cluster)
    try:
        outcome = convert_folder(client, args.pictures, args.out, **options)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    for o in outcome.values():
        if o.error is not None:
            print(f"convert_folder: {o.error}", file=sys.stderr)
    done = [o for o in outcome.values() if o.error is None]
    workers = len({o.worker for o in done})
    print(f"{len(done)} of {len(outcome)} pictures -> {args.out}, on {workers} workers")
    return 0 if len(done) == len(outcome) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
