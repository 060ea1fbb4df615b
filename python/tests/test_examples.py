"""The examples under examples/ run as a user runs them, without the
hardware: the e-paper HAT's planes as its controller takes them, and a
folder converted on a Dask cluster of two worker processes, each file
luimake's."""

from __future__ import annotations

import importlib.util
import subprocess
import sys
from pathlib import Path
from types import ModuleType

import graypak
import numpy as np
import pytest
from conftest import ROOT, luimake, luimake_error, options


def example(path: str) -> ModuleType:
    found = importlib.util.spec_from_file_location(Path(path).stem, ROOT / "examples" / path)
    module = importlib.util.module_from_spec(found)
    sys.modules[found.name] = module  # the workers of a cluster find it by name
    found.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def epaper() -> ModuleType:
    return example("epaper/show.py")


@pytest.mark.parametrize("size", [(400, 300), (250, 122)])
def test_the_hat_gets_both_planes_of_the_picture(epaper, sample, size) -> None:
    sent = []
    lui = epaper.show(np.asarray(sample), lambda is_data, data: sent.append((is_data, data)), size=size)
    assert lui == graypak.make(np.asarray(sample), size=size, fit="cover")
    assert [s[0] for s in sent] == [False, True, False, True, False]
    assert [s[1] for s in sent[0::2]] == [bytes([epaper.HIGH_PLANE]), bytes([epaper.LOW_PLANE]), bytes([epaper.REFRESH])]
    # Each pixel's gray code, 3 - level, split into its bits.
    code = 3 - graypak.decode(lui)
    assert sent[1][1] == np.packbits(code >> 1, axis=1).tobytes()
    assert sent[3][1] == np.packbits(code & 1, axis=1).tobytes()
    assert len(sent[1][1]) == size[1] * ((size[0] + 7) // 8)


def test_the_hat_example_runs_dry(epaper, saved, small, capsys) -> None:
    assert epaper.main(["--dry-run", str(saved(small, "small.png"))]) == 0
    assert capsys.readouterr().out.endswith(", planes of 15000 and 15000 bytes\n")


@pytest.mark.parametrize("per_task", [1, 3])
def test_a_folder_converts_on_a_cluster_as_luimake_converts_it(small, small_rgba, tmp_path: Path, per_task: int) -> None:
    folder = tmp_path / "pictures"
    folder.mkdir()
    for ext in ("png", "jpg", "gif", "bmp", "webp", "tif"):
        small.save(folder / f"small-{ext}.{ext}")
    small_rgba.save(folder / "alpha.png")
    (folder / "broken.png").write_bytes((folder / "alpha.png").read_bytes()[:120])
    out = tmp_path / "out"
    asked = {"size": "250x122", "fit": "cover", "quantizer": "floyd"}
    done = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "dask" / "convert_folder.py"), str(folder), str(out),
         "--workers", "2", "--per-task", str(per_task), *options(**asked)],
        capture_output=True, text=True, timeout=120, check=False,
    )
    assert done.returncode == 1, done.stderr
    assert done.stdout == f"7 of 8 pictures -> {out}, on 2 workers\n"
    broken = folder / "broken.png"
    assert f"convert_folder: {broken}: {luimake_error(broken)}\n" in done.stderr
    for picture in folder.iterdir():
        if picture != broken:
            assert (out / (picture.stem + ".lui")).read_bytes() == luimake(picture, *options(**asked)), picture.name
    assert sorted(p.name for p in out.iterdir()) == sorted(p.stem + ".lui" for p in folder.iterdir() if p != broken)
