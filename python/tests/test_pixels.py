"""make() on pixels in memory, numpy arrays and PIL images, gives the bytes
luimake gives for the same pixels written as a PNG: gray, RGB and RGBA, the
PIL modes converted on the way, and an EXIF orientation turned as luimake
turns a file's."""

from __future__ import annotations

import re
from pathlib import Path
from typing import Dict

import graypak
import numpy as np
import pytest
from conftest import luimake, options
from PIL import Image

ASKED = [
    {},
    {"size": (250, 122), "fit": "cover"},
    {"size": (48, 64), "rotate": 90, "quantizer": "floyd"},
    {"size": (64, 64), "background": "#204080", "gray": "average"},
    {"panel": "waveshare-2.9-v2", "fit": "cover", "gravity": "left"},
]


@pytest.fixture(scope="session")
def modes(small, small_rgba) -> Dict[str, Image.Image]:
    return {"L": small.convert("L"), "RGB": small, "RGBA": small_rgba}


@pytest.mark.parametrize("asked", ASKED, ids=lambda a: "-".join(map(str, a.values())) or "defaults")
@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA"])
def test_an_array_is_its_png(modes, saved, mode: str, asked: Dict[str, object]) -> None:
    image = modes[mode]
    want = luimake(saved(image, f"array-{mode}.png"), *options(**asked))
    pixels = np.asarray(image)
    assert pixels.shape[2:] == {"L": (), "RGB": (3,), "RGBA": (4,)}[mode]
    assert graypak.make(pixels, **asked) == want
    assert graypak.make(image, **asked) == want


def test_a_gray_array_may_have_one_channel(modes) -> None:
    gray = np.asarray(modes["L"])
    assert graypak.make(gray[:, :, None], size=(64, 48)) == graypak.make(gray, size=(64, 48))


@pytest.mark.parametrize("mode", ["P", "LA", "1"])
def test_other_pil_modes_are_their_png(small, small_rgba, saved, mode: str) -> None:
    if mode == "P":
        image = small_rgba.convert("RGB").quantize(16)
        image.info["transparency"] = 3  # one palette entry see-through: a tRNS chunk
    else:
        image = small_rgba.convert(mode)
    path = saved(image, f"mode-{mode}.png")
    assert graypak.make(Image.open(path), size=(64, 48)) == luimake(path, "--size", "64x48")


# How EXIF's orientations turn the stored pixels upright.
UPRIGHT = {
    2: np.fliplr,
    3: lambda a: np.rot90(a, 2),
    6: lambda a: np.rot90(a, -1),
    8: lambda a: np.rot90(a, 1),
}


@pytest.mark.parametrize("orientation", sorted(UPRIGHT))
def test_a_pil_image_is_turned_upright_by_its_exif(small, folder: Path, orientation: int) -> None:
    exif = Image.Exif()
    exif[0x0112] = orientation
    path = folder / f"oriented-{orientation}.png"
    small.save(path, exif=exif.tobytes())
    upright = np.ascontiguousarray(UPRIGHT[orientation](np.asarray(small)))
    assert graypak.make(Image.open(path), size=(64, 48)) == graypak.make(upright, size=(64, 48))


BAD_ARRAYS = [
    pytest.param(np.zeros((8, 8), np.float64), TypeError, "uint8, not float64", id="float"),
    pytest.param(np.zeros((8, 8, 3), np.int16), TypeError, "uint8, not int16", id="int16"),
    pytest.param(np.zeros((8, 8, 3), np.int8), TypeError, "uint8, not int8", id="int8"),
    pytest.param(np.zeros((8, 8, 2), np.uint8), ValueError, "not of shape (8, 8, 2)", id="two-channels"),
    pytest.param(np.zeros(64, np.uint8), ValueError, "not of shape (64,)", id="flat"),
    pytest.param(np.zeros((2, 8, 8, 3), np.uint8), ValueError, "not of shape", id="four-dimensions"),
    pytest.param(np.zeros((8, 16, 3), np.uint8)[:, ::2], ValueError, "C-contiguous", id="strided"),
    pytest.param(np.zeros((8, 8, 4), np.uint8, order="F"), ValueError, "C-contiguous", id="fortran"),
    pytest.param(np.zeros((0, 8), np.uint8), ValueError, "no pixels", id="empty"),
]


@pytest.mark.parametrize("pixels, error, says", BAD_ARRAYS)
def test_an_array_that_is_no_picture_is_refused(pixels: np.ndarray, error: type, says: str) -> None:
    with pytest.raises(error, match=re.escape(says)):
        graypak.make(pixels)


def test_the_native_module_refuses_what_the_checks_would() -> None:
    # Called past make()'s checks, it still never reads a buffer wrongly.
    from graypak import _graypak

    settings = _graypak.settings()
    for pixels in (np.zeros((8, 16, 3), np.uint8)[:, ::2], np.zeros((8, 8), np.float32), np.zeros((8, 8, 2), np.uint8)):
        with pytest.raises(TypeError):
            _graypak.make_pixels(pixels, settings)
    with pytest.raises(ValueError):
        _graypak.make_pixels(np.zeros((8, 0, 3), np.uint8), settings)
    with pytest.raises(graypak.PictureError):
        _graypak.make_pixels(np.zeros((8, 8), np.uint8), settings, 9)
