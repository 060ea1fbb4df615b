"""decode(), preview() and c_header() against luiview and the format itself:
the levels and grays of luiview's preview, the rows of each of luidec's
layouts worked out here from the levels, the text luiview --c writes."""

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
    byte), and 248 wide stored raw (the payload is the packed image)."""
    photo = saved(sample, "photo.png")
    made = {}
    for name, args in {"250.lui": ("--size", "250x122"), "248-raw.lui": ("--size", "248x120", "--method", "raw")}.items():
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


def bits(levels: np.ndarray, high: bool) -> np.ndarray:
    return (levels >> 1 if high else levels & 1).astype(np.uint8)


def packed(levels: np.ndarray) -> np.ndarray:
    """Two bits a pixel, the high bit first, the first pixel in the top bits;
    each row from a byte of its own."""
    h, w = levels.shape
    pairs = np.stack([bits(levels, True), bits(levels, False)], axis=2).reshape(h, 2 * w)
    return np.packbits(pairs, axis=1)


LAYOUTS = {
    "level8": lambda levels: levels,
    "gray8": grays_of,
    "packed": packed,
    "packed-inverted": lambda levels: packed(3 - levels),
    "planes": lambda levels: np.hstack(
        [np.packbits(bits(levels, True), axis=1), np.packbits(bits(levels, False), axis=1)]
    ),
}


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
@pytest.mark.parametrize("name", ["250.lui", "248-raw.lui"])
def test_each_layout_is_its_rows(luis: Dict[str, Path], name: str, layout: str) -> None:
    data = luis[name].read_bytes()
    rows = graypak.decode(data, layout)
    assert np.array_equal(rows, LAYOUTS[layout](graypak.decode(data)))
    assert rows.flags.writeable and rows.flags.c_contiguous


def test_packed_rows_of_a_raw_file_are_its_payload(luis: Dict[str, Path]) -> None:
    data = luis["248-raw.lui"].read_bytes()
    assert graypak.decode(data, "packed").tobytes() == data[20:]


def test_every_layout_is_offered_and_none_twice() -> None:
    offered = graypak.choices()["layout"]
    assert set(offered) == {"levels", "grays"} | set(LAYOUTS) and len(set(offered)) == len(offered)
    # A layout the core's table has gained is no longer one still to come.
    assert not set(offered) & set(graypak._COMING_LAYOUTS)


@pytest.mark.parametrize("layout", ["plane-high", "nibble-low-first", "rgb565-be"])
def test_a_layout_still_to_come_says_so(luis: Dict[str, Path], layout: str) -> None:
    with pytest.raises(ValueError, match=f"'{layout}' is not in this version"):
        graypak.decode(luis["250.lui"].read_bytes(), layout)


@pytest.mark.parametrize("layout", ["Packed", "packed ", "rgb888", ""])
def test_an_unknown_layout_is_refused_with_the_list(luis: Dict[str, Path], layout: str) -> None:
    with pytest.raises(ValueError, match="layout must be levels, grays, packed, .* or level8"):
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
