"""What the package's tests share: the luimake and luiview built from the same
tree (build/, or GRAYPAK_BUILD_DIR), which every result is held to, and small
pictures made from the repository's sample.

The tests import graypak as installed (a wheel in a fresh virtual
environment, as CI runs them), never from python/ in the checkout.
"""

from __future__ import annotations

import os
import subprocess
import tempfile
from pathlib import Path
from typing import Callable, Dict, List, Tuple

import numpy as np
import pytest
from PIL import Image

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("GRAYPAK_BUILD_DIR", ROOT / "build"))


def program(name: str) -> Path:
    path = BUILD / name
    if not os.access(path, os.X_OK):
        pytest.exit(
            f"{path} is missing: build the tree first (the README's test command), "
            "or name the build with GRAYPAK_BUILD_DIR",
            returncode=2,
        )
    return path


def run(name: str, *args: str) -> subprocess.CompletedProcess:
    return subprocess.run([str(program(name)), *args], capture_output=True, check=False)


def luimake(picture: Path, *options: str) -> bytes:
    """luimake's .lui of the picture with these options."""
    done = run("luimake", "--quiet", *options, "-o", "-", str(picture))
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout


def luimake_bands(picture: Path, *options: str) -> List[bytes]:
    """luimake's bands of the picture with these options, top first, as the
    band table it writes beside them lists them."""
    with tempfile.TemporaryDirectory() as out:
        done = run("luimake", "--quiet", *options, "-o", f"{out}/made.lui", str(picture))
        assert done.returncode == 0, done.stderr.decode()
        lines = Path(out, "made.bands").read_text().splitlines()
        assert lines[0].startswith("lui-bands ")
        return [Path(out, line.split()[1]).read_bytes() for line in lines[1:] if line and line[0] != "#"]


def luimake_error(picture: Path, *options: str) -> str:
    """What luimake says of a picture it refuses, less its "luimake: " and
    the picture's name, and the status it exits with."""
    done = run("luimake", "--quiet", *options, "-o", "-", str(picture))
    assert done.returncode != 0 and done.stdout == b""
    line = done.stderr.decode().splitlines()[0]
    return line.removeprefix("luimake: ").removeprefix(f"{picture}: ")


def options(**asked: object) -> Tuple[str, ...]:
    """luimake's arguments for make()'s keywords."""
    args = []
    for key, value in asked.items():
        if value is True:
            args.append(f"--{key}")
        elif key == "enlarge" and value is False:
            args.append("--no-enlarge")
        elif key == "size" and isinstance(value, tuple):
            args += ["--size", "%dx%d" % value]
        elif key == "background" and isinstance(value, tuple):
            args += ["--background", "#%02x%02x%02x" % value]
        elif key == "quantizer":
            args += ["-q", str(value)]
        elif key == "levels":
            args += ["--levels", ",".join(map(str, value))]
        else:
            args += [f"--{key.replace('_', '-')}", str(value)]
    return tuple(args)


@pytest.fixture(scope="session")
def sample() -> Image.Image:
    """The repository's sample photo, 320x240 RGB."""
    return Image.open(ROOT / "examples" / "photo.bmp").convert("RGB")


@pytest.fixture(scope="session")
def small(sample: Image.Image) -> Image.Image:
    """An odd-sized, lopsided crop of the sample: a flip or a channel swap
    shows in it."""
    return sample.crop((37, 21, 98, 68))


@pytest.fixture(scope="session")
def small_rgba(small: Image.Image) -> Image.Image:
    """The crop with alpha that falls from left to right, and a corner wholly
    transparent, so that the background shows and edges blend."""
    a = np.asarray(small.convert("RGBA")).copy()
    h, w = a.shape[:2]
    a[:, :, 3] = np.linspace(255, 40, w, dtype=np.uint8)[None, :]
    a[: h // 3, : w // 4, 3] = 0
    return Image.fromarray(a, "RGBA")


@pytest.fixture(scope="session")
def folder(tmp_path_factory: pytest.TempPathFactory) -> Path:
    return tmp_path_factory.mktemp("pictures")


@pytest.fixture(scope="session")
def saved(folder: Path) -> Callable[[Image.Image, str], Path]:
    """Writes a picture once as `name` (its extension chooses the format) and
    gives its path."""
    made: Dict[str, Path] = {}

    def save(image: Image.Image, name: str, **params: object) -> Path:
        if name not in made:
            made[name] = folder / name
            image.save(made[name], **params)
        return made[name]

    return save


def grays_of(levels: np.ndarray) -> np.ndarray:
    return (255 - 85 * levels.astype(np.int32)).astype(np.uint8)
