"""What make(), decode(), preview() and c_header() refuse, and how: a
malformed .lui file with luiview's fault and offset, a picture that cannot be
read with luimake's reason, an option luimake would not take with luimake's
words, each as a Python exception and never a partial result."""

from __future__ import annotations

import pickle
import re
from pathlib import Path

import graypak
import numpy as np
import pytest
from conftest import luimake, luimake_error, run
from PIL import Image


@pytest.fixture(scope="session")
def good(small, saved) -> bytes:
    return luimake(saved(small, "small.png"), "--size", "32x16", "-q", "ordered8", "--method", "rle")


def header(width: int, height: int, method: int, payload: bytes) -> bytes:
    return (
        b"luim" + width.to_bytes(2, "big") + height.to_bytes(2, "big") + b"lud1"
        + bytes([0, method, 0, 0, 0, 0]) + len(payload).to_bytes(2, "big") + payload
    )


MALFORMED = {
    "empty": lambda good: b"",
    "short": lambda good: good[:10],
    "magic": lambda good: b"LUIM" + good[4:],
    "method": lambda good: good[:13] + b"\x09" + good[14:],
    "trailing-byte": lambda good: good + b"\x00",
    "cut-short": lambda good: good[:-1],
    "zero-width": lambda good: good[:4] + b"\x00\x00" + good[6:],
    "rle-count": lambda good: header(8, 1, 1, b"\x00\x55"),
}


@pytest.mark.parametrize("damage", sorted(MALFORMED))
def test_a_malformed_lui_is_luiviews_fault_and_offset(good: bytes, tmp_path: Path, damage: str) -> None:
    data = MALFORMED[damage](good)
    path = tmp_path / "bad.lui"
    path.write_bytes(data)
    done = run("luiview", "--check", str(path))
    assert done.returncode == 1
    said = done.stderr.decode().strip().removeprefix(f"luiview: {path}: ")
    for call in (graypak.decode, graypak.preview, graypak.c_header, lambda d: graypak.decode(d, "planes")):
        with pytest.raises(graypak.LuiError) as raised:
            call(data)
        error = raised.value
        assert str(error) == said
        assert said == f"{error.fault} at byte {error.offset}"
        assert isinstance(error, ValueError)


def test_errors_cross_processes_whole() -> None:
    lui = graypak.LuiError("RLE count is not 1 to 126 at byte 20", "RLE count is not 1 to 126", 20, 8)
    picture = graypak.PictureError("damaged or cut-short PNG: truncated", "a.png")
    for error in (lui, picture):
        again = pickle.loads(pickle.dumps(error))
        assert type(again) is type(error) and str(again) == str(error)
        assert vars(again) == vars(error)


@pytest.fixture(scope="session")
def unreadable(small, saved, folder: Path):
    png = saved(small, "small.png").read_bytes()
    jpeg = saved(small, "small.jpg").read_bytes()
    gif = saved(small, "small.gif").read_bytes()
    made = {
        "text": b"not a picture at all\n",
        "empty": b"",
        "png-cut": png[:100],
        "jpeg-cut": jpeg[: len(jpeg) // 2],
        "gif-garbled": gif[:30] + bytes(200),
    }
    paths = {}
    for name, data in made.items():
        paths[name] = folder / f"unreadable-{name}"
        paths[name].write_bytes(data)
    return paths


@pytest.mark.parametrize("name", ["text", "empty", "png-cut", "jpeg-cut", "gif-garbled"])
def test_a_picture_that_cannot_be_read_gives_luimakes_reason(unreadable, name: str) -> None:
    path = unreadable[name]
    said = luimake_error(path)
    with pytest.raises(graypak.PictureError) as raised:
        graypak.make(path.read_bytes())
    assert raised.value.reason == said and raised.value.path is None
    with pytest.raises(graypak.PictureError) as raised:
        graypak.make(path)
    assert str(raised.value) == f"{path}: {said}" and raised.value.path == str(path)


def test_a_picture_over_the_pixel_limit_is_refused_as_luimake_refuses_it(saved, small) -> None:
    path = saved(small, "small.png")
    with pytest.raises(graypak.PictureError) as raised:
        graypak.make(path, max_pixels=100)
    assert raised.value.reason == luimake_error(path, "--max-pixels", "100")


def test_a_payload_the_method_cannot_store_is_refused(folder: Path) -> None:
    # Noise at the largest size: its RLE payload would far outgrow 16 bits.
    noise = np.random.default_rng(7).integers(0, 256, (512, 510), dtype=np.uint8)
    path = folder / "noise.png"
    Image.fromarray(noise).save(path)
    asked = ("--method", "rle", "-q", "nodither")
    with pytest.raises(graypak.PictureError) as raised:
        graypak.make(path, method="rle", quantizer="nodither")
    assert raised.value.reason == luimake_error(path, *asked)


def test_a_path_that_cannot_be_read(folder: Path, saved, small) -> None:
    with pytest.raises(FileNotFoundError):
        graypak.make(folder / "missing.png")
    with pytest.raises(IsADirectoryError):
        graypak.make(folder)
    path = saved(small, "small.png")
    with pytest.raises(graypak.PictureError, match="more than 100 bytes"):
        graypak.make(path, max_bytes=100)


# Options refused in luimake's own words, less its "--".
AS_LUIMAKE = [
    {"fit": "fill"},
    {"gravity": "center"},
    {"resize": "bicubic"},
    {"gray": "Luma"},
    {"light": "sRGB"},
    {"method": "zip"},
    {"gamma": 20},
    {"gamma": 0.05},
    {"contrast": 101},
    {"brightness": -101},
]


@pytest.mark.parametrize("asked", AS_LUIMAKE, ids=lambda a: "-".join(map(str, a.items())))
def test_an_option_luimake_refuses_is_refused_in_its_words(saved, small, asked) -> None:
    path = saved(small, "small.png")
    ((key, value),) = asked.items()
    said = luimake_error(path, f"--{key}", str(value))
    with pytest.raises(ValueError) as raised:
        graypak.make(path, **asked)
    assert "--" + str(raised.value) == said


@pytest.mark.parametrize("size", [(250, 121), (801, 481), (3, 3)])
def test_a_size_no_lui_nor_bands_can_hold_names_the_sizes_that_work(saved, small, size) -> None:
    said = luimake_error(saved(small, "small.png"), "--size", "%dx%d" % size)
    with pytest.raises(ValueError) as raised:
        graypak.make(np.zeros((8, 8), np.uint8), size=size)
    assert str(raised.value) == said


REFUSED = [
    ({"size": (0, 8)}, ValueError, "size must be (width, height), each 1 to 65535"),
    ({"size": (70000, 4)}, ValueError, "size must be (width, height), each 1 to 65535"),
    ({"size": "320"}, ValueError, "size must be (width, height) or 'WxH'"),
    ({"size": "320x-2"}, ValueError, "size must be (width, height) or 'WxH'"),
    ({"rotate": 45}, ValueError, "rotate must be 0, 90, 180 or 270, not '45'"),
    ({"quantizer": "riemersma"}, ValueError, "quantizer must be search, floyd,"),
    ({"background": "pink"}, ValueError, "background must be white, black, gray, #rrggbb or (r, g, b)"),
    ({"background": (256, 0, 0)}, ValueError, "background must be (r, g, b), each 0 to 255"),
    ({"background": (1, 2)}, ValueError, "background must be (r, g, b)"),
    ({"max_pixels": 0}, ValueError, "max_pixels must be at least 1"),
    ({"max_bytes": 0}, ValueError, "max_bytes must be at least 1"),
    ({"gamma": float("nan")}, ValueError, "gamma must be a number from 0.1 to 10"),
    ({"panel": "waveshare-4.26"}, ValueError, "800x480 is stored as bands, several files: make_bands() makes them"),
    ({"size": (400, 700)}, ValueError, "400x700 is stored as bands, several files: make_bands() makes them"),
    ({"panel": "waveshare-4.2", "size": (400, 300)}, ValueError, "panel gives the size: not with size"),
    ({"levels": (0, 85, 170, 255)}, ValueError, "levels must fall from level 0 to level 3"),
    ({"levels": (255, 170, 170, 0)}, ValueError, "levels must fall from level 0 to level 3"),
    ({"levels": (255, 170, 85)}, ValueError, "levels must be four grays from 0 to 255"),
    ({"levels": (256, 170, 85, 0)}, ValueError, "levels must be four grays from 0 to 255"),
    ({"fit": 3}, TypeError, "incompatible function arguments"),
    ({"size": (1.5, 2)}, TypeError, "incompatible function arguments"),
]


@pytest.mark.parametrize("asked, error, says", REFUSED, ids=lambda v: str(v) if isinstance(v, dict) else "")
def test_an_option_is_refused_before_the_picture_is_read(asked, error, says) -> None:
    with pytest.raises(error, match=re.escape(says)):
        graypak.make("/no/such/picture.png", **asked)


def test_what_is_no_picture_at_all() -> None:
    for picture in (42, None, [[0, 1], [2, 3]]):
        with pytest.raises(TypeError, match="a picture is a path, a picture file's bytes"):
            graypak.make(picture)
