"""make() on picture files is luimake, byte for byte: every format, the
panel's size and fit, panels of the table, the turn, the tone options, each
quantizer, light and method, from a path and from the file's bytes, and on
several threads at once."""

from __future__ import annotations

from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Callable, Dict

import graypak
import pytest
from conftest import luimake, options
from PIL import Image

FORMATS = ["png", "jpg", "gif", "bmp", "ppm", "webp", "tif"]


@pytest.fixture(scope="session")
def pictures(sample, small, small_rgba, saved) -> Dict[str, Path]:
    made = {f"small.{ext}": saved(small, f"small.{ext}") for ext in FORMATS}
    made["rgba.png"] = saved(small_rgba, "rgba.png")
    made["photo.png"] = saved(sample, "photo.png")
    made["photo.jpg"] = saved(sample, "photo.jpg", quality=90)
    # Large enough for luimake to decode it shrunk in the DCT.
    made["big.jpg"] = saved(sample.resize((1600, 1200)), "big.jpg", quality=85)
    # Stored on its side: EXIF orientation 6 turns it upright.
    exif = Image.Exif()
    exif[0x0112] = 6
    made["turned.jpg"] = saved(small, "turned.jpg", exif=exif.tobytes())
    return made


CASES = [pytest.param(f"small.{ext}", {}, id=ext) for ext in FORMATS]
CASES += [pytest.param(f"small.{ext}", {"size": (64, 48), "fit": "cover"}, id=f"{ext}-cover") for ext in FORMATS]
CASES += [
    pytest.param(name, kw, id=f"{name}-{'-'.join(map(str, kw.values())) or 'defaults'}")
    for name, kw in [
        ("photo.png", {}),
        ("photo.png", {"size": (250, 122)}),
        ("photo.png", {"size": (250, 122), "fit": "cover"}),
        ("photo.png", {"size": (250, 122), "fit": "stretch"}),
        ("photo.png", {"size": (122, 250), "fit": "cover", "gravity": "attention"}),
        ("photo.png", {"size": (250, 122), "fit": "cover", "gravity": "top"}),
        ("photo.png", {"size": "400x300"}),
        ("photo.png", {"size": (400, 300), "enlarge": False}),
        ("small.png", {"size": (250, 122), "resize": "nearest"}),
        ("photo.png", {"size": (240, 320), "rotate": 90}),
        ("photo.png", {"rotate": 180}),
        ("photo.png", {"gray": "average", "normalize": True}),
        ("photo.png", {"gamma": 2.2, "contrast": 30, "brightness": -20}),
        ("photo.png", {"invert": True, "light": "linear"}),
        ("photo.png", {"light": "gamma", "max_pixels": 76800}),
        ("rgba.png", {}),
        ("rgba.png", {"background": "#336699"}),
        ("rgba.png", {"background": (200, 30, 90), "size": (64, 48)}),
        ("rgba.png", {"background": "black", "size": (32, 32), "fit": "cover"}),
        ("big.jpg", {"size": (64, 48)}),
        ("big.jpg", {"size": (64, 48), "fit": "cover", "gravity": "attention"}),
        ("turned.jpg", {}),
        ("turned.jpg", {"size": (64, 48), "rotate": 270}),
    ]
]
# Panels of the table: the file is the RAM's size, the picture laid out as
# the panel is seen and turned into the RAM's order (90, 270, none), the
# gravity and --rotate taken as seen.
CASES += [
    pytest.param(name, kw, id=f"{name}-{'-'.join(map(str, kw.values()))}")
    for name, kw in [
        ("photo.png", {"panel": "waveshare-2.9-v2"}),
        ("photo.png", {"panel": "waveshare-2.9-v2", "fit": "cover", "gravity": "top"}),
        ("photo.jpg", {"panel": "waveshare-3.7", "fit": "cover", "rotate": 90}),
        ("small.png", {"panel": "ssd1322-256x64", "quantizer": "nodither"}),
    ]
]
# The panel's own grays, uneven and close to white and black, which the
# quantizers aim at.
CASES += [
    pytest.param("photo.png", {"levels": (232, 205, 80, 30)}, id="levels-uneven"),
    pytest.param("photo.jpg", {"size": (96, 64), "quantizer": "floyd", "levels": (255, 254, 1, 0)},
                 id="levels-extreme"),
]
CASES += [
    pytest.param("photo.png", {"size": (96, 64), "quantizer": "ordered8", "method": m}, id=f"method-{m}")
    for m in graypak.choices()["method"]
]
CASES += [
    pytest.param("photo.jpg", {"size": (128, 96), "quantizer": q}, id=f"quantizer-{q}")
    for q in graypak.choices()["quantizer"]
]


@pytest.mark.parametrize("name, asked", CASES)
def test_make_is_luimake(pictures: Dict[str, Path], name: str, asked: Dict[str, object]) -> None:
    path = pictures[name]
    want = luimake(path, *options(**asked))
    assert graypak.make(path, **asked) == want
    assert graypak.make(str(path), **asked) == want


@pytest.mark.parametrize("name", ["small.png", "small.jpg", "turned.jpg"])
def test_the_bytes_of_a_file_are_the_file(pictures: Dict[str, Path], name: str) -> None:
    data = pictures[name].read_bytes()
    want = luimake(pictures[name], "--size", "64x48")
    assert graypak.make(data, size=(64, 48)) == want
    assert graypak.make(bytearray(data), size=(64, 48)) == want
    assert graypak.make(memoryview(data), size=(64, 48)) == want


def test_threads_convert_side_by_side_as_one_does(pictures: Dict[str, Path]) -> None:
    jobs = [(name, q) for name in ("photo.png", "photo.jpg", "rgba.png") for q in ("search", "floyd", "bluenoise")]
    convert: Callable[[tuple], bytes] = lambda job: graypak.make(pictures[job[0]], size=(250, 122), quantizer=job[1])
    alone = [convert(job) for job in jobs]
    with ThreadPoolExecutor(8) as pool:
        for _ in range(3):
            assert list(pool.map(convert, jobs)) == alone
