#!/usr/bin/env python3
"""A folder of pictures to .lui files on a Dask cluster.

A task converts --per-task pictures (default 1) on a worker: it reads each,
converts it with graypak (the bytes luimake writes) and writes NAME.lui into
the output folder, as luimake names it, through a temporary file renamed
into place, so no half-written file is ever seen. A picture that cannot be
converted fails alone, with luimake's reason; the others go on.

    python3 examples/dask/convert_folder.py PICTURES OUT --size 250x122
    python3 examples/dask/convert_folder.py PICTURES OUT --scheduler tcp://host:8786

Without --scheduler it starts a LocalCluster of --workers processes on this
machine, one thread each. With one, the workers are that cluster's: PICTURES
and OUT must then be paths every worker sees (a shared file system). The
scheduler spends a share of a millisecond or two on each task, a tenth of a
picture's conversion (docs/PYTHON.md): on many machines, give each task
several pictures.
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

# A picture's path and its output's.
Job = Tuple[str, str]


class Outcome(NamedTuple):
    error: Optional[str]  # None when the picture was converted, else why not
    worker: Optional[str]  # the address of the worker it ran on


def write(target: str, lui: bytes) -> None:
    part = f"{target}.part"
    try:
        with open(part, "wb") as f:
            f.write(lui)
        os.replace(part, target)
    except BaseException:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(part)
        raise


def convert(jobs: List[Job], options: Dict[str, object]) -> List[Tuple[Optional[str], str]]:
    """A task: its pictures converted on a worker, each .lui written, and
    how each went (an Outcome's fields: a class of this script's own would
    not travel back from a worker when it is run as a script)."""
    worker = get_worker().address
    outcome: List[Tuple[Optional[str], str]] = []
    for source, target in jobs:
        try:
            write(target, graypak.make(source, **options))
            outcome.append((None, worker))
        except (graypak.PictureError, OSError) as e:
            outcome.append((str(e), worker))
    return outcome


def plan(folder: Path, out: Path) -> List[Job]:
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


def check(options: Dict[str, object]) -> None:
    """Raises ValueError or TypeError for an option graypak does not take:
    once, here, rather than in every task. make() checks the options before
    it looks at the picture, and no bytes at all are no picture."""
    with contextlib.suppress(graypak.PictureError):
        graypak.make(b"", **options)


def convert_folder(
    client: Client, folder: Path, out: Path, per_task: int = 1, **options: object
) -> Dict[str, Outcome]:
    """Every picture of `folder` into `out` on the client's cluster, and how
    each went, by the picture's path, in the folder's order."""
    check(options)
    jobs = plan(folder, out)
    out.mkdir(parents=True, exist_ok=True)
    tasks = {
        client.submit(convert, jobs[i : i + per_task], options, pure=False): jobs[i : i + per_task]
        for i in range(0, len(jobs), per_task)
    }
    outcome: Dict[str, Outcome] = {}
    for future in as_completed(tasks):
        sources = [source for source, _ in tasks[future]]
        error = future.exception()  # the task itself failed: a worker lost, say
        if error is None:
            outcome.update(zip(sources, (Outcome(*o) for o in future.result())))
        else:
            outcome.update((source, Outcome(str(error), None)) for source in sources)
    return {source: outcome[source] for source, _ in jobs}


def main(argv: List[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("pictures", type=Path)
    parser.add_argument("out", type=Path)
    parser.add_argument("--scheduler", help="a running cluster's scheduler address")
    parser.add_argument("--workers", type=int, default=2, help="a LocalCluster's processes")
    parser.add_argument("--per-task", type=int, default=1, help="pictures a task")
    parser.add_argument("--size", help="the panel, WxH (default: luimake's)")
    parser.add_argument("--fit", help="contain, cover or stretch")
    parser.add_argument("-q", "--quantizer", help="the quantizer (default: luimake's)")
    args = parser.parse_args(argv)
    options = {k: v for k, v in vars(args).items() if k in ("size", "fit", "quantizer") and v}
    try:
        if args.per_task < 1:
            raise ValueError(f"--per-task must be at least 1, not {args.per_task}")
        check(options)
        plan(args.pictures, args.out)
    except (ValueError, TypeError, OSError) as e:
        print(f"convert_folder: {e}", file=sys.stderr)
        return 2
    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        # On this machine only, the dashboard on any free port: several
        # clusters may run at once.
        cluster = LocalCluster(
            n_workers=args.workers,
            threads_per_worker=1,
            processes=True,
            dashboard_address="127.0.0.1:0",
        )
        client = Client(cluster)
    try:
        outcome = convert_folder(client, args.pictures, args.out, args.per_task, **options)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    for o in outcome.values():
        if o.error is not None:
            print(f"convert_folder: {o.error}", file=sys.stderr)
    done = [o for o in outcome.values() if o.error is None]
    workers = len({o.worker for o in done})
    print(f"{len(done)} of {len(outcome)} pictures -> {args.out}, on {workers} worker"
          + ("" if workers == 1 else "s"))
    return 0 if len(done) == len(outcome) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
