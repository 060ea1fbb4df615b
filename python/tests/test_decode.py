"""decode(), preview() and c_header() against luiview and the format itself:
the levels and grays of luiview's preview, the rows of each of luidec's
sixteen layouts worked out here from the levels, the text luiview --c
writes."""

from __future__ import annotations

from pathlib import Path
from typing import Dict

import graypak
import numpy as np
import pytest
from conftest import grays_of, luimake, run
from PIL import Image


@pytest.fixture(scope="session")
def luis(sample, saved, folder: Path) -> Dict[str, Path]:
    """.lui files made by luimake: 250 pixels wide (rows start inside a
    byte and end inside a plane's byte and a word), 248 wide stored raw (the
    payload is the packed image), and 13 wide (an odd number of nibbles)."""
    photo = saved(sample, "photo.png")
    made = {}
    for name, args in {
        "250.lui": ("--size", "250x122"),
        "248-raw.lui": ("--size", "248x120", "--method", "raw"),
        "13.lui": ("--size", "13x8", "--fit", "stretch"),
    }.items():
        made[name] = folder / name
        made[name].write_bytes(luimake(photo, *args))
    return made


@pytest.mark.parametrize("name", ["250.lui", "248-raw.lui"])
def test_levels_grays_and_preview_are_luiviews(luis: Dict[str, Path], name: str) -> None:
    path = luis[name]
    assert run("luiview", str(path)).returncode == 0
    shown = np.asarray(Image.open(f"{path}.png").convert("L"))
    data = path.read_bytes()
    levels = graypak.decode(data)
    assert levels.dtype == np.uint8 and levels.shape == shown.shape
    assert set(np.unique(levels)) <= {0, 1, 2, 3}
    assert np.array_equal(grays_of(levels), shown)
    assert np.array_equal(graypak.decode(data, "grays"), shown)
    picture = graypak.preview(data)
    assert picture.mode == "L" and np.array_equal(np.asarray(picture), shown)
    # In a panel's own grays, as luiview --levels draws them.
    assert run("luiview", "--levels", "232,205,80,30", "-o", f"{path}.levels.png", str(path)).returncode == 0
    in_grays = np.asarray(Image.open(f"{path}.levels.png").convert("L"))
    assert np.array_equal(np.asarray(graypak.preview(data, levels=(232, 205, 80, 30))), in_grays)
    with pytest.raises(ValueError, match="levels must fall"):
        graypak.preview(data, levels=(0, 85, 170, 255))


def units(values: np.ndarray, bits: int, unit: int = 8, low_first: bool = False, little: bool = False) -> np.ndarray:
    """Rows of `bits`-bit values, as many as fill a `unit`-bit unit, the
    first in the unit's top bits (or its bottom ones, `low_first`); each unit
    sent high byte first (or low byte first, `little`); each row from a unit
    of its own, the bits past its end 0."""
    h, w = values.shape
    per = unit // bits
    count = -(-w // per)
    padded = np.zeros((h, count * per), np.uint32)
    padded[:, :w] = values
    order = np.arange(per) if low_first else np.arange(per)[::-1]
    words = (padded.reshape(h, count, per) << (bits * order)).sum(axis=2, dtype=np.uint32)
    octets = np.arange(unit // 8) if little else np.arange(unit // 8)[::-1]
    return ((words[:, :, None] >> (8 * octets)) & 0xFF).astype(np.uint8).reshape(h, -1)


def planes(levels: np.ndarray) -> np.ndarray:
    return np.hstack([units(levels >> 1, 1), units(levels & 1, 1)])


# Every layout of luidec's, as device/src/luidec.h draws it, from the levels
# (0 lightest): "-inverted" is 3 - level, the 4-bit, word and RGB565 layouts
# are of grays, white the largest.
RGB565 = np.array([0xFFFF, 0xAD55, 0x52AA, 0x0000])
LAYOUTS = {
    "packed": lambda l: units(l, 2),
    "packed-inverted": lambda l: units(3 - l, 2),
    "planes": planes,
    "gray8": grays_of,
    "level8": lambda l: l,
    "planes-inverted": lambda l: planes(3 - l),
    "plane-high": lambda l: units(l >> 1, 1),
    "plane-low": lambda l: units(l & 1, 1),
    "plane-high-inverted": lambda l: units((3 - l) >> 1, 1),
    "plane-low-inverted": lambda l: units((3 - l) & 1, 1),
    "nibble-high-first": lambda l: units(15 - 5 * l, 4),
    "nibble-low-first": lambda l: units(15 - 5 * l, 4, low_first=True),
    "word16-le": lambda l: units(3 - l, 2, 16, low_first=True, little=True),
    "word16-be": lambda l: units(3 - l, 2, 16, low_first=True),
    "rgb565-be": lambda l: units(RGB565[l], 16, 16),
    "rgb565-le": lambda l: units(RGB565[l], 16, 16, little=True),
}


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
@pytest.mark.parametrize("name", ["250.lui", "248-raw.lui", "13.lui"])
def test_each_layout_is_its_rows(luis: Dict[str, Path], name: str, layout: str) -> None:
    data = luis[name].read_bytes()
    rows = graypak.decode(data, layout)
    assert np.array_equal(rows, LAYOUTS[layout](graypak.decode(data).astype(np.int64)))
    assert rows.flags.writeable and rows.flags.c_contiguous


def test_packed_rows_of_a_raw_file_are_its_payload(luis: Dict[str, Path]) -> None:
    data = luis["248-raw.lui"].read_bytes()
    assert graypak.decode(data, "packed").tobytes() == data[20:]


def test_every_layout_is_offered_and_none_twice() -> None:
    offered = graypak.choices()["layout"]
    assert set(offered) == {"levels", "grays"} | set(LAYOUTS) and len(set(offered)) == len(offered)


@pytest.mark.parametrize("layout", ["Packed", "packed ", "rgb888", "plane-mid", ""])
def test_an_unknown_layout_is_refused_with_the_list(luis: Dict[str, Path], layout: str) -> None:
    with pytest.raises(ValueError, match="layout must be levels, grays, packed, .* or rgb565-le"):
        graypak.decode(luis["250.lui"].read_bytes(), layout)


@pytest.mark.parametrize(
    "name, array, args",
    [
        ("photo.lui", None, ()),
        ("shots/2nd shot.lui", None, ()),
        ("photo.lui", "logo", ("--name", "logo")),
    ],
)
def test_c_header_is_luiviews(luis: Dict[str, Path], tmp_path: Path, name: str, array, args) -> None:
    path = tmp_path / name
    path.parent.mkdir(parents=True, exist_ok=True)
    data = luis["250.lui"].read_bytes()
    path.write_bytes(data)
    done = run("luiview", "--c", *args, "-o", "-", str(path))
    assert done.returncode == 0, done.stderr
    assert graypak.c_header(data, name, array=array) == done.stdout.decode()


@pytest.mark.parametrize("array", ["2x", "with space", ""])
def test_c_header_refuses_an_array_name_c_cannot_take(luis: Dict[str, Path], array: str) -> None:
    with pytest.raises(ValueError, match="array must be a C identifier"):
        graypak.c_header(luis["250.lui"].read_bytes(), "photo.lui", array=array)
